// The realm's authentication methods: their order and EAP options as read,
// and an update's stored order, rewritten options file and reloads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/jixlibPolicy.h"
#include "realmFixture.h"

namespace {

// Every Get and Put in this file goes to this path, the default realm's method list; Put wraps its
// body in a realm element before sending it here.
const char kUrl[] = "/realm/realm[@id='default']/authenticationMethods";

// A rewrite writes this banner first and then one blank line, so the expected file in the update
// test starts with it exactly; any change to it changes that expectation.
const char kBanner[] =
    "####################################################################\n"
    "# This file has been edited by the JIX Administrator application.  #\n"
    "# Manual editing is not recommended.                               #\n"
    "####################################################################\n"
    "\n";

class RealmAuthMethodsTest : public RealmTest {
 protected:
  // Each test starts from a freshly started realm provider. A failed ASSERT in SetUp keeps the
  // test body from running, so no test reads from a provider that did not start.
  void SetUp() override {
    RealmTest::SetUp();
    provider = StartRealm();
    ASSERT_TRUE(!!provider);
  }

  // The "authenticationMethod" start tag of the method in a read.
  std::string MethodTag(const std::string& name) {
    // The read is compacted first so that the tag can be found, and compared, as one unbroken
    // string.
    const std::string all = Compact(Get(kUrl));
    const size_t at = all.find("<authenticationMethod name='" + name + "'");
    // When the method is missing, the whole read is returned so that the failing comparison shows
    // what was read instead.
    if (at == std::string::npos) return all;
    // The length runs from the tag's start to the first '>' after it, plus one to keep that '>'.
    return all.substr(at, all.find('>', at) + 1 - at);
  }

  jixhostOutcome Put(const std::string& methods) {
    return host.Put(kUrl, "<realm>" + methods + "</realm>");
  }

