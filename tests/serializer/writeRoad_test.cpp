// The write road of the configuration-database serializer, driven through
// the resource server: the update URL grammar, item writes with their typed
// values, replace and delete, host refusals, and a restarted provider.
#include <gtest/gtest.h>

#include <string>

#include "host/jixlibTesting.h"
#include "serializerFixture.h"

namespace {

class WriteRoadTest : public SerializerTest {
 protected:
  void SetUp() override {
    SerializerTest::SetUp();
    jixhostResetTesting();
  }
  void TearDown() override {
    jixhostResetTesting();
    SerializerTest::TearDown();
  }
};

TEST_F(WriteRoadTest, RestartedProviderAnswersAsTheFirstStart) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  const std::string first = Get("/users/[@id='a']");
  const std::string list = Get("/users/");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(S_OK, host.StopAll());
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(provider), kTestInit));
    EXPECT_EQ(first, Get("/users/[@id='a']"));
    EXPECT_EQ(list, Get("/users/"));
  }
  uint32_t selectors = 0;
  for (auto* node = provider->selectorMap.First(); node != nullptr; node = provider->selectorMap.Next(node))
    ++selectors;
  EXPECT_EQ(2u, selectors);
}

TEST_F(WriteRoadTest, UrlAndBodyMustAgree) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  const std::string item = "<user id='n' kind='local' name='x'/>";
  struct Row {
    const char* url;
    const char* body;  // null: no body
    HRESULT hr;
    int32_t status;
  } rows[] = {
      {"/users/", item.c_str(), E_FAIL, 0},
      {"/users/?mode=add", nullptr, E_FAIL, 0},
      {"/users/?mode=add", "<user kind='local'/>", E_FAIL, 0},
      {"/users/?mode=add", "<other id='n'/>", E_FAIL, 0},
      {"/users/?mode=delete_all", item.c_str(), E_FAIL, 0},
      {"/users/[@name='a']", nullptr, E_FAIL, 0},
      {"/users/[@id='']", nullptr, E_FAIL, 0},
      {"/users/[@id='a']", item.c_str(), E_FAIL, 0},
      {"/users/?mode=replace&child=[@id='a']", nullptr, E_FAIL, 0},
      {"/users/?mode=replace&child=[@name='a']", item.c_str(), E_FAIL, 0},
      {"/users/?mode=merge_all", "<users/>", E_FAIL, 0},
      {"/users/?mode=add&mode=delete_all", "<users><user id='n' kind='local'/></users>", S_OK, 200},
  };
  for (const Row& row : rows) {
    const std::string body = row.body != nullptr ? row.body : "";
    const jixhostOutcome outcome = row.body != nullptr ? host.Put(row.url, body) : host.PutWithoutBody(row.url);
    EXPECT_EQ(row.hr, outcome.hr) << row.url << " " << body;
    EXPECT_EQ(row.hr == S_OK, outcome.hasStatus) << row.url;
    if (outcome.hasStatus) {
      EXPECT_EQ(row.status, outcome.status) << row.url;
    }
  }
  EXPECT_TRUE(exists("Users", "a"));
  EXPECT_TRUE(exists("Users", "n"));
}

TEST_F(WriteRoadTest, AddWritesTypedValuesOnAFreshItem) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "n", "Note", "left over");
  const jixhostOutcome outcome =
      host.Put("/users/?mode=add", "<user id='n&amp;amp;1' kind='local' name='x&amp;amp;y' count='4000000000' "
                                   "addr='10.1.2.3' hash='0a0B 0c0d' secret='zz'/>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  // The DOM decodes one level of escapes, ToItemKey the second.
  const char* key = "n&1";
  EXPECT_EQ("x&y", property("Users", key, "Name"));
  EXPECT_EQ(Bytes({0x00, 0x28, 0x6b, 0xee}), property("Users", key, "Count"));
  EXPECT_EQ(Bytes({10, 1, 2, 3}), property("Users", key, "Addr"));
  EXPECT_EQ(Bytes({0x0a, 0x0b, 0x0c, 0x0d}), property("Users", key, "Hash"));
  EXPECT_FALSE(exists("Users", key, "Secret"));
  EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName));
  EXPECT_NE(std::string::npos, outcome.audit.find("Add/Modify")) << outcome.audit;

  // Written back through the read road as it was given.
  EXPECT_NE(std::string::npos, Get("/users/[@id='n&amp;1']").find("count=\"4000000000\" hash=\"0a0b0c0d\""));
}

