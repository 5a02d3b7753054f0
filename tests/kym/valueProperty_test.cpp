// Every settable number, boolean and named type, written with drawn texts
// through radkym-host: each put either answers 400 and the next read shows
// the value that was there before, or answers 200 and the next read shows
// the value sent in its canonical form. A version question's numbers are
// asked with drawn texts too: 400 exactly when a number is not whole in its
// range, else the verdict on the number asked. Seeded;
// RADKYM_PROPERTY_ROUNDS sets the rounds (3 by default), each one
// radkym-host run over the same database.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testSupport/testValueTexts.h"
#include "testSupport/propertyRounds.h"
#include "testSupport/scratchFolder.h"

namespace {

// A name parsing type is one of its words or its number; a version
// question's numbers are read, never stored.
enum class Kind { u16, u32, boolean, nameParsingType, brand, major, minor };

// One settable attribute: where it is written, how, and where it is read.
struct Attribute {
  const char* name;
  const char* putUrl;
  // The body, with %V where the drawn text goes.
  const char* body;
  const char* getUrl;
  // The text before the attribute's value in the read answer.
  const char* shownAfter;
  Kind kind;
};

const Attribute kAttributes[] = {
    {"port", "/crlWebProxy/", "<crlWebProxy port=\"%V\"/>", "/crlWebProxy/", " port=\"", Kind::u32},
    {"webProxy", "/crlWebProxy/", "<crlWebProxy webProxy=\"%V\"/>", "/crlWebProxy/", " webProxy=\"", Kind::boolean},
    {"daysToKeepLogs", "/reports/settings/", "<settings daysToKeepLogs=\"%V\"/>", "/reports/settings/",
     " daysToKeepLogs=\"", Kind::u32},
    {"authenticationPort", "/proxies/mode=replace&child=[@id='proxy-1']",
     "<proxy id=\"proxy-1\" ipAddress=\"198.51.100.20\" authenticationPort=\"%V\"/>", "/proxies/[@id='proxy-1']",
     " authenticationPort=\"", Kind::u16},
    {"timeout", "/proxies/mode=replace&child=[@id='proxy-1']",
     "<proxy id=\"proxy-1\" ipAddress=\"198.51.100.20\" timeout=\"%V\"/>", "/proxies/[@id='proxy-1']", " timeout=\"", Kind::u32},
    {"includeInAuthenticationMethodsList", "/proxies/mode=replace&child=[@id='proxy-1']",
     "<proxy id=\"proxy-1\" ipAddress=\"198.51.100.20\" includeInAuthenticationMethodsList=\"%V\"/>", "/proxies/[@id='proxy-1']",
     " includeInAuthenticationMethodsList=\"", Kind::boolean},
    {"tunnelType", "/tunnels/mode=replace&child=[@id='corp-vpn']", "<tunnel id=\"corp-vpn\" tunnelType=\"%V\"/>",
     "/tunnels/[@id='corp-vpn']", " tunnelType=\"", Kind::u32},
    {"enable", "/authReports/", "<logs><log id=\"rejects\" enable=\"%V\"/></logs>", "/authReports/",
     "<log id=\"rejects\" enable=\"", Kind::boolean},
    {"type", "/tunnelConfiguration/nameParsing/", "<nameParsing type=\"%V\"/>", "/tunnelConfiguration/nameParsing/",
     " type=\"", Kind::nameParsingType},
    {"storeHashOfPassword", "/users/mode=replace&child=[@id='alice']",
     "<user id=\"alice\" cleartextPassword=\"pw\" storeHashOfPassword=\"%V\"/>", "/users/[@id='alice']",
     " storeHashOfPassword=\"", Kind::boolean},
    // Brand 9 ranks below every server; the example state's server is
    // brand 1.
    {"brand", "/version/", "<versionInfo brand=\"%V\" major=\"6\" minor=\"18\"/>", "/version/", "", Kind::brand},
    {"major", "/version/", "<versionInfo brand=\"9\" major=\"%V\" minor=\"18\"/>", "/version/", "", Kind::major},
    {"minor", "/version/", "<versionInfo brand=\"9\" major=\"6\" minor=\"%V\"/>", "/version/", "", Kind::minor},
};

// The words a name parsing type is drawn from besides the numbers' texts.
std::string DrawTypeText(std::mt19937& random) {
  static const char* const kWords[] = {"prefix", "PREFIX", "Suffix", "None", "none", "NONE", "prefix ", " suffix",
                                       "bogus",  "prefixes", "nonE", ""};
  if (random() % 2 == 0) return kWords[random() % (sizeof kWords / sizeof *kWords)];
  return testSupport::DrawValueText(random);
}

// Whether a version question with the text answers 200 rather than 500;
// false with asked false when the text is no number of the kind's range.
bool Served(const std::string& text, Kind kind, bool& asked) {
  int64_t value = 0;
  const bool brand = kind == Kind::brand;
  asked = testSupport::WholeNumberIn(text, brand ? 0 : INT32_MIN, brand ? UINT32_MAX : INT32_MAX, value);
  if (!asked) return false;
  // Codes 0 to 4 rank 1 to 5, every other code 0; the server, brand 1,
  // ranks 2.
  if (brand) return (value <= 4 ? value + 1 : 0) <= 2;
  return value <= (kind == Kind::major ? 6 : 18);
}

// What the text names whole, in the form a read shows it; empty when it
// names no value of the kind.
std::string Canonical(const std::string& text, Kind kind) {
  const testSupport::WholeText whole = testSupport::ReadWholeText(text);
  if (kind == Kind::nameParsingType) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "prefix") return "prefix";
    if (lower == "suffix") return "suffix";
    if (lower == "none") return "None";
    if (whole.kind != testSupport::WholeText::number || whole.negative) return std::string();
    if (whole.digits == "0") return "None";
    if (whole.digits == "1") return "prefix";
    if (whole.digits == "2") return "suffix";
    return std::string();
  }
  if (kind == Kind::boolean) {
    if (whole.kind == testSupport::WholeText::word) return whole.truth ? "true" : "false";
    if (whole.kind == testSupport::WholeText::number) return whole.digits == "0" ? "false" : "true";
    return std::string();
  }
  if (whole.kind != testSupport::WholeText::number || whole.negative) return std::string();
  return testSupport::AtMost(whole.digits, kind == Kind::u16 ? "65535" : "4294967295") ? whole.digits : std::string();
}