  // The started realm provider is held for the length of each test.
  weltPtr<IUnknown> provider;
};

TEST_F(RealmAuthMethodsTest, ActiveMethodsComeFirstAndOrdersContinue) {
  // Three methods are active and two inactive, and only B is given a section in the file.
  jixhostSetAuthMethods({"A", "B", "C"}, {"D", "E"});
  // The empty item between the commas is skipped, so B gets two EAP methods numbered 0 and 1.
  WriteEapIni("[B]\nEAP-Type=PEAP,,TLS\n");
  // Inactive methods follow the active ones, and the numbering carries on across the two lists: D
  // is 3 and E is 4.
  EXPECT_EQ(
      "<authenticationMethods>"
      "<authenticationMethod name='A' active='true' order='0' eapOnly='false' firstHandleViaAutoEAP='false'>"
      "<eapMethods></eapMethods></authenticationMethod>"
      "<authenticationMethod name='B' active='true' order='1' eapOnly='false' firstHandleViaAutoEAP='false'>"
      "<eapMethods><eapMethod name='PEAP' order='0'></eapMethod><eapMethod name='TLS' order='1'></eapMethod>"
      "</eapMethods></authenticationMethod>"
      "<authenticationMethod name='C' active='true' order='2' eapOnly='false' firstHandleViaAutoEAP='false'>"
      "<eapMethods></eapMethods></authenticationMethod>"
      "<authenticationMethod name='D' active='false' order='3' eapOnly='false' firstHandleViaAutoEAP='false'>"
      "<eapMethods></eapMethods></authenticationMethod>"
      "<authenticationMethod name='E' active='false' order='4' eapOnly='false' firstHandleViaAutoEAP='false'>"
      "<eapMethods></eapMethods></authenticationMethod></authenticationMethods>",
      Compact(Get(kUrl)));
}

TEST_F(RealmAuthMethodsTest, FileValuesReadAsAttributes) {
  jixhostSetAuthMethods({"M"}, {});
  struct Row {
    const char* section;
    const char* tag;
  };
  // The rows show how choices are read. "0,1" reads as 'true|false', "1" as 'true' and "0" as
  // 'false'. A list holding any other item, such as "2" or "5,6,1", gives no choices attribute at
  // all. For the auto-EAP values, "1" alone reads as 'true|false'. An empty EAP-Only drops the
  // eapOnly attribute, "yes" reads as false, and a lower-case key is still found.
  const Row rows[] = {
      {"", "eapOnly='false' firstHandleViaAutoEAP='false'"},
      {"Available-EAP-Only-Values=0,1", "eapOnlyChoices='true|false' eapOnly='false' firstHandleViaAutoEAP='false'"},
      {"Available-EAP-Only-Values=1", "eapOnlyChoices='true' eapOnly='false' firstHandleViaAutoEAP='false'"},
      {"Available-EAP-Only-Values=0", "eapOnlyChoices='false' eapOnly='false' firstHandleViaAutoEAP='false'"},
      {"Available-EAP-Only-Values=2", "eapOnly='false' firstHandleViaAutoEAP='false'"},
      {"Available-EAP-Only-Values=5,6,1", "eapOnly='false' firstHandleViaAutoEAP='false'"},
      {"Available-Auto-EAP-Values=0", "eapOnly='false' firstHandleViaAutoEAPChoices='false' firstHandleViaAutoEAP='false'"},
      {"Available-Auto-EAP-Values=1", "eapOnly='false' firstHandleViaAutoEAPChoices='true|false' firstHandleViaAutoEAP='false'"},
      {"Available-Auto-EAP-Values=0,1", "eapOnly='false' firstHandleViaAutoEAPChoices='true|false' firstHandleViaAutoEAP='false'"},
      {"EAP-Only=1\nFirst-Handle-Via-Auto-EAP=1", "eapOnly='true' firstHandleViaAutoEAP='true'"},
      {"EAP-Only=\nFirst-Handle-Via-Auto-EAP=yes", "firstHandleViaAutoEAP='false'"},
      {"eap-only=1", "eapOnly='true' firstHandleViaAutoEAP='false'"},
      {"Available-EAP-Types=PEAP,,TLS", "eapOnly='false' firstHandleViaAutoEAP='false' eapMethodChoices='PEAP|TLS'"},
      {"Available-EAP-Types=,", "eapOnly='false' firstHandleViaAutoEAP='false'"},
  };
  for (const Row& row : rows) {
    // The file is rewritten whole for each row, so no key from an earlier row carries over. The
    // section is named in lower case while the method is M, and it is still read.
    WriteEapIni(std::string("[m]\n") + row.section + "\n");
    EXPECT_EQ(std::string("<authenticationMethod name='M' active='true' order='0' ") + row.tag + ">", MethodTag("M"))
        << row.section;
  }
}

TEST_F(RealmAuthMethodsTest, DefaultsFillMissingChoicesWithExactKeys) {
  jixhostSetAuthMethods({"M", "N"}, {});
  // M has no section of its own, so all its choices come from [defaultMethods]. N's own EAP-only
  // list wins over the default. The lower-case available-eap-types default shows in neither tag.
  WriteEapIni(
      "[defaultMethods]\nAvailable-EAP-Only-Values=0,1\nAvailable-Auto-EAP-Values=1\navailable-eap-types=X\n"
      "[N]\nAvailable-EAP-Only-Values=0\n");
  EXPECT_EQ(
      "<authenticationMethod name='M' active='true' order='0' eapOnlyChoices='true|false' eapOnly='false' "
      "firstHandleViaAutoEAPChoices='true|false' firstHandleViaAutoEAP='false'>",
      MethodTag("M"));
  EXPECT_EQ(
      "<authenticationMethod name='N' active='true' order='1' eapOnlyChoices='false' eapOnly='false' "
      "firstHandleViaAutoEAPChoices='true|false' firstHandleViaAutoEAP='false'>",
      MethodTag("N"));
}

TEST_F(RealmAuthMethodsTest, AnUpdateStoresTheActiveOrderAndRewritesTheFile) {
  // A and C start active and B inactive; C is then left out of the body.
  jixhostSetAuthMethods({"A", "C"}, {"B"});
  // The file holds a comment line, a section for A, the defaults and a lower-case [c] section.
  WriteEapIni("; comment\n[A]\nEAP-Only=1\nAvailable-EAP-Types=old\n[defaultMethods]\nAvailable-EAP-Only-Values=0\n[c]\nEAP-Type=kept\n");
  // 'TRUE' and 'yes' are taken as true and 'on' as active. T's order is lower than P's, yet the
  // file lists P first, as in the body.
  const jixhostOutcome outcome = Put(
      "<authenticationMethod name='B' active='true' order='0' eapOnly='TRUE' firstHandleViaAutoEAP='yes' "
      "eapOnlyChoices='true|false' firstHandleViaAutoEAPChoices='' eapMethodChoices='P|T'>"
      "<eapMethods><eapMethod name='P' order='9'/>"
      "<eapMethod name='T' order='0'/></eapMethods></authenticationMethod>"
      "<authenticationMethod name='A' active='on' order='1'/>"
      "<authenticationMethod name='D' active='false' order='2'><eapMethods/></authenticationMethod>");
  EXPECT_EQ(200, outcome.status);
  // The stored order lists active names, each ended by a NUL, with one more NUL ending the list:
  // "B\0A\0\0" is 5 bytes. The inactive D is left out.
  EXPECT_EQ(std::string("B\0A\0\0", 5), StoredOrder());
  // Sent methods are written in body order. Sections not sent, such as [defaultMethods] and [c],
  // are copied after them, and the comment line is not kept. A and D have no EAP-only values of
  // their own, so they are written with the value from [defaultMethods].
  EXPECT_EQ(std::string(kBanner) +
                "[B]\nEAP-Only=1\nFirst-Handle-Via-Auto-EAP=1\nEAP-Type=P,T\nAvailable-EAP-Only-Values=0,1\n"
                "Available-Auto-EAP-Values=\nAvailable-EAP-Types=P|T\n\n"
                // Without child elements the file's options stay, but never its EAP types.
                "[A]\nEAP-Only=1\nFirst-Handle-Via-Auto-EAP=false\nEAP-Type=\nAvailable-EAP-Only-Values=0\n"
                "Available-Auto-EAP-Values=\nAvailable-EAP-Types=old\n\n"
                "[D]\nEAP-Only=false\nFirst-Handle-Via-Auto-EAP=false\nEAP-Type=\nAvailable-EAP-Only-Values=0\n"
                "Available-Auto-EAP-Values=\nAvailable-EAP-Types=\n\n"
                "[defaultMethods]\nAvailable-EAP-Only-Values=0\n\n"
                "[c]\nEAP-Type=kept\n\n",
            ReadEapIni());
  // One update brings exactly one reload of the methods and one EAP update.
  EXPECT_EQ(1u, jixhostAuthReloadCount());
  EXPECT_EQ(1u, jixhostEapUpdateCount());
  // The server took in the new order: C, which the body left out, is inactive.
  EXPECT_EQ((std::vector<std::string>{"B", "A"}), jixhostActiveAuthMethods());
  EXPECT_EQ((std::vector<std::string>{"C"}), jixhostInactiveAuthMethods());
  // The new order is also announced once, through the cache, under the database, item and property
  // checked below.
  const std::vector<jixhostCacheNotification> notifications = jixhostCacheNotifications();
  ASSERT_EQ(1u, notifications.size());
  EXPECT_EQ("Policy", notifications[0].database);
  EXPECT_EQ("Auth-Info-New", notifications[0].item);
  EXPECT_EQ("Auth-Order-List", notifications[0].property);
}

TEST_F(RealmAuthMethodsTest, OrderListsOfFewAndRepeatedMethods) {
  struct Row {
    const char* methods;
    int32_t status;
    std::string order;
  };
  // The rows run in turn against the same store, so a refused row is expected to leave the
  // previous row's order. An empty list, or one with only inactive methods, stores the terminator
  // alone. The name written as a&amp;amp;b is stored as "a&b", unescaped twice.
  const Row rows[] = {
      {"", 200, std::string("\0", 1)},
      {"<authenticationMethod name='A' active='false' order='0'/>", 200, std::string("\0", 1)},
      // A method sent twice would leave two sections, of which the server
      // reads one: refused, the order stays.
      {"<authenticationMethod name='X' active='1' order='0'/><authenticationMethod name='X' active='1' order='1'/>",
       400, std::string("\0", 1)},
      {"<authenticationMethod name='a&amp;amp;b' active='true' order='0'/>", 200, std::string("a&b\0\0", 5)},
  };
  for (const Row& row : rows) {
    // A 200 answer stores the order, and a 400 answer leaves the stored order as it was.
    EXPECT_EQ(row.status, Put(row.methods).status) << row.methods;
    EXPECT_EQ(row.order, StoredOrder()) << row.methods;
  }
}

// A list of choices is "true" and "false" joined with "|": any other item
// allows nothing and is refused, never dropped; an empty list stores the
// empty value, which a later read shows as no choices.
TEST_F(RealmAuthMethodsTest, ChoicesOfOtherWordsAreRefusedAndAnEmptyListReadsBackAsNone) {
  jixhostSetAuthMethods({"M"}, {});
  // The file holds a single choice of its own, and each refused update must leave it byte for
  // byte.
  WriteEapIni("[M]\nAvailable-EAP-Only-Values=0\n");
  // Choices are matched exactly: "TRUE" is refused here, though eapOnly='TRUE' is taken elsewhere,
  // and a space next to "|" is not trimmed.
  for (const char* choices : {"yes|no", "true|maybe", "TRUE", "true |false"}) {
    const jixhostOutcome outcome = Put(std::string("<authenticationMethod name='M' active='true' order='0' "
                                                   "eapOnlyChoices='") +
                                       choices + "'><eapMethods/></authenticationMethod>");
    EXPECT_EQ(400, outcome.status) << choices;
    EXPECT_NE(std::string::npos, outcome.message.find("is not a list of \"true\" and \"false\" joined with \"|\""))
        << outcome.message;
    // Had the file been rewritten it would begin with the banner, so an equal file shows nothing
    // was written.
    EXPECT_EQ("[M]\nAvailable-EAP-Only-Values=0\n", ReadEapIni());
  }
  ASSERT_EQ(200, Put("<authenticationMethod name='M' active='true' order='0' eapOnlyChoices=''>"
                     "<eapMethods/></authenticationMethod>")
                     .status);
  // The empty list is written as a key with an empty value, not left out.
  EXPECT_NE(std::string::npos, ReadEapIni().find("\nAvailable-EAP-Only-Values=\n"));
  EXPECT_EQ("<authenticationMethod name='M' active='true' order='0' eapOnly='false' firstHandleViaAutoEAP='false'>",
            MethodTag("M"));
}

TEST_F(RealmAuthMethodsTest, AWholeRealmUpdateAppliesBothLists) {
  // An update of all realms, with a realms root, carries both the method list and the reject
  // messages of the default realm.
  const jixhostOutcome outcome = host.Put(
      "/realm/", "<realms><realm id='default'><authenticationMethods><authenticationMethod name='Z' active='true' "
                 "order='0'/></authenticationMethods><rejectMessages><rejectMessage name='Other'><line text='o'/>"
                 "</rejectMessage></rejectMessages></realm></realms>");
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ(std::string("Z\0\0", 3), StoredOrder());
  // The 'Other' message is stored under Default-Reject-Msg, with each line ended by CR LF.
  EXPECT_EQ("o\r\n", StoredMessage("Default-Reject-Msg"));
}

// A text that holds a NUL once unescaped would be stored cut at it; the
// realm's update refuses it, naming it, and stores nothing.
TEST_F(RealmAuthMethodsTest, TextsHoldingANulAreRefusedWithNothingStored) {
  WriteEapIni("[A]\nEAP-Type=x\n");
  const std::string before = ReadEapIni();
  // A file, an unset order and an old message are put in place first, so each refused row can be
  // shown to leave all three alone.
  SetMessage("Default-Reject-Msg", "old");
  const struct Row {
    const char* what;
    std::string realm;
    std::string refusal;
  } rows[] = {
      {"a reject message line", "<rejectMessages><rejectMessage name='Other'><line text='a&amp;#x00;b'/>"
                                "</rejectMessage></rejectMessages>",
       "Invalid Request, the reject message 'Other' holds a NUL character: nothing is stored!"},
      {"an EAP option", "<authenticationMethods><authenticationMethod name='A' active='true' order='0' "
                        "eapMethodChoices='P&amp;#x00;'><eapMethods/></authenticationMethod></authenticationMethods>",
       "Invalid Request, the value 'P\\x00' holds a NUL character: nothing is stored!"},
      {"EAP choices", "<authenticationMethods><authenticationMethod name='A' active='true' order='0' "
                      "eapOnlyChoices='true|false&amp;#x00;'><eapMethods/></authenticationMethod></authenticationMethods>",
       "holds a NUL character: nothing is stored!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome outcome = host.Put("/realm/", "<realms><realm id='default'>" + row.realm + "</realm></realms>");
    EXPECT_EQ(400, outcome.status);
    // A refusal is answered as status 400 while the call itself reports success.
    EXPECT_EQ(S_OK, outcome.hr);
    // The refusal shows the NUL as \x00 inside the quoted value.
    EXPECT_NE(std::string::npos, outcome.message.find(row.refusal)) << outcome.message;
    EXPECT_EQ(before, ReadEapIni());
    // "(none)" is what StoredOrder gives here, before any order has been stored.
    EXPECT_EQ("(none)", StoredOrder());
    EXPECT_EQ("old", StoredMessage("Default-Reject-Msg"));
  }
}

// A line break or NUL in a name or option would add lines to the file or
// names to the order; such an update changes nothing.
TEST_F(RealmAuthMethodsTest, LineBreaksInNamesOrOptionsAreRefused) {
  WriteEapIni("[A]\nEAP-Type=x\n");
  const std::string before = ReadEapIni();
  // &#10; gives a line feed at the first unescape. The &amp;#x0d; and &amp;#x00; forms give a CR
  // and a NUL only at the second.
  for (const char* methods : {
           "<authenticationMethod name='A&#10;[B]' active='true' order='0'/>",
           "<authenticationMethod name='A&amp;#x0d;' active='true' order='0'/>",
           "<authenticationMethod name='A' active='true' order='0' eapMethodChoices='a&#10;EAP-Only=1'><eapMethods/>"
           "</authenticationMethod>",
           "<authenticationMethod name='A' active='true' order='0'><eapMethods><eapMethod name='&amp;#x00;' order='0'/></eapMethods>"
           "</authenticationMethod>",
       }) {
    const jixhostOutcome outcome = Put(methods);
    EXPECT_EQ(400, outcome.status) << methods;
    EXPECT_EQ(S_OK, outcome.hr) << methods;
    EXPECT_EQ(before, ReadEapIni());
    EXPECT_EQ("(none)", StoredOrder());
  }
  // Across all the refused rows the methods are never reloaded.
  EXPECT_EQ(0u, jixhostAuthReloadCount());
}

// A value that a read of the file would not give back whole (the host
// cuts an entry's value to 255 characters) is refused before anything is
// written; a file that already holds one fails the read, naming it.
TEST_F(RealmAuthMethodsTest, OptionsMustReadBackWhole) {
  WriteEapIni("[A]\nEAP-Type=x\n");
  const std::string before = ReadEapIni();
  const struct Row {
    const char* what;
    std::string methods;
    int status;
  } rows[] = {
      {"choices of 254 characters",
       "<authenticationMethod name='A' active='true' order='0' eapMethodChoices='" + std::string(254, 'c') +
           "'><eapMethods/></authenticationMethod>",
       200},
      {"choices of 255 characters",
       "<authenticationMethod name='A' active='true' order='0' eapMethodChoices='" + std::string(255, 'c') +
           "'><eapMethods/></authenticationMethod>",
       400},
      {"EAP types that join to 255 characters",
       "<authenticationMethod name='A' active='true' order='0'><eapMethods><eapMethod name='" + std::string(127, 'a') +
           "' order='0'/><eapMethod name='" + std::string(127, 'b') + "' order='1'/></eapMethods></authenticationMethod>",
       400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The file is put back before each row, because the accepted row rewrites it.
    WriteEapIni(before);
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome outcome = Put(row.methods);
    EXPECT_EQ(row.status, outcome.status);
    if (row.status == 200) {
      // For the accepted row, only a change in the file is checked.
      EXPECT_NE(before, ReadEapIni());
      continue;
    }
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_NE(std::string::npos, outcome.message.find("of the method 'A' takes 255 bytes, a read holds 254: "
                                                      "nothing was stored."))
        << outcome.message;
    EXPECT_EQ(before, ReadEapIni());
  }
  // Only the accepted row caused a reload.
  EXPECT_EQ(1u, jixhostAuthReloadCount());

  jixhostSetAuthMethods({"A"}, {});
  // Here the file itself already holds a value one character over what a read holds.
  WriteEapIni("[A]\nEAP-Type=" + std::string(255, 't') + "\n");
  zepRuntimeTest_ClearHandledExceptions();
  // The read fails as a whole and gives no partial list.
  EXPECT_EQ(E_INVALIDARG, host.Get(kUrl).hr);
  EXPECT_NE(std::string::npos,
            LastHandled().find("The EAP option EAP-Type of section [A] may be longer than the 254 characters a read "
                               "holds."))
      << LastHandled();
}

TEST_F(RealmAuthMethodsTest, AFileThatCannotBeReplacedIsReportedAfterTheStore) {
  // The private directory is pointed at a folder that does not exist, so the file cannot be
  // replaced there.
  ASSERT_TRUE(jixhostSetState("privateDir", directory + "missing/"));
  const jixhostOutcome outcome = Put("<authenticationMethod name='A' active='true' order='0'/>");
  EXPECT_EQ(500, outcome.status);
  // The order is stored and both reloads happen before the file is replaced, so that failure only
  // shows as the 500 answer.
  EXPECT_EQ(std::string("A\0\0", 3), StoredOrder());
  EXPECT_EQ(1u, jixhostAuthReloadCount());
  EXPECT_EQ(1u, jixhostEapUpdateCount());
}

TEST_F(RealmAuthMethodsTest, AnOrderThatCannotBeStoredAnswers500) {
  // The call that stores the order is made to fail.
  jixhostFailCall(jixhostCall::kymSetPropertyRaw);
  const jixhostOutcome outcome = Put("<authenticationMethod name='A' active='true' order='0'/>");
  EXPECT_EQ(500, outcome.status);
  EXPECT_TRUE(FAILED(outcome.hr));
  // The reload still happens once, though the order could not be stored.
  EXPECT_EQ(1u, jixhostAuthReloadCount());
}

TEST_F(RealmAuthMethodsTest, NamesThatWouldReadAsAnotherSectionAreRefused) {
  WriteEapIni("[Local]\nEAP-Type=x\n[Other]\nk=v\n");
  // Any refused name must leave this file as it was.
  const std::string before = ReadEapIni();
  // A character above a byte would be narrowed into one of them (U+015B
  // into "[").
  const struct {
    const char* name;
    const char* refusal;
  } rows[] = {
      {"Local]x", "An authentication method's name is empty"},
      {"[Local", "An authentication method's name is empty"},
      {"a=b", "An authentication method's name is empty"},
      {"", "An authentication method's name is empty"},
      {"L&#x15B;", "holds the character U+015B, which is no byte of the stored text"},
      {"&#x15D;Local", "holds the character U+015D, which is no byte of the stored text"},
  };
  for (const auto& [name, refusal] : rows) {
    const jixhostOutcome outcome =
        Put(std::string("<authenticationMethod name='") + name + "' active='true' order='0'/>");
    EXPECT_EQ(400, outcome.status) << name;
    EXPECT_EQ(S_OK, outcome.hr) << name;
    EXPECT_NE(std::string::npos, outcome.message.find(refusal)) << outcome.message;
    EXPECT_EQ(before, ReadEapIni()) << name;
    EXPECT_EQ("(none)", StoredOrder()) << name;
  }
  // No refused name caused a reload.
  EXPECT_EQ(0u, jixhostAuthReloadCount());
  // A byte above ASCII is a name like any other.
  EXPECT_EQ(200, Put("<authenticationMethod name='Caf&#xE9;' active='true' order='0'/>").status);
}

TEST_F(RealmAuthMethodsTest, AnOldFileThatCannotBeReadAnswers500AndKeepsEverything) {
  // A link to itself cannot be opened (ELOOP), though it exists: its
  // sections cannot be copied, so nothing is rewritten.
  ASSERT_EQ(0, ::symlink("eap.ini", EapIniPath().c_str()));
  const jixhostOutcome outcome = Put("<authenticationMethod name='A' active='true' order='0'/>");
  EXPECT_EQ(500, outcome.status);
  EXPECT_TRUE(FAILED(outcome.hr));
  // The old file is read before the order is stored, so here, unlike a file that cannot be
  // replaced, the order is not stored either.
  EXPECT_EQ("(none)", StoredOrder());
  EXPECT_EQ(0u, jixhostAuthReloadCount());
  // One byte of the buffer stays free for the terminator, since readlink does not add one.
  char target[64] = {};
  // readlink gives back the 7 characters of "eap.ini", so the link was left in place and not
  // replaced by a file.
  EXPECT_EQ(7, ::readlink(EapIniPath().c_str(), target, sizeof target - 1));
}

}  // namespace
