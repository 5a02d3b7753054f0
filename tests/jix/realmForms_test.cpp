// The forms of a realm request: the element that an update reads is found
// on the body's path of first children, whatever wraps it, while a part
// beside that path is refused; an update that names no realm or list of it
// is refused with nothing changed; and an EAP options file edited by hand
// reads so that its read, put back, is taken and reads the same (drawn
// files, seeded; RADKYM_PROPERTY_ROUNDS sets the rounds, 100 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/jixlibPolicy.h"
#include "realmFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

const char kSuccess[] = "\nSuccess!\n\n";
const char kRefused[] = "\nCRadJixAuthRealmProvider::UpdateResource:  Invalid Request, ";
const char kRealm[] = "/realm/realm[@id='default']";
const char kMethods[] = "/realm/realm[@id='default']/authenticationMethods";
const char kIni[] = "[A]\nEAP-Only=1\nEAP-Type=TLS\n[Other]\nk=v\n";

// A realm's lists whose update changes the "Other" message, the stored
// order (B alone) and the EAP options file.
const char kMessages[] = "<rejectMessage name='Other'><line text='new'/></rejectMessage>";
const char kMethod[] = "<authenticationMethod name='B' active='true' order='0'/>";
std::string Lists() {
  return std::string("<rejectMessages>") + kMessages + "</rejectMessages><authenticationMethods>" + kMethod +
         "</authenticationMethods>";
}

class RealmFormsTest : public RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    for (const char* item : kMessageItems) SetMessage(item, "old\r\n");
    WriteEapIni(kIni);
    jixhostSetAuthMethods({"A"}, {});
    provider = StartRealm();
    ASSERT_TRUE(!!provider);
  }

  // The update is refused naming the cause, and nothing changed.
  void ExpectRefused(const std::string& url, const std::string& body, const std::string& cause) {
    const State before = Now();
    const jixhostOutcome outcome = host.Put(url, body);
    EXPECT_EQ(S_OK, outcome.hr) << outcome.problem;
    EXPECT_EQ(400, outcome.status) << outcome.message;
    EXPECT_EQ(0u, outcome.message.find(kRefused)) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(cause)) << outcome.message;
    EXPECT_TRUE(Now() == before) << "something changed: " << ReadEapIni();
  }

  // A read of the methods put back: empty when it is taken and the read
  // after it is the same, else what went wrong.
  std::string PutBack(std::string& read) {
    const jixhostOutcome first = host.Get(kRealm);
    if (first.hr != S_OK) return "the read failed: " + first.problem + LastHandled();
    read = first.body;
    const jixhostOutcome put = host.Put(kRealm, first.body);
    if (put.status != 200 || put.message != kSuccess) return "the put back answered " + put.message;
    const jixhostOutcome second = host.Get(kRealm);
    if (second.body != first.body) return "the read after it differs:\n" + Compact(second.body);
    return std::string();
  }

  weltPtr<IUnknown> provider;
};

// The descent: each wrapper on the path of first children is passed
// through, so a read of the realms put to the default realm, or the realm
// wrapped in whatever element, is taken.
TEST_F(RealmFormsTest, TheElementIsFoundThroughWrappersOfFirstChildren) {
  struct Row {
    const char* what;
    std::string url;
    std::string body;
    bool messages;  // the row changes the message
    bool methods;   // and the order
  };
  const Row rows[] = {
      {"the realms' list put to the default realm", kRealm,
       "<realms><realm id='default'>" + Lists() + "</realm></realms>", true, true},
      {"the realm wrapped in its methods list", kMethods,
       std::string("<authenticationMethods><realm id='default'>") + kMethod + "</realm></authenticationMethods>",
       false, true},
      {"the realm wrapped in its messages list", std::string(kRealm) + "/rejectMessages",
       std::string("<rejectMessages><realm>") + kMessages + "</realm></rejectMessages>", true, false},
      {"the realm below two wrappers of any name", kRealm, "<a><b><realm>" + Lists() + "</realm></b></a>", true, true},
      {"the realms below a wrapper", "/realm/", "<a><realms><realm id='default'>" + Lists() + "</realm></realms></a>",
       true, true},
      {"laid out with blanks", kRealm, "<realms>\n  <realm id='default'>\n" + Lists() + "\n</realm>\n</realms>\n", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetMessage("Default-Reject-Msg", "old\r\n");
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw("Policy", "Auth-Info-New", "Auth-Order-List", "A\0", 3));
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_EQ(kSuccess, outcome.message);
    if (row.messages) {
      EXPECT_EQ("new\r\n", StoredMessage("Default-Reject-Msg"));
    }
    EXPECT_EQ(row.methods ? std::string("B\0\0", 3) : std::string("A\0\0", 3), StoredOrder());
  }
}

