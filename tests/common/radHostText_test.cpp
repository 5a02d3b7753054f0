// The escape of host text in XML answers: what is kept, what is escaped,
// and that the escape reads back as exactly the text it came from.
#include "common/radHostText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/radProviderTestText.h"
#include "testSupport/testXml.h"

using providerTest::ShowBytes;

namespace {

// The text back from its escaped form: each "%" and two digits is one byte.
std::string Unescaped(const std::string& escaped) {
  std::string text;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      text += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += escaped[i];
    }
  }
  return text;
}

TEST(HostTextTest, KeepsPrintableTextAndEscapesEveryOtherByte) {
  const struct {
    std::string text;
    std::string escaped;
  } rows[] = {
      {"", ""},
      {"plain text 1.2 (NODE7)", "plain text 1.2 (NODE7)"},
      {"a&b<c>d\"e'f", "a&b<c>d\"e'f"},
      {"100%", "100%25"},
      {"a%01b", "a%2501b"},
      {"a\x01" "b", "a%01b"},
      {std::string("nul\0x", 5), "nul%00x"},
      {"tab\tline\nreturn\r", "tab%09line%0areturn%0d"},
      {"del\x7f", "del%7f"},
      // Well-formed UTF-8 of printable characters stays.
      {"caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
       "caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
      {"\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"},
      // A C1 control, a lone byte, a cut sequence, overlong forms,
      // surrogates, U+FFFE and U+FFFF, and beyond U+10FFFF.
      {"\xC2\x85", "%c2%85"},
      {"caf\xE9!", "caf%e9!"},
      {"\xE2\x82", "%e2%82"},
      {"\xE2\x82x", "%e2%82x"},
      {"\xC0\xAF\xC1\xBF", "%c0%af%c1%bf"},
      {"\xE0\x80\xAF", "%e0%80%af"},
      {"\xF0\x80\x80\xAF", "%f0%80%80%af"},
      {"\xED\xA0\x80", "%ed%a0%80"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "%ef%bf%be%ef%bf%bf"},
      {"\xF4\x90\x80\x80\xF8\x88\x80\x80\x80", "%f4%90%80%80%f8%88%80%80%80"},
      {"\x80\xBF\xFE\xFF", "%80%bf%fe%ff"},
  };
  for (const auto& row : rows) {
    const std::string escaped = radProviderUtility::HostText(row.text.data(), row.text.size());
    EXPECT_EQ(escaped, row.escaped) << ShowBytes(row.text);
    EXPECT_EQ(Unescaped(escaped), row.text) << ShowBytes(row.text);
    // Quoted by the XML escape, it is an attribute value that a parser reads
    // back exactly as escaped.
    std::string quoted = row.text;
    radProviderUtility::EscapeHostXml(quoted);
    std::string value;
    EXPECT_TRUE(testSupport::ParsedQuotedValue(quoted, value)) << ShowBytes(row.text);
    EXPECT_EQ(value, escaped) << ShowBytes(row.text);
  }
  EXPECT_EQ(radProviderUtility::HostText(nullptr), "");
  EXPECT_EQ(radProviderUtility::HostText("a\x02"), "a%02");
}

// Markup carried whole (a copied log, a written node) keeps its markup, "%",
// tab, line feed and carriage return; only what no XML parser reads is
// escaped, so the markup parses as the text it was.
TEST(HostTextTest, MarkupKeepsWhatAParserReads) {
  const struct {
    std::string text;
    std::string escaped;
  } rows[] = {
      {"", ""},
      {"<a x='1&amp;2'>100%\t\n\r</a>", "<a x='1&amp;2'>100%\t\n\r</a>"},
      {"<a>caf\xC3\xA9 \xC2\x85 \x7F</a>", "<a>caf\xC3\xA9 \xC2\x85 \x7F</a>"},
      {"<a>\x01\x1B[2J</a>", "<a>%01%1b[2J</a>"},
      {std::string("<a>\0</a>", 8), "<a>%00</a>"},
      {"<a>\xEF\xBF\xBE\xEF\xBF\xBF\xED\xA0\x80\xFF\xE2\x82</a>", "<a>%ef%bf%be%ef%bf%bf%ed%a0%80%ff%e2%82</a>"},
  };
  for (const auto& row : rows) {
    std::string escaped = row.text;
    radProviderUtility::EscapeHostMarkup(escaped);
    EXPECT_EQ(escaped, row.escaped) << ShowBytes(row.text);
    if (!escaped.empty()) {
      EXPECT_EQ("", testSupport::XmlParseError(escaped)) << ShowBytes(row.text);
    }
  }
}

// Every text of up to two bytes from a set that holds each kind of byte:
// each escapes to a text that parses, and no two escape alike.
TEST(HostTextTest, DistinctTextsStayDistinct) {
  static const char kBytes[] = "\x00\x01\t\n\r %&<'a\x7f\x80\x85\xA9\xC2\xC3\xE2\xED\xEF\xBF\xF0\xFF";
  const std::string bytes(kBytes, sizeof kBytes - 1);
  std::vector<std::string> texts = {""};
  for (char a : bytes) {
    texts.push_back(std::string(1, a));
    for (char b : bytes) texts.push_back(std::string(1, a) + b);
  }
  std::map<std::string, std::string> seen;
  for (const std::string& text : texts) {
    std::string quoted = text;
    radProviderUtility::EscapeHostXml(quoted);
    std::string value;
    EXPECT_TRUE(testSupport::ParsedQuotedValue(quoted, value)) << ShowBytes(text);
    const auto [at, added] = seen.emplace(value, text);
    EXPECT_TRUE(added) << ShowBytes(text) << " reads like " << ShowBytes(at->second);
  }
}

}  // namespace