std::string ShownValue(const std::string& body, const char* after) {
  const size_t at = body.find(after);
  if (at == std::string::npos) return "<absent>";
  const size_t from = at + std::string(after).size();
  return body.substr(from, body.find('"', from) - from);
}

// The fields of radkym-host's JSON lines that the test reads.
struct Answer {
  int status = 0;
  std::string body;
};

std::string JsonField(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return std::string();
  size_t i = at + key.size();
  if (line[i] != '"') return line.substr(i, line.find_first_of(",}", i) - i);
  std::string value;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
      value += line[i] == 'n' ? '\n' : line[i];
    } else {
      value += line[i];
    }
  }
  return value;
}

TEST(ValueProperty, AWriteEitherIsRefusedOrReadsBackAsSent) {
  const int rounds = testSupport::PropertyRounds(3);
  const testSupport::ScratchFolder scratch("radkym-value-property");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string work = scratch.Path();
  const std::string source = RADKYM_SOURCE_DIR;
  const std::string db = work + "/kym.sqlite";
  std::mt19937 random(20261216);
  // What each attribute reads as now; learnt from the first read.
  std::vector<std::string> shown(sizeof kAttributes / sizeof *kAttributes);
  for (int round = 0; round < rounds; ++round) {
    std::ofstream requests(work + "/requests.txt");
    std::vector<std::string> sent;
    for (size_t a = 0; a < shown.size(); ++a) {
      const Attribute& attribute = kAttributes[a];
      std::string text =
          attribute.kind == Kind::nameParsingType ? DrawTypeText(random) : testSupport::DrawValueText(random);
      std::string body = attribute.body;
      body.replace(body.find("%V"), 2, text);
      const std::string file = "body-" + std::to_string(a) + ".xml";
      std::ofstream(work + "/" + file) << body;
      requests << "get \"" << attribute.getUrl << "\"\n";
      requests << "put \"" << attribute.putUrl << "\" " << file << "\n";
      requests << "get \"" << attribute.getUrl << "\"\n";
      sent.push_back(text);
    }
    requests.close();
    const std::string out = work + "/out.txt";
    const std::string command = std::string(RADKYM_EMULATOR) + " '" + RADKYM_HOST_PROGRAM + "' --json --db '" + db +
                                "' --seed '" + source + "/platform/host/data/example-kym.txt' --state '" + source +
                                "/platform/host/data/example-state.txt' --requests '" + work +
                                "/requests.txt' > '" + out + "' 2>/dev/null";
    (void)std::system(command.c_str());
    std::ifstream answers(out);
    std::vector<Answer> lines;
    for (std::string line; std::getline(answers, line);) {
      Answer answer;
      const std::string status = JsonField(line, "status");
      answer.status = status.empty() ? 0 : std::atoi(status.c_str());
      answer.body = JsonField(line, "body");
      lines.push_back(answer);
    }
    ASSERT_EQ(lines.size(), 3 * shown.size()) << "round " << round;
    for (size_t a = 0; a < shown.size(); ++a) {
      const Attribute& attribute = kAttributes[a];
      const std::string before = ShownValue(lines[3 * a].body, attribute.shownAfter);
      const int status = lines[3 * a + 1].status;
      const std::string after = ShownValue(lines[3 * a + 2].body, attribute.shownAfter);
      const std::string canonical = Canonical(sent[a], attribute.kind);
      const std::string where = std::string(attribute.name) + "=\"" + sent[a] + "\" (round " + std::to_string(round) +
                                ", status " + std::to_string(status) + ")";
      if (attribute.kind == Kind::brand || attribute.kind == Kind::major || attribute.kind == Kind::minor) {
        bool asked = false;
        const bool served = Served(sent[a], attribute.kind, asked);
        EXPECT_EQ(!asked ? 400 : served ? 200 : 500, status) << where;
        continue;
      }
      if (status == 400) {
        EXPECT_EQ(after, before) << where << ": a refused write changed the value";
      } else if (status == 200 && sent[a].empty()) {
        // An empty text of an item's number stores nothing: the item is
        // written without it.
        EXPECT_TRUE(after == before || after == "<absent>" || after.empty()) << where << ": " << after;
      } else {
        EXPECT_EQ(status, 200) << where;
        EXPECT_FALSE(canonical.empty()) << where << ": a text that names no value was taken";
        EXPECT_EQ(after, canonical) << where << ": the read does not show the value sent";
      }
    }
  }
}

}  // namespace