// The names of a message's lines and of a method's list of EAP methods are
// not looked at.
TEST_F(RealmFormsTest, LinesAndListsOfAnyNameAreTaken) {
  ASSERT_EQ(200, host.Put(std::string(kRealm) + "/rejectMessages",
                          "<realm><rejectMessage name='Other'><row text='new'/><x text='two'/></rejectMessage></realm>")
                     .status);
  EXPECT_EQ("new\r\ntwo\r\n", StoredMessage("Default-Reject-Msg"));
  const jixhostOutcome outcome = host.Put(kMethods,
                                          "<realm><authenticationMethod name='B' active='true' order='0'><types>"
                                          "<eapMethod name='TLS' order='0'/></types></authenticationMethod></realm>");
  EXPECT_EQ(200, outcome.status) << outcome.message;
  EXPECT_NE(std::string::npos, ReadEapIni().find("[B]\nEAP-Only=false\nFirst-Handle-Via-Auto-EAP=false\nEAP-Type=TLS\n"))
      << ReadEapIni();
}

// A part beside the path, or on a wrapper, is read by no update.
TEST_F(RealmFormsTest, PartsAroundThePathAreRefused) {
  const struct {
    const char* what;
    std::string url;
    std::string body;
    const char* cause;
  } rows[] = {
      {"an attribute on the wrapper", kRealm, "<realms a='1'><realm id='default'>" + Lists() + "</realm></realms>",
       "the attribute 'a' of <realms>"},
      {"an element beside the realm", kRealm, "<realms><realm id='default'>" + Lists() + "</realm><x/></realms>",
       "the element <x> in <realms>"},
      {"a second realm beside it", kRealm,
       "<realms><realm id='default'>" + Lists() + "</realm><realm id='default'/></realms>",
       "<realms> holds a second <realm>"},
      {"text beside the realm", kRealm, "<x><realm>" + Lists() + "</realm>words</x>", "the text 'words' in <x>"},
      {"an element beside a higher wrapper", kRealm, "<a><b><realm>" + Lists() + "</realm></b><c/></a>",
       "the element <c> in <a>"},
      {"an attribute on a higher wrapper", "/realm/",
       "<a n='1'><realms><realm id='default'>" + Lists() + "</realm></realms></a>", "the attribute 'n' of <a>"},
      {"the realm as second child", kRealm, "<x><y/><realm>" + Lists() + "</realm></x>", "<realm>"},
      {"a list between the realm and its messages", std::string(kRealm) + "/rejectMessages",
       std::string("<realm><rejectMessages>") + kMessages + "</rejectMessages></realm>",
       "the element <rejectMessages> in"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ExpectRefused(row.url, row.body, row.cause);
  }
}

// An update whose realm or list is none would change nothing, or not all
// that it carries.
TEST_F(RealmFormsTest, UpdatesThatNameNothingAreRefused) {
  const std::string realm = "<realm id='default'>" + Lists() + "</realm>";
  const struct {
    const char* what;
    std::string url;
    std::string body;
    const char* cause;
  } rows[] = {
      {"a list with a tail", std::string(kRealm) + "/rejectMessagesjunk",
       std::string("<realm>") + kMessages + "</realm>", "'rejectMessagesjunk' is no list of the realm 'default'"},
      {"a list that is none", std::string(kRealm) + "/x", "<realm>" + Lists() + "</realm>",
       "'x' is no list of the realm 'default'"},
      {"another realm's URL", "/realm/realm[@id='nope']", "<realm id='nope'>" + Lists() + "</realm>",
       "the realm 'nope' is none that the server has"},
      {"the realm in capitals", "/realm/realm[@id='DEFAULT']/rejectMessages",
       std::string("<realm>") + kMessages + "</realm>", "the realm 'DEFAULT' is none"},
      {"a realm of the list that is none", "/realm/", "<realms><realm id='nope'>" + Lists() + "</realm></realms>",
       "the realm 'nope' is none"},
      {"the realm of the list in capitals", "/realm/",
       "<realms><realm id='DEFAULT'>" + Lists() + "</realm></realms>", "the realm 'DEFAULT' is none"},
      {"a second realm after the default one", "/realm/", "<realms>" + realm + "<realm id='x'/></realms>",
       "the realm 'x' is none"},
      {"a second realm before the default one", "/realm/", "<realms><realm id='x'/>" + realm + "</realms>",
       "the realm 'x' is none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ExpectRefused(row.url, row.body, row.cause);
  }
}

TEST_F(RealmFormsTest, ChoiceListsWithAnEmptyItemAreRefused) {
  const char* const rows[][2] = {
      {"eapMethodChoices", "TLS||PEAP"},   {"eapMethodChoices", "|TLS"},
      {"eapMethodChoices", "TLS|"},        {"eapMethodChoices", "|"},
      {"eapOnlyChoices", "false|"},        {"eapOnlyChoices", "|true"},
      {"firstHandleViaAutoEAPChoices", "true||false"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row[0]) + "=" + row[1]);
    ExpectRefused(kMethods,
                  std::string("<realm><authenticationMethod name='A' active='true' order='0' ") + row[0] + "='" +
                      row[1] + "'><eapMethods/></authenticationMethod></realm>",
                  std::string("of '") + row[0] + "' of the authentication method 'A' holds an empty item");
  }
}

TEST_F(RealmFormsTest, AHandEditedFileReadsAsItsItemsAndIsWrittenBackAsRead) {
  const struct {
    const char* line;
    const char* shown;   // in the read
    const char* stored;  // the line after the read is put back
  } rows[] = {
      {"EAP-Type=TLS, PEAP", "<eapMethod name='TLS' order='0'></eapMethod><eapMethod name=' PEAP' order='1'>",
       "EAP-Type=TLS, PEAP"},
      {"EAP-Type=Caf\xE9", "<eapMethod name='Caf\xC3\xA9' order='0'>", "EAP-Type=Caf\xE9"},
      {"EAP-Type=a%b", "<eapMethod name='a%b' order='0'>", "EAP-Type=a%b"},
      {"EAP-Type=,, PEAP ,", "<eapMethod name=' PEAP ' order='0'>", "EAP-Type=, PEAP ,"},
      {"EAP-Type=a&#x41;b", "<eapMethod name='a&amp;#x26;#x41;b' order='0'>", "EAP-Type=a&#x41;b"},
      {"Available-EAP-Types=TLS, PEAP,,MD5", "eapMethodChoices='TLS| PEAP|MD5'", "Available-EAP-Types=TLS| PEAP|MD5"},
      {"Available-EAP-Types=TLS||PEAP|", "eapMethodChoices='TLS|PEAP'", "Available-EAP-Types=TLS|PEAP"},
      {"Available-EAP-Types=\xC3\xA9t\xE9", "eapMethodChoices='\xC3\x83\xC2\xA9t\xC3\xA9'",
       "Available-EAP-Types=\xC3\xA9t\xE9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    WriteEapIni(std::string("[A]\n") + row.line + "\n");
    std::string read;
    const std::string problem = PutBack(read);
    EXPECT_EQ("", problem);
    EXPECT_NE(std::string::npos, Compact(read).find(row.shown)) << Compact(read);
    EXPECT_NE(std::string::npos, ReadEapIni().find(std::string("\n") + row.stored + "\n")) << ReadEapIni();
  }
}

// Drawn hand-edited files: blanks around "=" and after separators, runs of
// separators and empty items, bytes above 0x7F, "%", "&" and controls.
TEST_F(RealmFormsTest, DrawnHandEditedFilesAreWrittenBackAsRead) {
  std::mt19937 random(52);
  const std::vector<std::string> pieces = {"TLS", "PEAP", " ", "\t", "%", "%e9", "\xE9", "\xC3\xA9", "\xFF",
                                           "\x85", "\x01", "&", "&amp;", "&#x41;", "<", "\"", "'", "=", "[",
                                           "]", "|", ";", "#", "\xA0", "\x7F"};
  const std::vector<std::string> separators = {",", ", ", ",  ", " ,", ",,", ", ,", "|", "||", ",|"};
  const std::vector<std::string> switches = {"0", "1", "yes", "", "0,1", "1,0", "2", "0, 1", ",1", "5,6,1"};
  auto item = [&] {
    std::string text;
    for (size_t count = random() % 4; count > 0; --count) text += pieces[random() % pieces.size()];
    return text;
  };
  auto list = [&] {
    std::string text = random() % 4 == 0 ? separators[random() % separators.size()] : "";
    for (size_t count = random() % 4; count > 0; --count) {
      text += item();
      if (count > 1 || random() % 4 == 0) text += separators[random() % separators.size()];
    }
    return text;
  };
  auto line = [&](const char* key, const std::string& value) {
    const char* const around[] = {"=", " = ", "=\t", " ="};
    return std::string(key) + around[random() % 4] + value + (random() % 3 == 0 ? " " : "") + "\n";
  };
  const int rounds = testSupport::PropertyRounds(100);
  for (int round = 0; round < rounds; ++round) {
    std::string ini;
    for (const char* section : {"defaultMethods", "A", "B"}) {
      if (random() % 5 == 0) continue;
      ini += std::string("[") + section + "]\n";
      if (std::string(section) != "defaultMethods") {
        if (random() % 2) ini += line("EAP-Only", switches[random() % switches.size()]);
        if (random() % 2) ini += line("First-Handle-Via-Auto-EAP", switches[random() % switches.size()]);
        if (random() % 4) ini += line("EAP-Type", list());
      }
      if (random() % 2) ini += line("Available-EAP-Only-Values", switches[random() % switches.size()]);
      if (random() % 2) ini += line("Available-Auto-EAP-Values", switches[random() % switches.size()]);
      if (random() % 2) ini += line("Available-EAP-Types", list());
    }
    jixhostSetAuthMethods({"A"}, {"B"});
    WriteEapIni(ini);
    std::string read;
    const std::string problem = PutBack(read);
    ASSERT_EQ("", problem) << "round " << round << ", the file\n" << ini << "\nread\n" << Compact(read);
  }
}

}  // namespace
