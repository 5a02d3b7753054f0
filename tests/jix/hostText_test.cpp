// Host text in every answer that carries it: whatever bytes the host hands
// over, each answer parses as XML, and two different texts never give the
// same answer.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/policyTesting.h"
#include "host/sessionsTesting.h"
#include "jix/CRadJixAddressPoolSuffixProvider.h"
#include "jix/CRadJixAuthRealmProvider.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "jix/CRadJixGlobalVariablesProvider.h"
#include "jix/CRadJixMakeModelProvider.h"
#include "jix/CRadJixServerStatusProvider.h"
#include "jix/CRadJixSnmpProvider.h"
#include "jix/CRadJixStatisticsProvider.h"
#include "jixFixture.h"
#include "testSupport/testText.h"
#include "testSupport/testXml.h"
#include "testSupport/scratchFolder.h"

namespace {

// The texts that each host value takes in turn: plain text, markup, "%"
// and what its escape looks like, controls, non-ASCII that is and is not
// well-formed UTF-8.
const std::vector<std::string> kTexts = {
    "plain",         "a%01b",          "a\x01" "b",        "a\tb",         "a b",       "a\x1b[0m",
    "x&<>\"'y",      "100%",           "%",                "%25",          "caf\xC3\xA9", "caf\xE9",
    "\xC3\xA9",      "\xE9",           "\x7F\xC2\x85",     "\xEF\xBF\xBE", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
    "\xFF\xFE",      "\xC0\xAF",       "a\rb",             "a\nb",
};

// True when expat reads the whole text as one XML document.
bool WellFormed(const std::string& xml, std::string& error) {
  // XmlParseError gives an empty string when the text parses, so an empty error means well-formed,
  // and the caller gets the parser's message through error to print with a failed check.
  error = testSupport::XmlParseError(xml);
  return error.empty();
}

// Each test starts from a reset session table and a newly opened database, with eight providers
// started under their own prefixes; TearDown closes the database, resets policy and sessions, and
// removes the state file that LoadState wrote.
class HostTextTest : public JixProviderTest {
 protected:
  static void SetUpTestSuite() {
    // The session listing names its port types from the dictionary.
    ASSERT_TRUE(JixLoadExampleDictionary());
  }

  void SetUp() override {
    JixProviderTest::SetUp();
    // Sessions are reset before the database opens and the providers start, so session rows left
    // by an earlier test cannot show in /sessions/.
    jixhostResetSessions();
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
    // A new database already holds the reject-message items.
    const std::string names = " xml_name_outer='outer' xml_name_inner='inner'";
    Start(Create<CRadJixServerStatusProvider>(), "resource_provider_uri='/status/'");
    Start(Create<CRadJixGlobalVariablesProvider>(), "resource_provider_uri='/variables/'");
    Start(Create<CRadJixStatisticsProvider>(), "resource_provider_uri='/statistics/' proxy_url=''");
    // The snmp, pool-suffix, make and session providers all wrap their rows as outer and inner,
    // which AnswersShowTheEscapedText relies on for the pool suffixes.
    Start(Create<CRadJixSnmpProvider>(), "resource_provider_uri='/snmp/'" + names);
    Start(Create<CRadJixAddressPoolSuffixProvider>(), "resource_provider_uri='/addressPoolSuffixes/'" + names);
    Start(Create<CRadJixMakeModelProvider>(), "resource_provider_uri='/nasMakes/'" + names);
    Start(Create<CRadJixCurrentSessionProvider>(), "resource_provider_uri='/sessions/'" + names);
    Start(Create<CRadJixAuthRealmProvider>(),
          "resource_provider_uri='/realm/' xml_name_outer='realms' xml_name_inner='realm'");
  }

  void TearDown() override {
    JixProviderTest::TearDown();
    jixhostCloseDatabase();
    jixhostResetPolicyTesting();
    jixhostResetSessions();
    if (!stateFile.empty()) ::unlink(stateFile.c_str());
  }

  // Because Start returns void, a failing ASSERT here only leaves Start, and SetUp goes on to the
  // next provider; the start message and the last handled exception show which one failed.
  void Start(weltPtr<IUnknown> provider, const std::string& init) {
    ASSERT_TRUE(!!provider);
    ASSERT_EQ(S_OK, host.Start(provider, JixComponent(init))) << init << LastHandled();
  }

  // Loads a state file of the one statement.
  void LoadState(const std::string& statement) {
    // The file is made once per test and rewritten on every later call; its path is kept so
    // TearDown can unlink it.
    if (stateFile.empty()) {
      std::string path = testSupport::TemporaryFolder() + "/radkym-hosttext-XXXXXX";
      // mkstemp replaces the six X's in place, so it is handed the string's own writable buffer,
      // and path then holds the real name.
      const int fd = ::mkstemp(&path[0]);
      ASSERT_GE(fd, 0);
      ::close(fd);
      stateFile = path;
    }
    // Truncating on each write leaves just this statement in the file, so each load sees only the
    // latest value; binary mode writes CR and LF bytes in the text unchanged.
    std::ofstream(stateFile, std::ios::binary | std::ios::trunc) << statement << "\n";
    std::string error;
    ASSERT_TRUE(jixhostLoadState(stateFile.c_str(), &error)) << statement << ": " << error;
  }

