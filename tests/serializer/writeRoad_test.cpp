// The write road of the configuration-database serializer, driven through
// the resource server: the update URL grammar, item writes with their typed
// values, replace and delete, host refusals, and a restarted provider.
#include <gtest/gtest.h>

#include <string>

#include "host/jixlibTesting.h"
#include "serializerFixture.h"

namespace {

// Resets the host testing state after the fixture's SetUp and again before its TearDown. A call
// failure armed by jixhostFailCall, or a call count, in one test then cannot reach the next.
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

// After two full stop-and-start rounds, the item read and the list read must match the first
// start's answers text for text. selectorMap must still hold 2 entries, so no restart adds to it.
TEST_F(WriteRoadTest, RestartedProviderAnswersAsTheFirstStart) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  const std::string first = Get("/users/[@id='a']");
  const std::string list = Get("/users/");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(S_OK, host.StopAll());
    // Starts the same provider object again with kTestInit, not a new instance.
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(provider), kTestInit));
    EXPECT_EQ(first, Get("/users/[@id='a']"));
    EXPECT_EQ(list, Get("/users/"));
  }
  // Counts selectorMap entries by walking First and Next until a null node.
  uint32_t selectors = 0;
  for (auto* node = provider->selectorMap.First(); node != nullptr; node = provider->selectorMap.Next(node))
    ++selectors;
  EXPECT_EQ(2u, selectors);
}

// The query below the prefix is read the same whether a "?" or a "/"
// begins it, as the audit records write it.
TEST_F(WriteRoadTest, AQueryAfterAQuestionMarkNamesItsItem) {
  // Each URL asks to replace item a, spelled another way each time. The spellings vary in whether
  // "/" comes before "?", whether child comes before or after mode, and whether the child path is
  // bare or quoted as 'user[@id='a']'.
  ASSERT_EQ(S_OK, StartProvider());
  const char* urls[] = {
      "/users/mode=replace&child=[@id='a']",
      "/users/?mode=replace&child=[@id='a']",
      "/users?mode=replace&child=[@id='a']",
      "/users/?mode=replace&child='user[@id='a']'",
      "/users/?child='user[@id='a']'&mode=replace",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    // Name goes back to alice before each URL, so "ann" can only come from that URL's own write.
    put("Users", "a", "Name", "alice");
    const jixhostOutcome outcome = host.Put(url, "<user id='a' kind='local' name='ann'/>");
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_EQ("ann", property("Users", "a", "Name"));
  }
  // A bare item path after "/users/?" or "/users?", sent with no body, deletes that item.
  for (const char* url : {"/users/?[@id='a']", "/users?[@id='a']"}) {
    SCOPED_TRACE(url);
    put("Users", "a", "Name", "alice");
    EXPECT_EQ(200, host.PutWithoutBody(url).status);
    EXPECT_FALSE(exists("Users", "a"));
  }
}

// A URL and a body that do not agree are the request's own fault: refused
// with 400 and the reason, nothing changed.
TEST_F(WriteRoadTest, UrlAndBodyMustAgree) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  // One well-formed item body, sent where the URL expects no body or another form.
  const std::string item = "<user id='n' kind='local' name='x'/>";
  const std::string put = "According to the URL of this HTTP put, it seems to be ";
  const std::string out = "According to the URL of this HTTP out, it seems to be ";
  const std::string notXml = "Invalid Request, the body is not well-formed XML!";
  const std::string noBody = "however, there is no HTTP body";
  const std::string notWrapped = "however, the HTTP body is not wrapped with outer/inner tag <users><user>";
  struct Row {
    const char* url;
    const char* body;    // null: no body
    std::string reason;  // empty: done, 200; else the start of the 400's reason
  } rows[] = {
      {"/users/", item.c_str(), "No parameters specified in URL, no action is taken"},
      {"/users/?mode=add", nullptr, put + "add_one, " + noBody},
      {"/users/?mode=add", "", put + "add_one, " + noBody},
      {"/users/?mode=add", "<user kind='local'/>", put + "add_one, however, there is no id attribute in tag <user>"},
      {"/users/?mode=add", "<other id='n'/>", put + "add_one, however, the HTTP body is not wrapped with expected tag <user>"},
      {"/users/?mode=delete_all", item.c_str(), put + "delete_all, however, there is HTTP body sent to me"},
      {"/users/[@name='a']", nullptr, "Error getting XPath Predicate value for attribute 'id'"},
      {"/users/[@id='']", nullptr, put + "delete_one, however, there is no id attribute in the URL"},
      {"/users/[@id='a']", item.c_str(), put + "delete_one, however, there is HTTP body sent to me"},
      {"/users/mode=replace&child=[@id='a']", nullptr, put + "replace_one, " + noBody},
      {"/users/mode=replace&child=[@name='a']", item.c_str(), "Error getting XPath Predicate value for attribute 'id'"},
      {"/users/?mode=merge_all", "<users/>", put + "merge_all, " + notWrapped},
      {"/users/?mode=merge_all", "<profiles><user id='n'/></profiles>", put + "merge_all, " + notWrapped},
      {"/users/?mode=merge_nooverwrite", "", put + "merge_nooverwrite, " + noBody},
      {"/users/?mode=bogus", item.c_str(), out + "delete_one, however, XPath 'mode=bogus' is malformed"},
      // A mode that acts on the collection, or on the body's record, is all
      // the URL holds.
      {"/users/?mode=add&mode=delete_all", "<users><user id='n' kind='local'/></users>",
       put + "add_one, however, the URL holds more than the mode: 'mode=add&mode=delete_all'"},
      {"/users/[@id='a']?mode=delete_all", nullptr, put + "delete_all, however, the URL holds more than the mode"},
      {"/users/garbage?mode=delete_all", nullptr, put + "delete_all, however, the URL holds more than the mode"},
      {"/users/[@id='a']?mode=replace_all", "<users><user id='n' kind='local'/></users>",
       put + "replace_all, however, the URL holds more than the mode"},
      {"/users/[@id='a'x']?mode=delete_all", nullptr,
       out + "delete_one, however, XPath '[@id='a'x']?mode=delete_all' is malformed"},
      {"/users/[@id=\"a']", nullptr, out + "delete_one, however, XPath '[@id=\"a']' is malformed"},
      {"/users/?mode=add", "<users><user id='n' kind='local'/></users>", ""},
      // A path that names its item only in part.
      {"/users/[@id='a'x']", nullptr, out + "delete_one, however, XPath '[@id='a'x']' is malformed"},
      {"/users/[@id='n'][@id='a']", nullptr, out + "delete_one, however, XPath '[@id='n'][@id='a']' is malformed"},
      {"/users/[@id='a'", nullptr, out + "delete_one, however, XPath '[@id='a'' is malformed"},
      {"/users/mode=replace&child=[@id='a']x", item.c_str(),
       out + "replace_one, however, XPath '[@id='a']x' is malformed"},
      // No item is stored under an empty id.
      {"/users/?mode=add", "<user id='' kind='local'/>", "Invalid Request, the id is empty: nothing is stored!"},
      {"/users/mode=replace&child=[@id='a']", "<user id='' kind='local'/>",
       "Invalid Request, the id is empty: nothing is stored!"},
      {"/users/?mode=merge_all", "<users><user id='z' kind='local'/><user id='' kind='local'/></users>",
       "the record 2 of the body, <user>, has an empty id: nothing was stored or deleted"},
      {"/users/?mode=replace_all", "<users><user id='z' kind='local'/><user id='' kind='local'/></users>",
       "the record 2 of the body, <user>, has an empty id: nothing was stored or deleted"},
      // U+0175 narrows to "u" by its low byte alone: the name must still not
      // pass for <user>.
      {"/users/?mode=add", "<users><\xC5\xB5ser id='m' kind='local'/></users>",
       put + "add_one, however, the HTTP body is not wrapped with expected tag <user>"},
      {"/users/?mode=add", "not xml <", notXml},
      {"/users/?mode=merge_all", "<users><user id='x'", notXml},
  };
  for (const Row& row : rows) {
    // A null body goes through PutWithoutBody and an empty one through Put with "". The trace
    // shows "(no body)" or "[]" to tell the two add rows apart.
    const std::string body = row.body != nullptr ? row.body : "";
    SCOPED_TRACE(std::string(row.url) + " " + (row.body != nullptr ? "[" + body + "]" : "(no body)"));
    const jixhostOutcome outcome = row.body != nullptr ? host.Put(row.url, body) : host.PutWithoutBody(row.url);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_TRUE(outcome.hasStatus);
    // The status follows the reason alone: an empty reason means 200, any other means 400.
    EXPECT_EQ(row.reason.empty() ? 200 : 400, outcome.status);
    if (!row.reason.empty()) {
      // find must return 0, so the reason must come right after the message's leading newline; the
      // same text quoted later would not pass.
      EXPECT_EQ(0u, outcome.message.find("\n" + row.reason)) << outcome.message;
    }
  }
  // Item a survives every refused delete and replace, and n exists only from the one accepted add.
  // m (the U+0175 tag) and z (the valid first record of the bulk writes refused for an empty
  // second id) were never stored, so a refused bulk write stores none of its records.
  EXPECT_TRUE(exists("Users", "a"));
  EXPECT_TRUE(exists("Users", "n"));
  EXPECT_FALSE(exists("Users", "m"));
  EXPECT_FALSE(exists("Users", "z"));
}

