// An id names one item of a collection whose items are kept in several
// databases: a write under an id that an item of another database holds is
// refused naming it, nothing stored; selectors that name one database hold
// one item; and a host that cannot say whether it holds the id refuses the
// write.
#include <gtest/gtest.h>

#include <string>

#include "host/jixlibTesting.h"
#include "serializerFixture.h"

namespace {

// The test mapping's two databases, the property one under a second
// selector too.
const char kAliasMapping[] =
    "<config><users xml_name_inner='user' xml_name_outer='users'>"
    "<selectors xml_name='kind'><a kym_name='Users' xml_value='local'/><b kym_name='++Profiles' xml_value='profile'/>"
    "<c kym_name='Users' xml_value='alias'/></selectors>"
    "<property_map kym_name='Name' kym_type='string' xml_name='name'/>"
    "</users></config>";

class OneItemPerIdTest : public SerializerTest {
 protected:
  void TearDown() override {
    jixhostResetTesting();
    SerializerTest::TearDown();
  }
  static std::string Holders() {
    std::string text;
    for (const char* database : {"Users", "++Profiles"})
      if (exists(database, "k")) text += std::string(database) + ":" + property(database, "k", "Name") + " ";
    return text;
  }
};

TEST_F(OneItemPerIdTest, AWriteUnderAnIdThatAnotherDatabaseHoldsIsRefused) {
  ASSERT_EQ(S_OK, StartProvider());
  const std::string heldByProfile =
      "\nInvalid Request, the id 'k' is held by the <user> of kind 'profile': an id names one item, nothing is "
      "stored!\n\n";
  const std::string heldByLocal =
      "\nInvalid Request, the id 'k' is held by the <user> of kind 'local': an id names one item, nothing is "
      "stored!\n\n";
  const std::string unknown =
      "\nThe configuration database cannot say whether an item holds the id 'k': nothing is stored.\n\n";
  struct Row {
    const char* what;
    const char* storedIn;
    const char* url;
    const char* kind;
    bool hostFails;
    int32_t status;
    std::string message;  // of a refusal
    std::string after;
  } rows[] = {
      {"an add beside a blob item", "++Profiles", "/users/?mode=add", "local", false, 402, heldByProfile,
       "++Profiles:old "},
      {"an add beside a property item", "Users", "/users/?mode=add", "profile", false, 402, heldByLocal, "Users:old "},
      {"a rename onto a blob item's id", "++Profiles", "/users/mode=replace&child=[@id='j']", "local", false, 402,
       heldByProfile, "++Profiles:old "},
      {"a replacement of the item moves it", "++Profiles", "/users/mode=replace&child=[@id='k']", "local", false, 200,
       "", "Users:new "},
      {"a host that cannot say", "++Profiles", "/users/?mode=add", "local", true, 500, unknown, "++Profiles:old "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* database : {"Users", "++Profiles"}) jixlib_kymDelete(database, "k", nullptr, nullptr);
    put(row.storedIn, "k", "Name", "old");
    if (row.hostFails) jixhostFailCall(jixhostCall::kymExists);
    const jixhostOutcome outcome =
        host.Put(row.url, std::string("<user id='k' kind='") + row.kind + "' name='new'/>");
    jixhostResetTesting();
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status) << outcome.message;
    if (row.status != 200) {
      EXPECT_EQ(row.message, outcome.message);
    }
    EXPECT_EQ(row.after, Holders());
    EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName));
    EXPECT_FALSE(exists("++Profiles", radKymSerializer::ScratchItemName));
  }
}

// A selector that names the item's own database writes that item.
TEST_F(OneItemPerIdTest, ASelectorOfTheSameDatabaseWritesItsItem) {
  ASSERT_EQ(S_OK, StartProvider(kAliasMapping));
  put("Users", "k", "Name", "old");
  const jixhostOutcome outcome = host.Put("/users/?mode=add", "<user id='k' kind='alias' name='new'/>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status) << outcome.message;
  EXPECT_EQ("Users:new ", Holders());
}

}  // namespace