  std::string stateFile;
};

// For each row, every text in kTexts is put where the host reports it and read back; each answer
// must parse, and a map from body to text catches two texts that give the same body.
TEST_F(HostTextTest, EveryAnswerParsesAndDistinctTextsStayDistinct) {
  struct Row {
    const char* what;
    const char* url;
    // Puts the text where the host reports it.
    std::function<void(const std::string&)> set;
    // The answer splits the text into lines at CR and LF.
    bool splitsLines;
  };
  // state gives a setter that writes one named host state value directly.
  const auto state = [](const char* name) {
    return [name](const std::string& text) { ASSERT_TRUE(jixhostSetState(name, text)) << name; };
  };
  // statement gives a setter that quotes the text and loads a one-statement state file around it;
  // for example "poolSuffix " with the text a%b loads poolSuffix followed by that text in quoted
  // form.
  const auto statement = [this](const std::string& before, const std::string& after = "") {
    return [this, before, after](const std::string& text) { LoadState(before + jixhostQuoteStateValue(text) + after); };
  };
  const std::vector<Row> rows = {
      {"product name", "/status/", state("productName"), false},
      {"host name", "/status/", state("hostName"), false},
      {"start-up log", "/status/", state("initLog"), true},
      {"private directory", "/variables/", state("privateDir"), false},
      {"NAS-client name", "/statistics/radiusClients", statement("nasClient index=1 ipAddress=192.0.2.1 name="), false},
      {"proxy-target name", "/statistics/radiusProxyTargets", statement("proxyTarget index=1 name="), false},
      {"NAS-client name", "/snmp/nas_clients/auth/1", statement("nasClient index=1 ipAddress=192.0.2.1 name="), false},
      {"server identity", "/snmp/serverid", statement("server serverIdent="), false},
      {"client identity", "/snmp/auth/client", statement("clientRole clientIdent="), false},
      {"pool suffix", "/addressPoolSuffixes/", statement("poolSuffix "), false},
      {"make and model", "/nasMakes/", statement("product ", " helpId=7"), false},
      {"session user", "/sessions/", statement("session nasId=nas-1 sessionId=1 userName="), false},
      {"session NAS", "/sessions/", statement("session userName=u sessionId=1 nasId="), false},
      {"reject message", "/realm/realm[@id='default']/rejectMessages",
       [](const std::string& text) {
         // The reject message is written as raw bytes with an explicit length, so controls and
         // malformed UTF-8 reach the store as they are; the uint16_t cast holds every text in
         // kTexts.
         ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw("Messages", "Unknown-User-Msg", "Message-Text", text.data(),
                                                           static_cast<uint16_t>(text.size())));
       },
       true},
      {"authentication method", "/realm/realm[@id='default']/authenticationMethods",
       [](const std::string& text) { jixhostSetAuthMethods({text}, {}); }, false},
  };
  // answers starts empty for each row, so only texts within one row must differ.
  for (const Row& row : rows) {
    std::map<std::string, std::string> answers;
    for (const std::string& text : kTexts) {
      const std::string shown = std::string(row.what) + " " + testSupport::ShowBytes(text.data(), text.size(), true);
      row.set(text);
      const jixhostOutcome outcome = host.Get(row.url);
      // A failed read stops the test at once, as later texts would only repeat the failure.
      ASSERT_EQ(S_OK, outcome.hr) << shown << LastHandled();
      std::string error;
      EXPECT_TRUE(WellFormed(outcome.body, error)) << shown << ": " << error << "\n" << outcome.body;
      // The row reaches the answer: plain text shows as it is (a host name
      // in capitals).
      if (text == "plain") {
        // Either case is accepted because one provider shows the host name in capitals.
        EXPECT_TRUE(outcome.body.find("plain") != std::string::npos || outcome.body.find("PLAIN") != std::string::npos)
            << shown << outcome.body;
      }
      // Rows that split at CR and LF are left out of the distinct check for texts holding them,
      // since "a\rb" and "a\nb" may both come out as the same two lines.
      if (row.splitsLines && text.find_first_of("\r\n") != std::string::npos) continue;
      // emplace keeps the first entry, so on a repeated body at points to the earlier text, which
      // the failure message shows.
      const auto [at, added] = answers.emplace(outcome.body, text);
      EXPECT_TRUE(added) << shown << " answers like "
                         << testSupport::ShowBytes(at->second.data(), at->second.size(), true) << ": " << outcome.body;
    }
  }
}

// The answers show printable text as the host has it, "%" escaped, and
// every other byte as its escape.
TEST_F(HostTextTest, AnswersShowTheEscapedText) {
  // Each row pairs a text with how it must appear: well-formed UTF-8 unchanged, "%" as %25, a
  // control as %01, a lone byte such as 0xE9 as lowercase %e9, and "<" as its entity.
  const struct {
    std::string text;
    std::string shown;
  } rows[] = {
      {"RS \xC3\xA9", "RS \xC3\xA9"},
      {"a%01b", "a%2501b"},
      {"a\x01" "b<", "a%01b&lt;"},
      {"caf\xE9", "caf%e9"},
      {"tab\there", "tab%09here"},
  };
  // Each text goes through two routes, a host state value and a loaded statement, and both answers
  // must show it the same way.
  for (const auto& row : rows) {
    const std::string shown = testSupport::ShowBytes(row.text.data(), row.text.size(), true);
    ASSERT_TRUE(jixhostSetState("privateDir", row.text));
    EXPECT_EQ("<variables><variable id=\"gszPrivateDir\" value=\"" + row.shown + "\"/></variables>",
              Get("/variables/"))
        << shown;
    LoadState("poolSuffix " + jixhostQuoteStateValue(row.text));
    EXPECT_EQ("<outer><inner id=\"" + row.shown + "\"/></outer>", Get("/addressPoolSuffixes/")) << shown;
  }
}

}  // namespace