// One add carries typed values: a 4-byte count, a dotted address, a 16-byte hash in mixed case and
// spacing, and an empty secret.
TEST_F(WriteRoadTest, AddWritesTypedValuesOnAFreshItem) {
  ASSERT_EQ(S_OK, StartProvider());
  // Item "n" is a different key from "n&1", so the add lands on a fresh item.
  put("Users", "n", "Note", "left over");
  const jixhostOutcome outcome =
      host.Put("/users/?mode=add", "<user id='n&amp;amp;1' kind='local' name='x&amp;amp;y' count='4000000000' "
                                   "addr='10.1.2.3' hash='0a0B 0c0d 0E0f1011 12131415 16171819' secret=''/>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  // The DOM decodes one level of escapes, ToItemKey the second.
  const char* key = "n&1";
  EXPECT_EQ("x&y", property("Users", key, "Name"));
  // 4000000000 is 0xEE6B2800, stored low byte first as 00 28 6b ee.
  EXPECT_EQ(Bytes({0x00, 0x28, 0x6b, 0xee}), property("Users", key, "Count"));
  // The dotted address is stored as its four bytes in the order written.
  EXPECT_EQ(Bytes({10, 1, 2, 3}), property("Users", key, "Addr"));
  // The hash text is read regardless of case and spaces into exactly 16 bytes.
  EXPECT_EQ(Bytes({0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}),
            property("Users", key, "Hash"));
  // An empty secret text stores no Secret property at all.
  EXPECT_FALSE(exists("Users", key, "Secret"));
  // A finished write leaves no scratch item behind.
  EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName));
  EXPECT_NE(std::string::npos, outcome.audit.find("Add/Modify")) << outcome.audit;

  // Written back through the read road as it was given.
  EXPECT_NE(std::string::npos, Get("/users/[@id='n&amp;1']").find("count=\"4000000000\" hash=\"0a0b0c0d 0e0f1011 12131415 16171819\""));
}

