// The proxy target provider: the inclusion and accounting flags as stored
// numbers and back, and the rebuilds of the authentication methods after
// proxy targets were deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kym/CRadKymProxyProvider.h"
#include "kymProviderFixture.h"

namespace {

const char kMapping[] =
    "<config><mapping xml_name_inner='proxy' xml_name_outer='proxies'>"
    "<selectors xml_name='site'><a kym_name='Proxies' xml_value='main'/><b kym_name='Proxies-B' xml_value='backup'/>"
    "</selectors>"
    "<property_map kym_name='Port' kym_type='uint16' xml_name='port'/>"
    "<property_map kym_name='Auth-Method-List' kym_type='' xml_name='includeInAuthenticationMethodsList'/>"
    "<property_map kym_name='Accounting' kym_type='' xml_name='forwardAccountingRequests'/>"
    "<property_map kym_name='Accounting' kym_type='' xml_name='recordAccountingRequestsLocally'/>"
    "</mapping></config>";

class ProxyTest : public KymProviderTest {
 protected:
  void SetUp() override {
    KymProviderTest::SetUp();
    ASSERT_EQ(S_OK, Start<CRadKymProxyProvider>(kMapping, "/proxies/")) << LastHandled();
  }

  static std::string Number(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
};

TEST_F(ProxyTest, FlagsAreStoredAsNumbersAndReadBack) {
  const std::string kNoCombination = "<missing>";
  struct Row {
    const char* attributes;  // of the written proxy target
    std::string accounting;  // stored, or <missing>
    std::string inclusion;
    const char* read;  // the flags as read back
    std::vector<std::string> logged;
  } rows[] = {
      {"forwardAccountingRequests='true' recordAccountingRequestsLocally='false' "
       "includeInAuthenticationMethodsList='true'",
       Number(1),
       Number(1),
       " forwardAccountingRequests=\"true\" includeInAuthenticationMethodsList=\"true\" "
       "recordAccountingRequestsLocally=\"false\"",
       {}},
      {"forwardAccountingRequests='false' recordAccountingRequestsLocally='true' "
       "includeInAuthenticationMethodsList='false'",
       Number(2),
       Number(0),
       " forwardAccountingRequests=\"false\" includeInAuthenticationMethodsList=\"false\" "
       "recordAccountingRequestsLocally=\"true\"",
       {}},
      // Every spelling that names a state whole is taken.
      {"forwardAccountingRequests='true' recordAccountingRequestsLocally='true' "
       "includeInAuthenticationMethodsList='TRUE'",
       Number(3),
       Number(1),
       " forwardAccountingRequests=\"true\" includeInAuthenticationMethodsList=\"true\" "
       "recordAccountingRequestsLocally=\"true\"",
       {}},
      {"forwardAccountingRequests='false' recordAccountingRequestsLocally='false' "
       "includeInAuthenticationMethodsList='yes'",
       kNoCombination,
       Number(1),
       " forwardAccountingRequests=\"false\" includeInAuthenticationMethodsList=\"true\" "
       "recordAccountingRequestsLocally=\"false\"",
       {"error Combination of forwardAccountingRequests=\"false\" and recordAccountingRequestsLocally=\"false\" is "
        "not valid\n",
        "error Value of Accounting is not a valid one\n"}},
      {"forwardAccountingRequests='YES' recordAccountingRequestsLocally=' 0'",
       Number(1),
       kNoCombination,
       " forwardAccountingRequests=\"true\" includeInAuthenticationMethodsList=\"false\" "
       "recordAccountingRequestsLocally=\"false\"",
       {}},
      {"forwardAccountingRequests='true'",
       kNoCombination,
       kNoCombination,
       " forwardAccountingRequests=\"false\" includeInAuthenticationMethodsList=\"false\" "
       "recordAccountingRequestsLocally=\"false\"",
       {"error Value of Accounting is not a valid one\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    jixhostLoggingTest::ClearMessages();
    const jixhostOutcome outcome =
        host.Put("/proxies/?mode=add", std::string("<proxy id='p' site='main' ") + row.attributes + "/>");
    EXPECT_EQ(200, outcome.status) << outcome.audit;
    EXPECT_EQ(row.accounting, property("Proxies", "p", "Accounting"));
    EXPECT_EQ(row.inclusion, property("Proxies", "p", "Auth-Method-List"));
    EXPECT_EQ(kymTest::kDecl + "<proxy id=\"p\" site=\"main\" port=\"\"" + row.read + ">\r\n</proxy>\r\n",
              Get("/proxies/[@id='p']"));
    EXPECT_EQ(row.logged, ErrorLines());
  }
}

// A flag that names no state refuses the target with 400; nothing of it is
// stored, and the client's text is repeated with its controls escaped.
TEST_F(ProxyTest, FlagsThatNameNoStateAreRefused) {
  const struct {
    const char* attributes;
    const char* reason;
  } rows[] = {
      {"includeInAuthenticationMethodsList='maybe'",
       "the value 'maybe' of 'includeInAuthenticationMethodsList' is not true or false"},
      {"forwardAccountingRequests='yes&#10;error forged' recordAccountingRequestsLocally='true'",
       "the value 'yes\\nerror forged' of 'forwardAccountingRequests' is not true or false"},
      {"forwardAccountingRequests='true' recordAccountingRequestsLocally='truest'",
       "the value 'truest' of 'recordAccountingRequestsLocally' is not true or false"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attributes);
    const jixhostOutcome outcome =
        host.Put("/proxies/?mode=add", std::string("<proxy id='q' site='main' ") + row.attributes + "/>");
    EXPECT_EQ(400, outcome.status) << outcome.audit;
    EXPECT_NE(std::string::npos, outcome.message.find(row.reason)) << outcome.message;
    EXPECT_FALSE(exists("Proxies", "q"));
  }
}

TEST_F(ProxyTest, StoredNumbersReadByTheirBits) {
  put("Proxies", "p", "Accounting", Number(3));
  put("Proxies", "p", "Auth-Method-List", Number(1));
  EXPECT_EQ(
      kymTest::kDecl +
          "<proxy id=\"p\" site=\"main\" port=\"\" forwardAccountingRequests=\"true\" "
          "includeInAuthenticationMethodsList=\"true\" recordAccountingRequestsLocally=\"true\">\r\n</proxy>\r\n",
      Get("/proxies/[@id='p']"));
  // One accounting flag alone is never shown.
  EXPECT_EQ(kymTest::kDecl + "<proxies>\r\n<proxy id=\"p\">\r\n</proxy>\r\n</proxies>\r\n",
            Get("/proxies/brief=forwardAccountingRequests"));
  EXPECT_EQ(kymTest::kDecl +
                "<proxies>\r\n<proxy id=\"p\" includeInAuthenticationMethodsList=\"true\">\r\n</proxy>\r\n"
                "</proxies>\r\n",
            Get("/proxies/brief=forwardAccountingRequests&brief=includeInAuthenticationMethodsList"));
}

// A stored flag value that is not a 4-byte number, or a number that the
// texts do not show, is never read by a guess
// at its bytes: the target is left out of single reads and lists with its
// cause, and shown again by a read that leaves its flags out.
// A value that the host does not hand out leaves the target out with its
// cause: shown empty, it would be removed by a write back.
TEST_F(ProxyTest, AValueTheHostDoesNotHandOutLeavesTheTargetOut) {
  put("Proxies", "p", "Timeout", Number(30));
  jixhostFailCall(jixhostCall::kymGetPropertyRaw);
  const jixhostOutcome one = host.Get("/proxies/[@id='p']");
  jixhostResetTesting();
  EXPECT_EQ(kymTest::kDecl, one.body);
  EXPECT_NE(std::string::npos, one.readFailures.find("Item could not be read whole: its value ")) << one.readFailures;
  EXPECT_NE(std::string::npos, one.readFailures.find(" cannot be read")) << one.readFailures;
}

TEST_F(ProxyTest, AFlagValueOfAnotherLengthLeavesTheTargetOut) {
  const std::string tooLarge = "Item is too large to be read whole: its ";
  const std::string notWhole = "Item could not be read whole: its ";
  const struct Row {
    const char* property;
    std::string stored;
    std::string comment;
  } rows[] = {
      {"Accounting", Number(1) + std::string(1, '\0'),
       tooLarge + "Accounting is longer than the 4 bytes of a number"},
      {"Accounting", std::string("\x01\x00", 2), notWhole + "Accounting (2 bytes) runs past its stored bytes"},
      {"Auth-Method-List", Number(1) + Number(1),
       tooLarge + "Auth-Method-List is longer than the 4 bytes of a number"},
      {"Auth-Method-List", std::string(1, '\x01'), notWhole + "Auth-Method-List (1 bytes) runs past its stored bytes"},
      // Shown as two flags, bits above them would be lost on the way back;
      // shown as "false", an inclusion other than 0 would be stored as 0.
      {"Accounting", Number(7), notWhole + "Accounting (4 bytes) holds a number that its layout does not give"},
      {"Auth-Method-List", Number(2), notWhole + "Auth-Method-List (4 bytes) holds a number that its layout does not give"},
  };
  put("Proxies", "a", "Accounting", Number(1));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.property) + ": " + row.comment);
    put("Proxies", "p", "Accounting", Number(3));
    put("Proxies", "p", "Auth-Method-List", Number(1));
    put("Proxies", "p", row.property, row.stored);
    const std::string record = "<Read success='0' type='Proxies' id='p' Comment='" + row.comment + "'/>";
    const jixhostOutcome one = host.Get("/proxies/[@id='p']");
    EXPECT_EQ(kymTest::kDecl, one.body);
    EXPECT_NE(std::string::npos, one.readFailures.find(record)) << one.readFailures;
    const jixhostOutcome all = host.Get("/proxies/");
    EXPECT_EQ(std::string::npos, all.body.find("id=\"p\"")) << all.body;
    EXPECT_NE(std::string::npos, all.body.find("<proxy id=\"a\"")) << all.body;
    EXPECT_NE(std::string::npos, all.readFailures.find(record)) << all.readFailures;
    const jixhostOutcome brief = host.Get("/proxies/brief=port");
    EXPECT_NE(std::string::npos, brief.body.find("<proxy id=\"p\"")) << brief.body;
    EXPECT_EQ("", brief.readFailures);
  }
}

TEST_F(ProxyTest, DeletionsRebuildTheAuthenticationMethods) {
  struct Row {
    const char* what;
    const char* url;
    const char* body;  // null: no body
    uint32_t reloads;
  } rows[] = {
      // The single deletion removes the key from both selector databases.
      {"one target", "/proxies/[@id='p1']", nullptr, 2},
      {"the collection replaced without a target", "/proxies/?mode=replace_all",
       "<proxies><proxy id='p1' site='main'/></proxies>", 1},
      {"the collection replaced by itself", "/proxies/?mode=replace_all",
       "<proxies><proxy id='p1' site='main'/><proxy id='p2' site='backup'/></proxies>", 1},
      {"the collection emptied", "/proxies/?mode=replace_all", "<proxies/>", 1},
      {"every target", "/proxies/?mode=delete_all", nullptr, 1},
      {"a merge replacing two targets", "/proxies/?mode=merge_all",
       "<proxies><proxy id='p1' site='main'/><proxy id='p2' site='backup'/></proxies>", 1},
      {"a merge that adds only", "/proxies/?mode=merge_nooverwrite", "<proxies><proxy id='p3' site='main'/></proxies>",
       0},
      {"an addition", "/proxies/?mode=add", "<proxy id='p3' site='main'/>", 0},
      {"a malformed URL", "/proxies/?mode=delete_all", "<proxies/>", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    put("Proxies", "p1", "Port", std::string("\x14\x07", 2));
    put("Proxies-B", "p2", "Port", std::string("\x14\x07", 2));
    jixhostResetPolicyTesting();
    const jixhostOutcome outcome = row.body != nullptr ? host.Put(row.url, row.body) : host.PutWithoutBody(row.url);
    EXPECT_EQ(row.reloads, jixhostAuthReloadCount()) << outcome.audit;
  }
  // A pending rebuild does not leak into the next update.
  jixhostResetPolicyTesting();
  host.Put("/proxies/?mode=add", "<proxy id='p4' site='main'/>");
  EXPECT_EQ(0u, jixhostAuthReloadCount());
}

}  // namespace