TEST_F(WriteRoadTest, NumbersOutOfRangeOrWithoutDigitsAreLeftOut) {
  ASSERT_EQ(S_OK,
            StartProvider("<config><users xml_name_inner='user' xml_name_outer='users'>"
                          "<selectors><s kym_name='Users'/></selectors>"
                          "<property_map kym_name='U16' kym_type='uint16' xml_name='u16'/>"
                          "<property_map kym_name='I32' kym_type='int32' xml_name='i32'/>"
                          "<property_map kym_name='U32' kym_type='uint32' xml_name='u32'/>"
                          "</users></config>"));
  struct Row {
    const char* attributes;
    const char* property;
    bool stored;
    std::string bytes;
  } rows[] = {
      {"u16='65535'", "U16", true, Bytes({0xff, 0xff})},
      {"u16='70000'", "U16", false, ""},
      {"i32='-5'", "I32", true, Bytes({0xfb, 0xff, 0xff, 0xff})},
      {"i32='2147483648'", "I32", false, ""},
      {"u32=' 12abc'", "U32", true, Bytes({12, 0, 0, 0})},
      {"u32='abc'", "U32", false, ""},
      {"u32='-1'", "U32", false, ""},
      {"u32='4294967296'", "U32", false, ""},
  };
  for (const Row& row : rows) {
    const jixhostOutcome outcome = host.Put("/users/?mode=add", std::string("<user id='v' ") + row.attributes + "/>");
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(200, outcome.status) << row.attributes;
    EXPECT_EQ(row.stored, exists("Users", "v", row.property)) << row.attributes;
    if (row.stored) {
      EXPECT_EQ(row.bytes, property("Users", "v", row.property)) << row.attributes;
    }
  }
}

TEST_F(WriteRoadTest, RefusedWritesKeepTheirAuditRecord) {
  ASSERT_EQ(S_OK, StartProvider());
  struct Row {
    const char* body;
    int32_t status;
    const char* message;
  } rows[] = {
      {"<user id='n' name='x'/>", 403, "Invalid Request, Attribute is Missing!"},
      {"<user id='n' kind='remote'/>", 403, "Database not initialized for this attribute!"},
  };
  for (const Row& row : rows) {
    const jixhostOutcome outcome = host.Put("/users/?mode=add", row.body);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status) << row.body;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.audit.find("Add/Modify")) << outcome.audit;
  }
  EXPECT_FALSE(exists("Users", "n"));
}

TEST_F(WriteRoadTest, ReplaceAndDeleteReachEveryDatabase) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  put("Users", "a", "Count", Bytes({1, 0, 0, 0}));
  put("++Profiles", "a", "Name", "pa");

  jixhostOutcome outcome = host.Put("/users/mode=replace&child=[@id='a']", "<user id='b' kind='local' name='bob'/>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_FALSE(exists("Users", "a"));
  EXPECT_FALSE(exists("++Profiles", "a"));
  EXPECT_EQ("bob", property("Users", "b", "Name"));
  // Only what the new element carries.
  EXPECT_FALSE(exists("Users", "b", "Count"));

  outcome = host.PutWithoutBody("/users/[@id='b']");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_FALSE(exists("Users", "b"));
  EXPECT_NE(std::string::npos, outcome.audit.find("Delete")) << outcome.audit;

  // An id found nowhere is still deleted everywhere and answered 200.
  const uint32_t before = jixhostCallCount(jixhostCall::kymDelete);
  outcome = host.PutWithoutBody("/users/[@id='none']");
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ(before + 2, jixhostCallCount(jixhostCall::kymDelete));
}

TEST_F(WriteRoadTest, FailedWritesLeaveTheOldItemAndNoScratchItem) {
  ASSERT_EQ(S_OK, StartProvider());
  struct Row {
    const char* what;
    jixhostCall failing;  // count_: none
    std::string body;
    int32_t status;
  } rows[] = {
      {"store refused", jixhostCall::kymSetPropertyRaw, "<user id='a' kind='local' name='new'/>", 500},
      {"rename refused", jixhostCall::kymRename, "<user id='a' kind='local' name='new'/>", 500},
      {"list value without name", jixhostCall::count_,
       "<user id='a' kind='local' name='new'><checkItems><attribute value='x' type='string'/></checkItems></user>",
       500},
      {"list too large", jixhostCall::count_,
       "<user id='a' kind='local' name='new'><checkItems><attribute name='User-Name' type='string' value='" +
           std::string(65530, 'x') + "'/></checkItems></user>",
       400},
  };
  for (const Row& row : rows) {
    jixhostResetTesting();
    put("Users", "a", "Name", "old");
    if (row.failing != jixhostCall::count_) jixhostFailCall(row.failing);
    const jixhostOutcome outcome = host.Put("/users/?mode=add", row.body);
    jixhostResetTesting();
    ASSERT_EQ(S_OK, outcome.hr) << row.what;
    EXPECT_EQ(row.status, outcome.status) << row.what;
    EXPECT_EQ("old", property("Users", "a", "Name")) << row.what;
    EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName)) << row.what;
  }
}

TEST_F(WriteRoadTest, CheckListIsStoredAsPackedList) {
  ASSERT_EQ(S_OK, StartProvider());
  const jixhostOutcome outcome = host.Put(
      "/users/?mode=add",
      "<user id='a' kind='local'><checkItems><attribute name='User-Name' type='string' value='bob'/>"
      "</checkItems></user>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_TRUE(exists("Users", "a", "User-Name"));
  EXPECT_NE(std::string::npos, Get("/users/[@id='a']").find("value=\"bob\""));
}

}  // namespace