// Properties that no mapping names are shown by no read, so no body can
// carry them: every road that writes an item again keeps them with it, also
// where a replace gives it a new id or another database; what the mapping
// names is as the body says.
TEST_F(WriteRoadTest, WhatNoMappingNamesStaysWithTheItem) {
  // "$" stands for the row's item, "$v" for the id a replace gives it.
  struct Row {
    const char* road;
    const char* url;
    const char* body;
    // The database and item where the written item must be found, in the same "$" spelling as the
    // url and body.
    const char* database;
    const char* item;
  };
  // Seven roads: add over the item, replace in place, replace to a new id, replace into ++Profiles
  // by kind='profile', merge_all, replace_all, and replace_all into ++Profiles.
  const Row rows[] = {
      {"add over it", "/users/?mode=add", "<user id='$' kind='local' name='new'/>", "Users", "$"},
      {"replace", "/users/?mode=replace&child=[@id='$']", "<user id='$' kind='local' name='new'/>", "Users", "$"},
      {"replace with a new id", "/users/?mode=replace&child=[@id='$']", "<user id='$v' kind='local' name='new'/>",
       "Users", "$v"},
      {"replace into another database", "/users/?mode=replace&child=[@id='$']",
       "<user id='$' kind='profile' name='new'/>", "++Profiles", "$"},
      {"merge_all", "/users/?mode=merge_all", "<users><user id='$' kind='local' name='new'/></users>", "Users", "$"},
      {"replace_all", "/users/?mode=replace_all", "<users><user id='$' kind='local' name='new'/></users>", "Users",
       "$"},
      {"replace_all into another database", "/users/?mode=replace_all",
       "<users><user id='$' kind='profile' name='new'/></users>", "++Profiles", "$"},
  };
  ASSERT_EQ(S_OK, StartProvider());
  // Raw bytes beyond ASCII, one of them 0xff, so the kept property shows its bytes pass through
  // untouched.
  const std::string high = Bytes({0xc5, 0x93, 0x01, 0xff});
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.road);
    // Ids u1 to u7, one per row, so no row meets an item left by another.
    const std::string id = "u" + std::to_string(++number);
    // Replaces each "$" with the id, so for id u3, "$v" becomes "u3v". Each search starts again
    // past the inserted id.
    const auto with = [&](const char* text) {
      std::string out(text);
      for (size_t at = out.find('$'); at != std::string::npos; at = out.find('$', at + id.size()))
        out.replace(at, 1, id);
      return out;
    };
    // Seeds three mapped properties (Name, Count, Note) and four that no mapping names. The four
    // are Unmapped-X, "name" (differing from Name only by case), "--Store" with raw bytes, and
    // Empty with an empty value.
    put("Users", id.c_str(), "Name", "old");
    put("Users", id.c_str(), "Count", Bytes({1, 0, 0, 0}));
    put("Users", id.c_str(), "Note", "mapped, filled by no hook");
    put("Users", id.c_str(), "Unmapped-X", "kept");
    put("Users", id.c_str(), "name", "another case");
    put("Users", id.c_str(), "--Store", high);
    put("Users", id.c_str(), "Empty", "");
    const jixhostOutcome outcome = host.Put(with(row.url), with(row.body));
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    const std::string item = with(row.item);
    const char* database = row.database;
    // Name is as the body says. Count and Note are mapped but absent from the body, so they are
    // gone.
    EXPECT_EQ("new", property(database, item.c_str(), "Name"));
    EXPECT_FALSE(exists(database, item.c_str(), "Count"));
    EXPECT_FALSE(exists(database, item.c_str(), "Note"));
    // The four unmapped properties stay: "name" stays apart from Name, and Empty stays even with
    // no bytes.
    EXPECT_EQ("kept", property(database, item.c_str(), "Unmapped-X"));
    EXPECT_EQ("another case", property(database, item.c_str(), "name"));
    EXPECT_EQ(high, property(database, item.c_str(), "--Store"));
    EXPECT_TRUE(exists(database, item.c_str(), "Empty"));
    // The item it replaced is gone.
    if (item != id || std::string(database) != "Users") {
      // Only where the item moved to a new id or into ++Profiles must the seeded Users item be
      // gone. On the other rows it is the item just checked.
      EXPECT_FALSE(exists("Users", id.c_str()));
    }
    EXPECT_FALSE(exists(database, radKymSerializer::ScratchItemName));
  }
}

// A number is read whole or refused with 400, nothing stored: read by its
// start, cut to its type or saturated, it would store another number.
// The selector's value picks the database by the units sent: U+016C is no
// "l" whatever its low byte, so "\u016Cocal" selects no database and
// nothing is stored, on a single write and on a merge alike.
TEST_F(WriteRoadTest, ASelectorIsMatchedByTheUnitsSent) {
  // U+016C is sent as UTF-8 bytes and as a character reference, on add and on merge_all. No row is
  // answered 200, and s is never stored.
  ASSERT_EQ(S_OK, StartProvider());
  const struct {
    const char* url;
    const char* body;
  } rows[] = {
      {"/users/?mode=add", "<user id='s' kind='\xC5\xAC" "ocal' name='x'/>"},
      {"/users/?mode=merge_all", "<users><user id='s' kind='\xC5\xAC" "ocal' name='x'/></users>"},
      {"/users/?mode=add", "<user id='s' kind='&#x16C;ocal' name='x'/>"},
  };
  for (const auto& row : rows) {
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(S_OK, outcome.hr) << row.body;
    // Only a status other than 200 is required, not a particular refusal code.
    EXPECT_NE(200, outcome.status) << row.body;
    EXPECT_FALSE(exists("Users", "s")) << row.body;
  }
  // The selector as the mapping spells it is taken.
  EXPECT_EQ(200, host.Put("/users/?mode=add", "<user id='s' kind='local' name='x'/>").status);
  EXPECT_TRUE(exists("Users", "s"));
}

// A private mapping with the one selector database Users and three typed properties: U16, I32 and
// U32.
TEST_F(WriteRoadTest, NumbersAreReadWholeOrRefused) {
  ASSERT_EQ(S_OK,
            StartProvider("<config><users xml_name_inner='user' xml_name_outer='users'>"
                          "<selectors><s kym_name='Users'/></selectors>"
                          "<property_map kym_name='U16' kym_type='uint16' xml_name='u16'/>"
                          "<property_map kym_name='I32' kym_type='int32' xml_name='i32'/>"
                          "<property_map kym_name='U32' kym_type='uint32' xml_name='u32'/>"
                          "</users></config>"));
  // A marker equal to no row's bytes, which tells refused rows from stored ones.
  const std::string refused = "<refused>";
  struct Row {
    const char* attributes;
    const char* property;
    std::string bytes;
    const char* range;
  } rows[] = {
      {"u16='65535'", "U16", Bytes({0xff, 0xff}), ""},
      {"u16=' +00080'", "U16", Bytes({80, 0}), ""},
      {"u16='70000'", "U16", refused, "from 0 to 65535"},
      {"u16='-1'", "U16", refused, "from 0 to 65535"},
      {"u16='99999999999'", "U16", refused, "from 0 to 65535"},
      {"i32='-5'", "I32", Bytes({0xfb, 0xff, 0xff, 0xff}), ""},
      {"i32='+7'", "I32", Bytes({7, 0, 0, 0}), ""},
      {"i32='-2147483648'", "I32", Bytes({0, 0, 0, 0x80}), ""},
      {"i32='2147483648'", "I32", refused, "from -2147483648 to 2147483647"},
      {"i32='-99999999999'", "I32", refused, "from -2147483648 to 2147483647"},
      {"u32='4294967295'", "U32", Bytes({0xff, 0xff, 0xff, 0xff}), ""},
      {"u32='-0'", "U32", Bytes({0, 0, 0, 0}), ""},
      {"u32=' \t12abc'", "U32", refused, "from 0 to 4294967295"},
      {"u32='abc'", "U32", refused, "from 0 to 4294967295"},
      {"u32='-'", "U32", refused, "from 0 to 4294967295"},
      {"u32='12 '", "U32", refused, "from 0 to 4294967295"},
      {"u32='-1'", "U32", refused, "from 0 to 4294967295"},
      {"u32='4294967296'", "U32", refused, "from 0 to 4294967295"},
      {"u32='-4294967296'", "U32", refused, "from 0 to 4294967295"},
      {"u32='0x10'", "U32", refused, "from 0 to 4294967295"},
  };
  // Each row adds item v over the last. " +00080" shows that a leading space, a plus sign and
  // zeros are taken (80). "12 " with a trailing space, "0x10" and "-1" for an unsigned type are
  // refused. "-0" stores 0, and -5 stores fb ff ff ff, two's complement low byte first.
  for (const Row& row : rows) {
    // Resets the row's property to "kept" so a refused row can show that the old value stayed.
    put("Users", "v", row.property, "kept");
    const jixhostOutcome outcome = host.Put("/users/?mode=add", std::string("<user id='v' ") + row.attributes + "/>");
    ASSERT_EQ(S_OK, outcome.hr);
    if (row.bytes == refused) {
      EXPECT_EQ(400, outcome.status) << row.attributes;
      // The refusal names the type's range, for U16 "from 0 to 65535", and says nothing is stored.
      EXPECT_NE(std::string::npos, outcome.message.find(std::string("is not a whole number ") + row.range +
                                                        ": nothing is stored!"))
          << row.attributes << outcome.message;
      EXPECT_EQ("kept", property("Users", "v", row.property)) << row.attributes;
    } else {
      EXPECT_EQ(200, outcome.status) << row.attributes;
      EXPECT_EQ(row.bytes, property("Users", "v", row.property)) << row.attributes;
    }
  }
}

TEST_F(WriteRoadTest, ReservedAndUnlistableIdsAreRefused) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "old");
  // An id of exactly kMaxItemKeyLength characters; one more character makes it too long.
  const std::string longest(radKymSerializer::kMaxItemKeyLength, 'k');
  struct Row {
    std::string url;
    std::string body;  // empty: no body
    int32_t status;
  } rows[] = {
      {"/users/?mode=add", std::string("<user id='") + radKymSerializer::ScratchItemName + "' kind='local'/>", 403},
      {"/users/?mode=add", "<user id='" + longest + "k' kind='local'/>", 403},
      {"/users/?mode=merge_all", "<users><user id='" + longest + "k' kind='local'/></users>", 403},
      {"/users/mode=replace&child=[@id='a']",
       std::string("<user id='") + radKymSerializer::ScratchItemName + "' kind='local'/>", 403},
      {std::string("/users/mode=replace&child=[@id='") + radKymSerializer::ScratchItemName + "']",
       "<user id='a' kind='local' name='new'/>", 403},
      {std::string("/users/[@id='") + radKymSerializer::ScratchItemName + "']", "", 403},
      {"/users/?mode=add", "<user id='" + longest + "' kind='local'/>", 200},
  };
  // Every row but the last is refused with 403. The refused rows use the scratch name as a body
  // id, as a replace target in the URL, or as a delete target, or use an id one past the longest
  // on add and merge_all. The last row stores the longest id.
  for (const Row& row : rows) {
    // Seeds the scratch item before each row, so each write runs with a leftover scratch item
    // present.
    put("Users", radKymSerializer::ScratchItemName, "Name", "assembling");
    const jixhostOutcome outcome = row.body.empty() ? host.PutWithoutBody(row.url) : host.Put(row.url, row.body);
    ASSERT_EQ(S_OK, outcome.hr) << row.url;
    EXPECT_EQ(row.status, outcome.status) << row.url << " " << row.body.substr(0, 80);
    // Item a keeps "old" even on the row that replaces a with a scratch-named body.
    EXPECT_EQ("old", property("Users", "a", "Name")) << row.url;
    EXPECT_FALSE(exists("Users", (longest + "k").c_str())) << row.url;
  }
  // Only the last row stores an item.
  EXPECT_TRUE(exists("Users", longest.c_str()));
  // The scratch item is never listed nor read, and bulk deletions leave it.
  put("Users", radKymSerializer::ScratchItemName, "Name", "assembling");
  // A listing never shows the scratch item's name.
  EXPECT_EQ(std::string::npos, Get("/users/").find(radKymSerializer::ScratchItemName));
  // Reading the scratch item by id answers only the XML declaration.
  EXPECT_EQ("<?xml version = \"1.0\"?>", Get(std::string("/users/[@id='") + radKymSerializer::ScratchItemName + "']"));
  // delete_all removes a but leaves the scratch item in place.
  EXPECT_EQ(200, host.PutWithoutBody("/users/?mode=delete_all").status);
  EXPECT_TRUE(exists("Users", radKymSerializer::ScratchItemName));
  EXPECT_FALSE(exists("Users", "a"));
}

TEST_F(WriteRoadTest, OverLongValuesAreRefusedBeforeAnythingIsStored) {
  ASSERT_EQ(S_OK, StartProvider());
  // Two hex digits per byte with no spaces, so hex(132) is 264 characters.
  const auto hex = [](size_t bytes) {
    std::string text;
    for (size_t i = 0; i < bytes; ++i) text += "ab";
    return text;
  };
  struct Row {
    std::string attributes;
    int32_t status;
  } rows[] = {
      {"kind='local' name='" + std::string(509, 'n') + "'", 200},
      {"kind='local' name='" + std::string(510, 'n') + "'", 403},
      {"kind='local' secret='" + hex(132) + "'", 200},
      {"kind='local' secret='" + hex(133) + "'", 403},
      {"kind='local' hash='" + hex(16) + "'", 200},
      {"kind='local' hash='" + hex(17) + "'", 403},
      // A blob database shows every byte of a text.
      {"kind='profile' hash='" + hex(16) + "' name='" + std::string(600, 'n') + "'", 200},
      {"kind='profile' secret='" + hex(133) + "'", 403},
      // ... but only what fits the host's blob view of the whole item.
      {"kind='profile' name='" + std::string(65530, 'n') + "'", 403},
  };
  // Name passes at 509 characters and is refused at 510. Secret passes at 132 bytes and hash at
  // 16, and one byte more is refused. For kind='profile' a 600-character name passes, but a
  // 65530-character one is still refused.
  for (const Row& row : rows) {
    // Both databases hold a with Name "old" before each row, so a refusal can be checked on both.
    put("Users", "a", "Name", "old");
    put("++Profiles", "a", "Name", "old");
    const jixhostOutcome outcome =
        host.Put("/users/mode=replace&child=[@id='a']", "<user id='a' " + row.attributes + "/>");
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status) << row.attributes.substr(0, 60);
    if (row.status != 200) {
      EXPECT_EQ("old", property("Users", "a", "Name")) << row.attributes.substr(0, 60);
      EXPECT_EQ("old", property("++Profiles", "a", "Name")) << row.attributes.substr(0, 60);
    }
    // No row, accepted or refused, leaves a scratch item in either database.
    EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName));
    EXPECT_FALSE(exists("++Profiles", radKymSerializer::ScratchItemName));
  }
}

TEST_F(WriteRoadTest, FailedReplaceKeepsTheOldItem) {
  ASSERT_EQ(S_OK, StartProvider());
  struct Row {
    const char* what;
    // count_ in failing means no host call is made to fail.
    jixhostCall failing;  // count_: none
    std::string body;
    int32_t status;
  } rows[] = {
      {"selector missing", jixhostCall::count_, "<user id='b' name='new'/>", 403},
      {"selector unknown", jixhostCall::count_, "<user id='b' kind='remote' name='new'/>", 403},
      {"list value without name", jixhostCall::count_,
       "<user id='b' kind='local' name='new'><checkItems><attribute value='x' type='string'/></checkItems></user>",
       400},
      {"store refused", jixhostCall::kymSetPropertyRaw, "<user id='b' kind='local' name='new'/>", 500},
  };
  // Each failure is tried on a single replace of a and on a merge_all.
  for (const char* url : {"/users/mode=replace&child=[@id='a']", "/users/?mode=merge_all"}) {
    for (const Row& row : rows) {
      jixhostResetTesting();
      put("Users", "a", "Name", "old");
      put("++Profiles", "a", "Name", "old profile");
      // Arms the failure only after the seeding puts, so those puts succeed.
      if (row.failing != jixhostCall::count_) jixhostFailCall(row.failing);
      std::string body = row.body;
      // merge_all replaces the item of the body's own id.
      if (std::string(url).find("merge_all") != std::string::npos) {
        // Six characters, the length of "id='b'", are replaced, so merge_all aims at item a by the
        // body's own id.
        body.replace(body.find("id='b'"), 6, "id='a'");
        body = "<users>" + body + "</users>";
      }
      const jixhostOutcome outcome = host.Put(url, body);
      // Disarms right after the write, so the checks that follow read the store normally.
      jixhostResetTesting();
      ASSERT_EQ(S_OK, outcome.hr) << url << " " << row.what;
      // A missing or unknown kind gives 403, a list value without a name 400, and a refused raw
      // store 500.
      EXPECT_EQ(row.status, outcome.status) << url << " " << row.what;
      EXPECT_EQ("old", property("Users", "a", "Name")) << url << " " << row.what;
      EXPECT_EQ("old profile", property("++Profiles", "a", "Name")) << url << " " << row.what;
      // b is never created, not even on the replace road where a would have moved to b.
      EXPECT_FALSE(exists("Users", "b")) << url << " " << row.what;
      EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName)) << url << " " << row.what;
    }
  }
}

TEST_F(WriteRoadTest, ClientTextInLogLinesCannotForgeALine) {
  ASSERT_EQ(S_OK, StartProvider());
  // Enables Provider error messages and clears earlier ones, so only this test's lines are
  // counted.
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  jixhostLoggingTest::ClearMessages();
  // Line ends reach the log through a read path with "\n" and a delete path with "\r\n". They also
  // arrive through a merge_nooverwrite naming, by &#10;, an id that holds a newline.
  host.Get("/users/[@name='x\nforged']");
  host.PutWithoutBody("/users/[@name='y\r\nforged']");
  put("Users", "k\n1", "Name", "x");
  host.Put("/users/?mode=merge_nooverwrite", "<users><user id='k&#10;1' kind='local'/></users>");
  size_t seen = 0;
  // Only messages carrying the client's text count: "forged", or the id whose newline is logged as
  // a backslash and an n. In each, every character but the last must be free of CR and LF.
  for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
    if (message.text.find("forged") == std::string::npos && message.text.find("k\\n1") == std::string::npos) continue;
    ++seen;
    // Only the line end that the message itself carries.
    EXPECT_EQ(std::string::npos, message.text.substr(0, message.text.size() - 1).find_first_of("\r\n"))
        << message.text;
  }
  // At least three such messages must appear, so the check above is not passed vacuously.
  EXPECT_LE(3u, seen);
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
  // A missing kind gives 403 "Attribute is Missing" and an unknown kind 403 "Database not
  // initialized". Both answers still carry the Add/Modify audit record, and n is never stored.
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
  // a is in both databases, so the replace is checked to clear both.
  put("++Profiles", "a", "Name", "pa");

  // The replace moves a to id b: a leaves Users and ++Profiles, and b gets only the body's Name.
  jixhostOutcome outcome = host.Put("/users/mode=replace&child=[@id='a']", "<user id='b' kind='local' name='bob'/>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_FALSE(exists("Users", "a"));
  EXPECT_FALSE(exists("++Profiles", "a"));
  EXPECT_EQ("bob", property("Users", "b", "Name"));
  // Only what the new element carries.
  EXPECT_FALSE(exists("Users", "b", "Count"));

  // Deleting b by path with no body answers 200 and writes a Delete audit record.
  outcome = host.PutWithoutBody("/users/[@id='b']");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_FALSE(exists("Users", "b"));
  EXPECT_NE(std::string::npos, outcome.audit.find("Delete")) << outcome.audit;

  // An id found nowhere is still deleted everywhere and answered 200.
  const uint32_t before = jixhostCallCount(jixhostCall::kymDelete);
  // No database holds "none", yet kymDelete is counted twice more and the answer is 200.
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
       400},
      {"list too large", jixhostCall::count_,
       "<user id='a' kind='local' name='new'><checkItems><attribute name='User-Name' type='string' value='" +
           std::string(65530, 'x') + "'/></checkItems></user>",
       400},
  };
  // An add over existing a meets four failures. The host refuses the raw store or the rename
  // (500), or a list value has no name or runs to 65530 characters (400). Each must leave a's old
  // Name and no scratch item.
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

TEST_F(WriteRoadTest, ListValuesAreStoredByOrderAsSentAmongEquals) {
  // A mapping with only two list properties, both child elements (is_attribute='false'), and no
  // kind to select by.
  ASSERT_EQ(S_OK, StartProvider("<config><users xml_name_inner='user' xml_name_outer='users'>"
                                "<selectors><s kym_name='Users'/></selectors>"
                                "<property_map kym_name='check_list' kym_type='check_list' xml_name='checkItems' "
                                "is_attribute='false'/>"
                                "<property_map kym_name='reply_list' kym_type='reply_list' xml_name='replyItems' "
                                "is_attribute='false'/>"
                                "</users></config>"));
  std::string values;
  const char* const texts[] = {"a", "b", "c", "d", "e"};
  // A missing order counts as 0, and " +1" is read as 1.
  const char* const orders[] = {"", "", " order='2'", " order=' +1'", " order='0'"};
  for (int i = 0; i < 5; ++i)
    values += std::string("<attribute name='Reply-Message' type='string' value='") + texts[i] + "'" + orders[i] + "/>";
  const jixhostOutcome outcome =
      host.Put("/users/?mode=add", "<user id='u'><replyItems>" + values + "</replyItems></user>");
  ASSERT_EQ(S_OK, outcome.hr);
  ASSERT_EQ(200, outcome.status);
  // Orders 0 (a, b, e: as sent), 1 (d), 2 (c).
  const std::string stored = property("Users", "u", "Reply-Message");
  std::string shown;
  // Collects the letters a to e in the order they lie in the stored bytes.
  for (size_t at = 0; (at = stored.find_first_of("abcde", at)) != std::string::npos; ++at) shown += stored[at];
  EXPECT_EQ("abedc", shown);

  // Values sent without an order read back in the order sent, and a read
  // written back keeps it, for an attribute of one value too.
  const struct {
    const char* attribute;
    const char* type;
    std::vector<const char*> values;
  } sent[] = {
      {"Session-Timeout", "int4", {"5", "6"}},
      {"Session-Timeout", "int4", {"6", "5", "7"}},
      {"Reply-Message", "string", {"z", "y", "x", "w"}},
  };
  // Two int4 lists, one out of numeric order, and four strings in reverse order. expected holds
  // their value="..." texts in the order sent.
  for (const auto& row : sent) {
    std::string items;
    std::string expected;
    for (const char* value : row.values) {
      items += std::string("<attribute name='") + row.attribute + "' type='" + row.type + "' value='" + value + "'/>";
      expected += std::string("value=\"") + value + "\"";
    }
    // Deletes v before each list, without checking the status, so each add starts with no item.
    host.Put("/users/?mode=delete&child=[@id='v']", "");
    ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='v'><replyItems>" + items + "</replyItems></user>").status);
    // On the second pass the read is of the item written back by the first, so order must survive
    // a write-back twice.
    for (int pass = 0; pass < 2; ++pass) {
      const std::string read = Get("/users/[@id='v']");
      std::string values;
      // at + 7 skips the seven characters of value=" to reach the closing quote; each match is
      // appended through that quote.
      for (size_t at = 0; (at = read.find("value=\"", at)) != std::string::npos; at = read.find('"', at + 7) + 1)
        values += read.substr(at, read.find('"', at + 7) + 1 - at);
      EXPECT_EQ(expected, values) << items << " pass " << pass;
      // Written back as read.
      ASSERT_EQ(200, host.Put("/users/?mode=replace&child=[@id='v']", read).status) << read;
    }
  }

  // An order that is not wholly a number refuses the item: nothing stored.
  for (const char* order : {" order=' 1x'", " order='-3'", " order=''"}) {
    // " 1x", "-3" and an empty order are each refused with 400 and w is not stored, though " +1"
    // above was taken.
    const jixhostOutcome refused = host.Put(
        "/users/?mode=add",
        std::string("<user id='w'><replyItems><attribute name='Reply-Message' type='string' value='a'") + order +
            "/></replyItems></user>");
    EXPECT_EQ(400, refused.status) << order;
    EXPECT_NE(std::string::npos, refused.message.find("The unsigned long integer attribute 'order' cannot be read"))
        << refused.message;
    EXPECT_FALSE(exists("Users", "w")) << order;
  }
}

// A checkItems list with one User-Name value is stored as a property named User-Name and read back
// as value="bob".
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

TEST_F(WriteRoadTest, ListValuesThatCannotBeStoredAreRefusedWithTheirAttributeAndValue) {
  ASSERT_EQ(S_OK, StartProvider("<config><users xml_name_inner='user' xml_name_outer='users'>"
                                "<selectors><s kym_name='Users'/></selectors>"
                                "<property_map kym_name='Name' kym_type='string' xml_name='name'/>"
                                "<property_map kym_name='check_list' kym_type='check_list' xml_name='checkItems' "
                                "is_attribute='false'/>"
                                "<property_map kym_name='reply_list' kym_type='reply_list' xml_name='replyItems' "
                                "is_attribute='false'/>"
                                "</users></config>"));
  // A value accepted on its own, placed around a bad one to show that the bad one refuses the
  // whole item.
  const std::string good = "<attribute name='Reply-Message' type='string' value='hello'/>";
  struct Row {
    std::string replyItems;
    int32_t status;
    std::string message;  // for a refusal
  } rows[] = {
      {"<attribute name='No-Such-Attribute' type='string' value='x'/>", 403,
       "Invalid Request, the dictionary has no attribute 'No-Such-Attribute' (value 'x')!"},
      {"<attribute name='Session-Timeout' type='int4' value='abc'/>", 403,
       "Invalid Request, the value 'abc' of attribute 'Session-Timeout' is not a valid 'int4'!"},
      {"<attribute name='Session-Timeout' type='int4' value='99999999999'/>", 403,
       "Invalid Request, the value '99999999999' of attribute 'Session-Timeout' is not a valid 'int4'!"},
      {"<attribute name='Session-Timeout' type='string' value='60'/>", 403,
       "Invalid Request, the value '60' of attribute 'Session-Timeout' was sent as another type than its 'int4'!"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='3'/>", 403,
       "Invalid Request, the value '3' of attribute 'Service-Type' is not a valid 'int4'!"},
      // The refused value is refused wherever it stands among good ones.
      {good + "<attribute name='Session-Timeout' type='int4' value='6x'/>" + good, 403,
       "Invalid Request, the value '6x' of attribute 'Session-Timeout' is not a valid 'int4'!"},
      // The client's text cannot start a line of the answer, and a long
      // one is repeated by its start only.
      {"<attribute name='Session-Timeout' type='int4' value='1&#10;forged'/>", 403,
       "Invalid Request, the value '1\\nforged' of attribute 'Session-Timeout' is not a valid 'int4'!"},
      {"<attribute name='Session-Timeout' type='int4' value='" + std::string(70, 'x') + "'/>", 403,
       "Invalid Request, the value '" + std::string(64, 'x') +
           "...' of attribute 'Session-Timeout' is not a valid 'int4'!"},
      // The client's own characters come back as they were sent.
      {"<attribute name='Sess\xC3\xAFon' type='int4' value='\xC3\xA9t\xC3\xA9'/>", 403,
       "Invalid Request, the dictionary has no attribute 'Sess\xC3\xAFon' (value '\xC3\xA9t\xC3\xA9')!"},
      // A name, a named value and a number are read by their 16-bit units:
      // U+0153 is no "S", U+0146 no "F", and a number is all of its text.
      {"<attribute name='\xC5\x93" "ession-Timeout' type='int4' value='60'/>", 403,
       "Invalid Request, the dictionary has no attribute '\xC5\x93" "ession-Timeout' (value '60')!"},
      {"<attribute name='&#x153;ession-Timeout' type='int4' value='60'/>", 403,
       "Invalid Request, the dictionary has no attribute '\xC5\x93" "ession-Timeout' (value '60')!"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='\xC5\x86" "ramed-User' value='2'/>", 403,
       "Invalid Request, the dictionary has no value '\xC5\x86" "ramed-User' of attribute 'Service-Type' (value '2')!"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='2 junk'/>", 403,
       "Invalid Request, the value '2 junk' of attribute 'Service-Type' is not a valid 'int4'!"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='0002x'/>", 403,
       "Invalid Request, the value '0002x' of attribute 'Service-Type' is not a valid 'int4'!"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='&#9;2zz'/>", 403,
       "Invalid Request, the value '\\t2zz' of attribute 'Service-Type' is not a valid 'int4'!"},
      {"<attribute name='Session-Timeout' type='int4' value='60'/>" + good, 200, ""},
      {"<attribute name='Session-Timeout' type='int4' value=''/>", 200, ""},
  };
  for (const Row& row : rows) {
    // Deletes a and writes back only Name "old", so an accepted row's Session-Timeout cannot reach
    // the next row.
    jixlib_kymDelete("Users", "a", nullptr, nullptr);
    put("Users", "a", "Name", "old");
    const jixhostOutcome outcome = host.Put("/users/mode=replace&child=[@id='a']",
                                            "<user id='a' name='new'><replyItems>" + row.replyItems +
                                                "</replyItems></user>");
    ASSERT_EQ(S_OK, outcome.hr) << row.replyItems;
    EXPECT_EQ(row.status, outcome.status) << row.replyItems;
    EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName)) << row.replyItems;
    if (row.status == 200) {
      EXPECT_EQ("new", property("Users", "a", "Name")) << row.replyItems;
      // This holds also for an empty int4 value, which is taken.
      EXPECT_TRUE(exists("Users", "a", "Session-Timeout")) << row.replyItems;
      continue;
    }
    // Refusals are compared whole: a newline, the message, then two newlines.
    EXPECT_EQ("\n" + row.message + "\n\n", outcome.message) << row.replyItems;
    // The item is exactly as it was.
    EXPECT_EQ("old", property("Users", "a", "Name")) << row.replyItems;
    // Neither the bad value nor the good ones beside it are stored.
    EXPECT_FALSE(exists("Users", "a", "Session-Timeout")) << row.replyItems;
    EXPECT_FALSE(exists("Users", "a", "Reply-Message")) << row.replyItems;
  }
}

TEST_F(WriteRoadTest, HexGivenSecretsMustBeTheWholeStoredForm) {
  ASSERT_EQ(S_OK, StartProvider());
  const auto hex = [](size_t bytes) {
    std::string text;
    // A space goes before every fourth byte after the first, so hex(5) is "abababab ab".
    for (size_t i = 0; i < bytes; ++i) text += (i % 4 == 0 && i != 0) ? " ab" : "ab";
    return text;
  };
  // Both refusals are compared as whole messages, with the newline before and the two after.
  const std::string kSecret =
      "\nInvalid Request, a scrambled secret must be given as the hex form of its 132 bytes!\n\n";
  const std::string kHash = "\nInvalid Request, a hash must be given as the hex form of its 16 bytes!\n\n";
  struct Row {
    std::string attributes;
    int32_t status;
    std::string message;
  } rows[] = {
      {"kind='local' secret='01'", 403, kSecret},
      {"kind='local' secret='ed5e 8df2'", 403, kSecret},
      {"kind='local' secret='" + hex(131) + "'", 403, kSecret},
      {"kind='local' secret='" + hex(133) + "'", 403, kSecret},
      {"kind='local' hash='aa'", 403, kHash},
      {"kind='local' hash='" + hex(15) + "'", 403, kHash},
      {"kind='local' hash='" + hex(17) + "'", 403, kHash},
      {"kind='profile' secret='00'", 403, kSecret},
      {"kind='profile' hash='" + hex(17) + "'", 403, kHash},
      {"kind='local' secret='" + hex(132) + "' hash='" + hex(16) + "'", 200, ""},
      {"kind='profile' secret='" + hex(132) + "' hash='" + hex(16) + "'", 200, ""},
      // An empty text stores nothing and refuses nothing.
      {"kind='local' secret='' hash=''", 200, ""},
  };
  for (const Row& row : rows) {
    // Both databases get a with Secret "old secret", so a refusal can be shown to leave both
    // untouched whichever kind the row names.
    for (const char* database : {"Users", "++Profiles"}) {
      jixlib_kymDelete(database, "a", nullptr, nullptr);
      put(database, "a", "Secret", "old secret");
    }
    const jixhostOutcome outcome =
        host.Put("/users/mode=replace&child=[@id='a']", "<user id='a' " + row.attributes + "/>");
    ASSERT_EQ(S_OK, outcome.hr) << row.attributes;
    EXPECT_EQ(row.status, outcome.status) << row.attributes;
    // Accepted rows are not checked further here.
    if (row.status == 200) continue;
    EXPECT_EQ(row.message, outcome.message) << row.attributes;
    EXPECT_EQ("old secret", property("Users", "a", "Secret")) << row.attributes;
    EXPECT_EQ("old secret", property("++Profiles", "a", "Secret")) << row.attributes;
  }
}

TEST_F(WriteRoadTest, HostFailuresAreAnsweredWithTheirCause) {
  ASSERT_EQ(S_OK, StartProvider());
  struct Row {
    const char* what;
    jixhostCall failing;
    const char* url;
    const char* body;
    int32_t status;
    std::string message;
  } rows[] = {
      {"scratch not cleared", jixhostCall::kymDelete, "/users/?mode=add", "<user id='a' kind='local' name='new'/>",
       500, "The configuration database refused to discard an earlier unfinished write: nothing is stored."},
      {"scratch not added", jixhostCall::kymAdd, "/users/?mode=add", "<user id='a' kind='local' name='new'/>",
       500, "The configuration database refused to start the new item: nothing is stored."},
  };
  // A refused kymDelete is answered as a refusal to discard an earlier unfinished write, and a
  // refused kymAdd as a refusal to start the new item. Each gives 500 with exactly that message,
  // leaves Name "old", and leaves no scratch item.
  for (const Row& row : rows) {
    jixhostResetTesting();
    // Clears a and seeds it with only Name "old" before the failure is armed.
    jixlib_kymDelete("Users", "a", nullptr, nullptr);
    put("Users", "a", "Name", "old");
    jixhostFailCall(row.failing);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    jixhostResetTesting();
    ASSERT_EQ(S_OK, outcome.hr) << row.what;
    EXPECT_EQ(row.status, outcome.status) << row.what;
    EXPECT_EQ("\n" + row.message + "\n\n", outcome.message) << row.what;
    EXPECT_EQ("old", property("Users", "a", "Name")) << row.what;
    EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName)) << row.what;
  }
}

// A provider whose deletion hook fails.
class FailingDeleteProvider : public TestKymProvider {
 public:
  // Throws zepRunTimeException from OnItemDeleted for every key, so any delete that reaches the
  // hook fails there.
  int32_t OnItemDeleted(const char* /*key*/) override {
    ZEP_THROW(zepRunTimeException, "the deletion hook failed");
  }
};

TEST_F(WriteRoadTest, AFailedDeletionIsAnsweredWithItsCause) {
  // Sets the server's configuration from kTestMapping and starts FailingDeleteProvider in place of
  // the fixture's StartProvider.
  host.Server()->SetConfigurationTree(StartedHostParse(kTestMapping));
  weltPtr<weltObject<FailingDeleteProvider>> failing;
  zepCreateInstance(&failing);
  ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(failing), kTestInit));
  put("Users", "a", "Name", "old");
  const jixhostOutcome outcome = host.PutWithoutBody("/users/[@id='a']");
  ASSERT_EQ(S_OK, outcome.hr);
  // The hook's exception becomes a 500 whose message is its text, after a newline and before two
  // newlines.
  EXPECT_EQ(500, outcome.status);
  EXPECT_EQ("\nthe deletion hook failed\n\n", outcome.message);
  // Clears the exceptions the runtime recorded as handled, then stops the provider this test
  // started itself.
  zepRuntimeTest_ClearHandledExceptions();
  host.StopAll();
}

TEST_F(WriteRoadTest, AnItemTooLargeToBeReadBackWholeIsRefusedNamingIt) {
  ASSERT_EQ(S_OK, StartProvider());
  // Values of two attributes: each list fits its area, both together do
  // not fit the item's blob view.
  const auto lists = [](int count) {
    std::string values;
    // Each count gives pairs of 200-character values: lists(140) sends 280 values, lists(180)
    // sends 360.
    for (int i = 0; i < count; ++i)
      for (const char* name : {"User-Name", "Callback-Number"})
        values += std::string("<attribute name='") + name + "' type='string' value='" + std::string(200, 'v') + "'/>";
    return "<checkItems>" + values + "</checkItems>";
  };
  const std::string refusal = "Invalid Request, the item 'a' is too large to be read back whole: nothing is stored!";
  struct Row {
    const char* name;
    std::string item;
    int32_t status;
    std::string message;
  } rows[] = {
      {"lists within the blob view", "<user id='a' kind='local'>" + lists(140) + "</user>", 200, ""},
      {"lists beyond the blob view", "<user id='a' kind='local'>" + lists(180) + "</user>", 403, refusal},
      {"a blob item beyond its blob view", "<user id='a' kind='profile' name='" + std::string(65530, 'n') + "'/>",
       403, refusal},
  };
  // Each row replaces a. A refusal must name item 'a' and leave both databases' old Name, no
  // User-Name and no scratch item.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears a in both databases, then seeds Name "old" in each.
    jixlib_kymDelete("Users", "a", nullptr, nullptr);
    jixlib_kymDelete("++Profiles", "a", nullptr, nullptr);
    put("Users", "a", "Name", "old");
    put("++Profiles", "a", "Name", "old");
    const jixhostOutcome outcome = host.Put("/users/mode=replace&child=[@id='a']", row.item);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status);
    if (row.status == 200) {
      // Accepted lists read back with checkItems followed by CR LF and the first attribute.
      EXPECT_NE(std::string::npos, Get("/users/[@id='a']").find("<checkItems>\r\n<attribute")) << row.name;
      continue;
    }
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
    EXPECT_EQ("old", property("Users", "a", "Name"));
    EXPECT_EQ("old", property("++Profiles", "a", "Name"));
    EXPECT_FALSE(exists("Users", "a", "User-Name"));
    EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName));
    EXPECT_FALSE(exists("++Profiles", radKymSerializer::ScratchItemName));
  }
}

}  // namespace
