// The collection-wide updates of the configuration-database serializer
// (merges, replace_all, delete_all with certificate files) and its update
// context.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "host/hostState.h"
#include "host/jixlibTesting.h"
#include "serializerFixture.h"
#include "testSupport/scratchFolder.h"
#include "testSupport/testStoredItem.h"
#include "zep/resource.h"

namespace {

// Each test runs between two resets of the host's test hooks. The first comes after the base
// set-up, and the second comes before the base tear-down. Call counts, injected failures and
// notifications left by one test therefore never reach the next, and the base tear-down never runs
// with a failure still armed.
class BulkTest : public SerializerTest {
 protected:
  void SetUp() override {
    SerializerTest::SetUp();
    jixhostResetTesting();
  }
  void TearDown() override {
    jixhostResetTesting();
    SerializerTest::TearDown();
  }

  // Far more users than one 4096-byte chunk of keys holds.
  void PutManyUsers() {
    // Each key is 26 characters: a 22-character prefix and four digits. So 400 keys hold about
    // 10400 bytes of key text, which is more than two 4096-byte chunks, and a listing must ask for
    // several chunks. The buffer of 32 holds the 26 characters and the NUL.
    for (int i = 0; i < 400; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "item-with-a-long-name-%04d", i);
      put("Users", key, "Name", "x");
    }
  }

  // Three Users items and one ++Profiles item. A replace_all or delete_all over this seed shows
  // whether both databases of the collection are reached.
  void Seed() {
    put("Users", "a", "Name", "alice");
    put("Users", "b", "Name", "bob");
    put("Users", "c", "Name", "carol");
    put("++Profiles", "p", "Name", "pp");
  }

  // Wraps an XML text in a collection document marked text/xml and hands it out as IUnknown. This
  // is the body form that UpdateResource and the update context's GetProvider take in the tests
  // below.
  static weltPtr<IUnknown> Body(const std::string& xml) {
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->contentType = "text/xml";
    // The whole string, without its NUL, is appended as the body; the length is narrowed to 32
    // bits.
    document->AppendBody(xml.data(), static_cast<uint32_t>(xml.size()));
    weltPtr<IUnknown> body;
    // The cast picks the IZepMediaContent interface of the document as the one the caller receives
    // through IUnknown.
    body = static_cast<IZepMediaContent*>(document);
    return body;
  }

};

// The body names only a and b. So c in Users and p in ++Profiles are deleted, while a and b take
// the body's names.
TEST_F(BulkTest, ReplaceAllDeletesWhatTheBodyOmitsWithoutRecords) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  const jixhostOutcome outcome = host.Put(
      "/users/?mode=replace_all",
      "<users><user id='a' kind='local' name='A'/><user id='b' kind='local' name='B'/></users>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ("A", property("Users", "a", "Name"));
  EXPECT_EQ("B", property("Users", "b", "Name"));
  // The deletions show only in the store, not in the audit checked below.
  EXPECT_FALSE(exists("Users", "c"));
  EXPECT_FALSE(exists("++Profiles", "p"));
  // The deletions leave no record of their own.
  EXPECT_EQ(
      "<writeEvent object='users/'>PUT users/?child=&apos;user[@id=&apos;a&apos;]&apos;</writeEvent>\n"
      "<comment><op>Add/Modify</op> <type>users user</type> <id>a</id></comment>\n"
      "<writeEvent object='users/'>PUT users/?child=&apos;user[@id=&apos;b&apos;]&apos;</writeEvent>\n"
      "<comment><op>Add/Modify</op> <type>users user</type> <id>b</id></comment>\n"
      "<comment><result>200 OK</result></comment>\n",
      outcome.audit);
}

// A stray text node between two records makes the request a 400 before any write. The record n
// that precedes the text is not stored either, and no seeded item is deleted.
TEST_F(BulkTest, ReplaceAllRefusesATextNodeAndDeletesNothing) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  const jixhostOutcome outcome =
      host.Put("/users/?mode=replace_all",
               "<users><user id='n' kind='local' name='N'/>text<user id='m' kind='local' name='M'/></users>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(400, outcome.status);
  for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(exists("Users", key)) << key;
  EXPECT_TRUE(exists("++Profiles", "p"));
  EXPECT_FALSE(exists("Users", "n"));
  EXPECT_FALSE(exists("Users", "m"));
  EXPECT_NE(std::string::npos, outcome.message.find("Invalid Request, the text 'text' in <users> is unknown: nothing is stored!"))
      << outcome.message;
}

// Every item of both databases with every property's name and bytes.
std::string StoredCollection() {
  std::string all;
  for (const char* database : {"Users", "++Profiles"}) {
    radKymSerializer::KeySet keys;
    EXPECT_TRUE(radKymSerializer::EnumerateKeys(database, keys));
    for (auto* node = keys.First(); node != nullptr; node = keys.Next(node)) {
      const std::string& key = zepSetNode<std::string>::GetKey(*node);
      all += std::string(database) + " [" + key + "]" + testSupport::StoredItemText(database, key);
    }
  }
  return all;
}

// The provider's own whole-collection updates that fail, late or before
// anything: every stored byte is as it was, what no mapping shows included,
// and the answer says which.
TEST_F(BulkTest, AFailedUpdateOfTheWholeCollectionLeavesEveryStoredByte) {
  // One case of a whole-collection update that must fail, with the status and the piece of message
  // it must answer.
  struct Row {
    const char* name;
    const char* url;
    std::string body;
    int32_t status;
    const char* message;
  };
  const std::string putBack = "the collection was put back as it was, nothing was changed";
  const std::string refusedLast = "replace_all into /users/ failed at the writes (the record "
                                  "'abcdefghijklmnopqrstuvwxyz' was refused): " + putBack;
  // The first two rows fail at the writes with 403, after some records may already be written, so
  // they exercise the put-back. The others are refused with 400 while the body is still being
  // checked. In the last row the first id, written as x&amp;amp;y, reads as x&amp;y after XML
  // parsing and as x&y after the serializer's second unescape, so it collides with the second
  // record's x&y.
  const Row rows[] = {
      {"replace_all refused at its last record", "/users/?mode=replace_all",
       "<users><user id='n' kind='local' name='N'/><user id='a' kind='local' name='A'/>"
       "<user id='abcdefghijklmnopqrstuvwxyz' kind='local'/></users>",
       403, refusedLast.c_str()},
      {"replace_all refused at two records", "/users/?mode=replace_all",
       "<users><user id='n' kind='nowhere'/><user id='a' kind='local' name='A'/><user id='m' kind='nowhere'/></users>",
       403, "failed at the writes (the records 'n' and 'm' were refused)"},
      {"replace_all with a text node", "/users/?mode=replace_all",
       "<users><user id='n' kind='local' name='N'/>text<user id='m' kind='local'/></users>", 400,
       "Invalid Request, the text 'text' in <users> is unknown: nothing is stored!"},
      {"replace_all with an id in capitals", "/users/?mode=replace_all",
       "<users><user id='n' kind='local'/><user ID='m' kind='local'/></users>", 400,
       "Invalid Request, the attribute 'ID' of <user> is unknown: nothing is stored!"},
      {"replace_all with a record without an id", "/users/?mode=replace_all",
       "<users><user id='n' kind='local'/><user kind='local'/></users>", 400,
       "the record 2 of the body, <user>, has no id: nothing was stored or deleted"},
      {"merge_all with a record without an id", "/users/?mode=merge_all",
       "<users><user id='n' kind='local'/><user kind='local'/></users>", 400,
       "the record 2 of the body, <user>, has no id: nothing was stored or deleted"},
      {"merge_nooverwrite with a record without an id", "/users/?mode=merge_nooverwrite",
       "<users><user name='x'/></users>", 400,
       "the record 1 of the body, <user>, has no id: nothing was stored or deleted"},
      // A collection holds one item per id: the body cannot say which of the
      // two records it is, whichever database each names.
      {"replace_all with one id in two databases", "/users/?mode=replace_all",
       "<users><user id='a' kind='local' name='A'/><user id='a' kind='profile'/></users>", 400,
       "the record 2 of the body, <user>, repeats the id 'a' of the record 1: nothing was stored or deleted"},
      {"replace_all with one id twice in one database", "/users/?mode=replace_all",
       "<users><user id='n' kind='local'/><user id='a' kind='local'/><user id='a' kind='local'/></users>", 400,
       "the record 3 of the body, <user>, repeats the id 'a' of the record 2: nothing was stored or deleted"},
      {"replace_all with two spellings of one key", "/users/?mode=replace_all",
       "<users><user id='x&amp;amp;y' kind='local'/><user id='x&amp;y' kind='profile'/></users>", 400,
       "the record 2 of the body, <user>, repeats the id 'x&y' of the record 1: nothing was stored or deleted"},
  };
  // Each row starts a provider on an empty store, seeds it, takes a snapshot and sends its body.
  // Afterwards it stops the host and deletes every remaining key of both databases, so the next
  // row starts from an empty store again.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(S_OK, StartProvider());
    Seed();
    // A text with its final NUL, a property no mapping shows, an item
    // without properties.
    put("Users", "a", "Name", std::string("alice\0", 6));
    // A raw property that the mapping does not name; the snapshot must show it unchanged after a
    // put-back.
    put("Users", "a", "Foo-Unknown-Attr", Bytes({1, 0, 0, 0, 1, 0, 4, 0}));
    // An item with no properties at all, which a put-back must still recreate.
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd("Users", "bare", nullptr, nullptr));
    const std::string before = StoredCollection();
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status) << outcome.audit;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
    // One cause, one status: every result that the audit records is the
    // answer's.
    for (size_t at = outcome.audit.find("<result>"); at != std::string::npos;
         at = outcome.audit.find("<result>", at + 1)) {
      EXPECT_EQ(std::to_string(row.status), outcome.audit.substr(at + 8, 3)) << outcome.audit;
    }
    // An equal snapshot shows that the store is byte for byte as it was, whether the request
    // failed before writing or was put back afterwards.
    EXPECT_EQ(before, StoredCollection());
    host.StopAll();
    for (const char* database : {"Users", "++Profiles"}) {
      radKymSerializer::KeySet keys;
      radKymSerializer::EnumerateKeys(database, keys);
      for (auto* node = keys.First(); node != nullptr; node = keys.Next(node))
        jixlib_kymDelete(database, zepSetNode<std::string>::GetKey(*node).c_str(), nullptr, nullptr);
    }
  }
}

// A stored item that the put-back could not store again (as another writer
// of the database may leave one) is found before anything is deleted, with
// every other such item: the collection is refused as it is.
TEST_F(BulkTest, ReplaceAllRefusesACollectionItCouldNotPutBack) {
  // Each unchecked pair is an item and a property name, stored without the host's checks, so the
  // collection holds something that cannot be written back the normal way.
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> unchecked;  // item and property stored past the host's checks
    const char* cause;
  };
  const Row rows[] = {
      {"a property without a name", {{"b", ""}},
       "the item 'b' of Users cannot be put back: its property '' cannot be stored again (status 3)"},
      {"two items, each named", {{"a", ""}, {"c", ""}},
       "the item 'a' of Users cannot be put back: its property '' cannot be stored again (status 3); "
       "the item 'c' of Users cannot be put back: its property '' cannot be stored again (status 3)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(S_OK, StartProvider());
    Seed();
    for (const auto& item : row.unchecked) {
      std::string error;
      // Adds a property with an empty name and the value "odd" to an item that Seed already
      // created.
      ASSERT_TRUE(jixhostStoreUnchecked("Users", item.first, item.second, "odd", &error)) << error;
    }
    const std::string before = StoredCollection();
    // Clears the call counts, so the kymDelete count checked below covers only this request.
    jixhostResetTesting();
    const jixhostOutcome outcome =
        host.Put("/users/?mode=replace_all", "<users><user id='n' kind='local'/><user id='m' kind='nowhere'/></users>");
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(500, outcome.status);
    // When several items cannot be put back, their causes are joined with "; " in key order, as
    // the two-item row expects for a and then c.
    EXPECT_EQ("\nreplace_all into /users/ refused at keeping the collection (" + std::string(row.cause) +
                  "): nothing was changed\n\n",
              outcome.message);
    EXPECT_EQ(before, StoredCollection());
    // Zero deletions proves the refusal came before the replace removed anything.
    EXPECT_EQ(0u, jixhostCallCount(jixhostCall::kymDelete));
    host.StopAll();
    for (const char* key : {"a", "b", "c"}) jixlib_kymDelete("Users", key, nullptr, nullptr);
    jixlib_kymDelete("++Profiles", "p", nullptr, nullptr);
  }
}

// A put-back that meets an item it cannot store goes on with every other
// one, and the answer names each item that is not as it was.
TEST_F(BulkTest, APutBackGoesOnPastAnItemItCannotStore) {
  struct Row {
    const char* name;
    // Failures are injected only once the put-back starts. The copy and the deletion that come
    // before it run normally.
    jixhostCall call;  // fails from the put-back's start on
    int32_t times;
    const char* missed;  // the items that are not back, as the answer names them
  };
  const Row rows[] = {
      {"the first item cannot be added", jixhostCall::kymAdd, 1,
       "the item 'a' of Users is missing: it cannot be stored again (status 7)"},
      {"two items cannot be added", jixhostCall::kymAdd, 2,
       "the item 'a' of Users is missing: it cannot be stored again (status 7); "
       "the item 'b' of Users is missing: it cannot be stored again (status 7)"},
      {"a property cannot be stored", jixhostCall::kymSetPropertyRaw, 1,
       "the item 'a' of Users is not as it was kept: its property 'Name' cannot be stored again (status 7)"},
      {"the written item cannot be deleted", jixhostCall::kymDelete, 1,
       "the item 'n' of Users was not there when the collection was kept: it cannot be deleted (status 7)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(S_OK, StartProvider());
    Seed();
    const std::vector<std::pair<const char*, std::string>> kept = {
        {"Users", "a"}, {"Users", "b"}, {"Users", "c"}, {"++Profiles", "p"}};
    std::map<std::string, std::string> before;
    // The map is keyed by item key alone, which works because no key is repeated across the two
    // databases in this seed.
    for (const auto& [database, key] : kept) before[key] = testSupport::StoredItemText(database, key);
    // Resets the counts so the enumeration count used by the hook below starts from this request.
    jixhostResetTesting();
    // The copy lists both databases, and so does the deletion; the
    // put-back's listing of Users comes next.
    const jixhostCall call = row.call;
    const int32_t times = row.times;
    jixhostBeforeCall(
        jixhostCall::kymEnumerate, [call, times] { jixhostFailCall(call, 0, times); }, 4);
    const jixhostOutcome outcome =
        host.Put("/users/?mode=replace_all", "<users><user id='n' kind='local'/><user id='m' kind='nowhere'/></users>");
    jixhostResetTesting();
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(500, outcome.status);
    // Only the tail of the message, from its "\nreplace_all" line, is compared exactly; any text
    // before it is not checked.
    EXPECT_EQ("\nreplace_all into /users/ failed at the writes (the record 'm' was refused): the collection could "
              "not be put back whole (after putting back, " +
                  std::string(row.missed) + ")\n\n",
              outcome.message.substr(outcome.message.find("\nreplace_all")));
    // Every other item is back as it was, and the written one is gone.
    for (const auto& [database, key] : kept) {
      // Items that the answer names as not put back are not expected to match their earlier text.
      if (std::string(row.missed).find("'" + key + "'") != std::string::npos) continue;
      EXPECT_EQ(before.at(key), testSupport::StoredItemText(database, key)) << key;
    }
    // When the failing call is the deletion of n, n may still be stored, so its absence is checked
    // only in the other rows.
    if (std::string(row.missed).find("'n'") == std::string::npos) {
      EXPECT_FALSE(exists("Users", "n"));
    }
    host.StopAll();
    for (const char* key : {"a", "b", "c", "n"}) jixlib_kymDelete("Users", key, nullptr, nullptr);
    jixlib_kymDelete("++Profiles", "p", nullptr, nullptr);
  }
}

// The stored key is x&y. The body's x&amp;amp;y reads as x&amp;y after XML parsing and as x&y
// after the second unescape, so the replace rewrites that same item.
TEST_F(BulkTest, ReplaceAllRewritesAnItemWhoseIdNarrowsDifferently) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "x&y", "Name", "old");
  const jixhostOutcome outcome =
      host.Put("/users/?mode=replace_all", "<users><user id='x&amp;amp;y' kind='local' name='new'/></users>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ("new", property("Users", "x&y", "Name"));
}

// The write event of each record names its id as the body spells it, in
// UTF-8, and as the item change beside it does: never cut to low bytes.
TEST_F(BulkTest, WriteEventsNameNonAsciiIdsWhole) {
  ASSERT_EQ(S_OK, StartProvider());
  struct Row {
    const char* mode;
    // merge_nooverwrite records its writes as PUTs with mode=replace; the &amp; appears because
    // the audit is XML.
    const char* query;  // the PUT record's query before the id
  };
  const Row rows[] = {
      {"replace_all", "child="},
      {"merge_nooverwrite", "mode=replace&amp;child="},
  };
  // "café-中" and a character beyond the 16-bit range.
  const std::string ids[] = {"caf\xc3\xa9-\xe4\xb8\xad", "smile-\xf0\x9f\x98\x80"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    std::string body = "<users>";
    std::string expected;
    // For each id, the body gains one record and the expected audit gains its write event and
    // Add/Modify comment, with the id bytes copied unchanged.
    for (const std::string& id : ids) {
      body += "<user id='" + id + "' kind='local' name='N'/>";
      expected += std::string("<writeEvent object='users/'>PUT users/?") + row.query + "&apos;user[@id=&apos;" + id +
                  "&apos;]&apos;</writeEvent>\n<comment><op>Add/Modify</op> <type>users user</type> <id>" + id +
                  "</id></comment>\n";
    }
    expected += "<comment><result>200 OK</result></comment>\n";
    const jixhostOutcome outcome = host.Put(std::string("/users/?mode=") + row.mode, body + "</users>");
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_EQ(expected, outcome.audit);
    // Each id is deleted after its check, so the next mode adds them afresh. Under
    // merge_nooverwrite an existing item would be kept and answered with 402, as MergeModes shows.
    for (const std::string& id : ids) {
      EXPECT_EQ("N", property("Users", id.c_str(), "Name")) << id;
      jixlib_kymDelete("Users", id.c_str(), nullptr, nullptr);
    }
  }
}

// A GET listing sent back through replace_all must leave the collection as it was, including keys
// with &, non-ASCII bytes, and text that reads like an entity.
TEST_F(BulkTest, ReplaceAllOfTheOwnListingKeepsEveryKey) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a&b", "Name", "amp");
  put("Users", "\xc3\xa9t\xc3\xa9", "Name", "summer");
  put("Users", "plain", "Name", "p");
  // A stored key that reads like an entity: its id is written so that the
  // write road's second unescape gives it back.
  put("Users", "x&amp;y", "Name", "twice");
  const std::string listing = Get("/users/");
  // Clears earlier notifications, so only this PUT's cache changes are inspected below.
  jixhostResetTesting();
  const jixhostOutcome outcome = host.Put("/users/?mode=replace_all", listing);
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status) << outcome.message;
  // Nothing is deleted but the scratch item and the item whose id differs
  // from its key before the unescape, which is written again at once.
  for (const jixhostCacheNotification& notification : jixhostCacheNotifications()) {
    if (notification.operation != JIXLIB_KYM_CHANGE_DELETE) continue;
    EXPECT_TRUE(notification.item == radKymSerializer::ScratchItemName || notification.item == "x&amp;y")
        << notification.item;
  }
  EXPECT_EQ("amp", property("Users", "a&b", "Name"));
  EXPECT_EQ("summer", property("Users", "\xc3\xa9t\xc3\xa9", "Name"));
  EXPECT_EQ("twice", property("Users", "x&amp;y", "Name"));
  EXPECT_FALSE(exists("Users", "x&y"));
  // The second listing must equal the first, so the round trip lost and added nothing.
  EXPECT_EQ(listing, Get("/users/"));
}

TEST_F(BulkTest, MergeModes) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  put("Users", "a", "Count", Bytes({1, 0, 0, 0}));

  // Item a already exists, so merge_nooverwrite keeps it unchanged and answers 402 with the
  // duplicate message. The new record n is still stored, and the audit shows a replace PUT for it.
  jixhostOutcome outcome = host.Put(
      "/users/?mode=merge_nooverwrite",
      "<users><user id='a' kind='local' name='A'/><user id='n' kind='local' name='N'/></users>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(402, outcome.status);
  EXPECT_NE(std::string::npos, outcome.message.find("Entry exists, duplicate item not allowed")) << outcome.message;
  EXPECT_NE(std::string::npos,
            outcome.audit.find("PUT users/?mode=replace&amp;child=&apos;user[@id=&apos;n&apos;]&apos;"))
      << outcome.audit;
  EXPECT_EQ("alice", property("Users", "a", "Name"));
  EXPECT_EQ("N", property("Users", "n", "Name"));

  // merge_all replaces existing items whole and adds missing ones.
  outcome = host.Put("/users/?mode=merge_all",
                     "<users><user id='a' kind='local' name='A'/><user id='m&amp;amp;1' kind='local'/></users>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ("A", property("Users", "a", "Name"));
  EXPECT_FALSE(exists("Users", "a", "Count"));
  EXPECT_TRUE(exists("Users", "m&1"));
  EXPECT_TRUE(exists("Users", "n"));
  EXPECT_EQ(std::string::npos, outcome.audit.find("PUT ")) << outcome.audit;
}

// A merge answers the worst outcome of its records: a record refused for a
// cause of its own is named and its status is the answer's, whatever
// duplicates merge_nooverwrite kept before or after it; duplicates alone
// answer 402. The answer names the records that were stored beside the
// refused ones.
TEST_F(BulkTest, AMergeAnswersItsWorstRecord) {
  // said lists texts the answer must contain; unsaid lists texts it must not contain.
  struct Row {
    const char* name;
    const char* mode;
    std::string body;
    int32_t status;
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
  };
  const char* kept = "Entry exists, duplicate item not allowed";
  const char* nowhere = "Database not initialized for this attribute!";
  // A duplicate alone gives 402 and no refusal text. A refused record gives 403 whether it comes
  // before or after the duplicate, and the summary names refused, stored and kept records.
  // merge_all keeps no duplicates, so the kept text is absent there.
  const Row rows[] = {
      {"a kept duplicate alone", "merge_nooverwrite",
       "<users><user id='a' kind='local' name='A'/><user id='n' kind='local'/></users>", 402, {kept},
       {"was refused"}},
      {"a kept duplicate, then a refused record", "merge_nooverwrite",
       "<users><user id='a' kind='local' name='A'/><user id='z' kind='nowhere'/><user id='n' kind='local'/></users>",
       403,
       {nowhere,
        "merge_nooverwrite into /users/: the record 'z' was refused; the record 'n' was stored; the record 'a' was "
        "kept as stored before",
        kept},
       {}},
      {"a refused record, then a kept duplicate", "merge_nooverwrite",
       "<users><user id='z' kind='nowhere'/><user id='a' kind='local' name='A'/><user id='n' kind='local'/></users>",
       403,
       {nowhere,
        "merge_nooverwrite into /users/: the record 'z' was refused; the record 'n' was stored; the record 'a' was "
        "kept as stored before",
        kept},
       {}},
      {"merge_all names its refused records", "merge_all",
       "<users><user id='z' kind='nowhere'/><user id='y' kind='nowhere'/><user id='n' kind='local'/></users>",
       403, {"merge_all into /users/: the records 'z' and 'y' were refused; the record 'n' was stored"}, {kept}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(S_OK, StartProvider());
    put("Users", "a", "Name", "alice");
    const jixhostOutcome outcome = host.Put(std::string("/users/?mode=") + row.mode, row.body);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status) << outcome.message;
    for (const std::string& text : row.said) EXPECT_NE(std::string::npos, outcome.message.find(text)) << outcome.message;
    for (const std::string& text : row.unsaid) EXPECT_EQ(std::string::npos, outcome.message.find(text)) << outcome.message;
    // Every other record was stored; the kept one as it was.
    EXPECT_EQ("alice", property("Users", "a", "Name"));
    EXPECT_TRUE(exists("Users", "n"));
    EXPECT_FALSE(exists("Users", "z"));
    host.StopAll();
    for (const char* key : {"a", "n"}) jixlib_kymDelete("Users", key, nullptr, nullptr);
  }
}

// The keys of each database, in order.
std::string StoredKeys() {
  // Writes each database as "name: key key;", so an empty database appears as "++Profiles:;".
  std::string all;
  for (const char* database : {"Users", "++Profiles"}) {
    radKymSerializer::KeySet keys;
    EXPECT_TRUE(radKymSerializer::EnumerateKeys(database, keys));
    all += std::string(database) + ":";
    for (auto* node = keys.First(); node != nullptr; node = keys.Next(node))
      all += " " + zepSetNode<std::string>::GetKey(*node);
    all += ";";
  }
  return all;
}

// A replace_all leaves one item per id: a stored key that the body writes
// into another database is deleted where it was.
TEST_F(BulkTest, ReplaceAllKeepsAKeyOnlyInTheDatabaseItIsWrittenTo) {
  struct Row {
    const char* name;
    std::string records;
    std::string keys;
  };
  // Seed puts a, b and c in Users and p in ++Profiles. The expected keys show that an id written
  // into the other database is removed from where it was, and that every omitted key is deleted.
  const Row rows[] = {
      {"an item moved to the other database", "<user id='p' kind='local' name='P'/>", "Users: p;++Profiles:;"},
      {"an item moved both ways", "<user id='p' kind='local'/><user id='a' kind='profile'/>",
       "Users: p;++Profiles: a;"},
      {"items kept where they are", "<user id='a' kind='local'/><user id='p' kind='profile'/>",
       "Users: a;++Profiles: p;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(S_OK, StartProvider());
    Seed();
    const jixhostOutcome outcome = host.Put("/users/?mode=replace_all", "<users>" + row.records + "</users>");
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_EQ(row.keys, StoredKeys());
    host.StopAll();
    // Deletes every seed key in both databases; calls for keys that are absent are harmless here
    // because their results are ignored.
    for (const char* database : {"Users", "++Profiles"})
      for (const char* key : {"a", "b", "c", "p"}) jixlib_kymDelete(database, key, nullptr, nullptr);
  }
}

TEST_F(BulkTest, DeleteAllWalksEveryChunkOfEveryDatabase) {
  ASSERT_EQ(S_OK, StartProvider());
  // Enough Users keys that listing them takes more than one chunk.
  PutManyUsers();
  put("++Profiles", "p", "Name", "pp");
  const jixhostOutcome outcome = host.PutWithoutBody("/users/?mode=delete_all");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_FALSE(exists("Users", "item-with-a-long-name-0000"));
  EXPECT_FALSE(exists("Users", "item-with-a-long-name-0399"));
  EXPECT_FALSE(exists("++Profiles", "p"));
  // More than three listing calls over the two databases shows that the walk asked for more than
  // one chunk of at least one of them.
  EXPECT_LT(3u, jixhostCallCount(jixhostCall::kymEnumerate));
  // A delete_all leaves no per-item Delete record in the audit.
  EXPECT_EQ(std::string::npos, outcome.audit.find("Delete")) << outcome.audit;
  // An empty collection in a replace_all is the same deletion.
  put("Users", "a", "Name", "alice");
  // An empty <users/> body under replace_all removes the item just stored, as delete_all would.
  EXPECT_EQ(200, host.Put("/users/?mode=replace_all", "<users/>").status);
  EXPECT_FALSE(exists("Users", "a"));
}

// A key listing that stops early is no whole deletion: what it listed is
// not deleted as if it were all, and the answer says so.
TEST_F(BulkTest, ADeletionWhoseKeysCannotBeListedWholeIsNoSuccess) {
  ASSERT_EQ(S_OK, StartProvider());
  PutManyUsers();
  // The snapshot is taken before the failure is armed, so its own listings run normally.
  const std::string before = StoredCollection();
  // The first chunk comes, the walk's next call fails.
  jixhostFailCall(jixhostCall::kymEnumerate, 1);
  const jixhostOutcome outcome = host.PutWithoutBody("/users/?mode=delete_all");
  // Disarms the failure before the checks, so the snapshot below can list every item.
  jixhostResetTesting();
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(500, outcome.status);
  EXPECT_NE(std::string::npos,
            outcome.message.find("The configuration database could not list every item; nothing more was deleted."))
      << outcome.message;
  // The partial listing deleted nothing: the store equals the earlier snapshot.
  EXPECT_EQ(before, StoredCollection());
}

TEST_F(BulkTest, DeleteAllRemovesCertificateFilesOnlyInsideTheirFolder) {
  // The files live in a scratch folder, with ROOT as the certificate folder inside it.
  const testSupport::ScratchFolder scratch("radkym-certs");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string dir = scratch.Path();
  ASSERT_EQ(0, mkdir((dir + "/ROOT").c_str(), 0700));
  // privateDir is given with its trailing slash, in the form the host state takes here.
  ASSERT_TRUE(jixhostSetState("privateDir", dir + "/"));
  // The temporary stream writes "cert" and closes the file at the end of the statement.
  const auto touch = [](const std::string& path) { std::ofstream(path) << "cert"; };
  const auto present = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  touch(dir + "/ROOT/one");
  touch(dir + "/outside");
  touch(dir + "/ROOT/kept");

  // A mapping whose only database is Certs, so delete_all works on certificate items alone.
  ASSERT_EQ(S_OK, StartProvider("<config><users xml_name_inner='rootCertificate' xml_name_outer='rootCertificates'>"
                                "<selectors><s kym_name='Certs'/></selectors>"
                                "<property_map kym_name='Name' kym_type='string' xml_name='name'/>"
                                "</users></config>"));
  // one has a file in ROOT and missing has none. ../outside and .. would name the file above ROOT
  // and ROOT itself if a key were joined straight onto the folder path.
  put("Certs", "one", "Name", "1");
  put("Certs", "missing", "Name", "2");
  put("Certs", "../outside", "Name", "3");
  put("Certs", "..", "Name", "4");
  const jixhostOutcome outcome = host.PutWithoutBody("/users/?mode=delete_all");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  // Only ROOT/one is deleted. The outside file, the unlisted kept file and the ROOT folder remain,
  // while every item, the odd keys included, leaves the database.
  EXPECT_FALSE(present(dir + "/ROOT/one"));
  EXPECT_TRUE(present(dir + "/outside"));
  EXPECT_TRUE(present(dir + "/ROOT/kept"));
  EXPECT_TRUE(present(dir + "/ROOT"));
  EXPECT_FALSE(exists("Certs", "../outside"));
  EXPECT_FALSE(exists("Certs", ".."));
}

TEST_F(BulkTest, UpdateContextAppliesTheLastKeptBodyOnEveryCommit) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  weltPtr<IZepResourceProviderUpdateContext> context;
  // A null out-pointer is refused with E_POINTER before any context is made.
  ASSERT_EQ(E_POINTER, provider->CreateUpdateContext(nullptr));
  ASSERT_EQ(S_OK, static_cast<IZepResourceProviderUpdate*>(provider)->CreateUpdateContext(&context));

  // Nothing kept yet: the replace_all is refused.
  EXPECT_EQ(E_FAIL, context->CommitUpdates());
  EXPECT_NE(S_OK, context->GetProvider(nullptr, nullptr, nullptr));
  EXPECT_EQ(1u, zepRuntimeTest_HandledExceptions().size());

  // untouched is only a sentinel address, never dereferenced here. It shows that GetProvider
  // leaves a caller's out-pointer as it was.
  IZepResult* untouched = reinterpret_cast<IZepResult*>(&context);
  IZepResult* third = untouched;
  EXPECT_EQ(S_OK, context->GetProvider(nullptr, Body("<users><user id='a' kind='local' name='first'/></users>"),
                                       &third));
  EXPECT_EQ(untouched, third);
  // A second kept body replaces the first, so the commits below apply only b. A null out-pointer
  // is accepted.
  EXPECT_EQ(S_OK, context->GetProvider(nullptr, Body("<users><user id='b' kind='local' name='B'/></users>"),
                                       nullptr));
  // Nothing is applied before the commit.
  EXPECT_TRUE(exists("Users", "c"));
  // The rollback returns S_OK but keeps the body: both later commits still apply it.
  EXPECT_EQ(S_OK, context->RollbackUpdates());
  // Committing the same kept body twice gives the same store each time, because a replace_all of
  // one body is repeatable.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(S_OK, context->CommitUpdates());
    EXPECT_FALSE(exists("Users", "a"));
    EXPECT_FALSE(exists("Users", "c"));
    EXPECT_EQ("B", property("Users", "b", "Name"));
  }

  // A refused item fails the commit, and the collection is put back whole.
  ASSERT_EQ(S_OK, context->GetProvider(nullptr, Body("<users><user id='z' kind='remote'/><user id='y' kind='local'/>"
                                                     "</users>"),
                                       nullptr));
  EXPECT_EQ(E_FAIL, context->CommitUpdates());
  EXPECT_EQ("B", property("Users", "b", "Name"));
  EXPECT_FALSE(exists("Users", "y"));

  weltPtr<IZepResult> tried;
  // TryCommitUpdates returns S_OK and reports the status through a result object, read here
  // through IZepResultRetrieval.
  ASSERT_EQ(S_OK, context->TryCommitUpdates(&tried));
  weltPtr<IZepResultRetrieval> retrieval;
  ASSERT_EQ(S_OK, tried.QueryInterface(&retrieval));
  int32_t status = 0;
  retrieval->GetStatus(&status);
  EXPECT_EQ(200, status);
}

TEST_F(BulkTest, TwoProvidersOnOneDatabaseNeverMixTheirItems) {
  ASSERT_EQ(S_OK, StartProvider());
  weltPtr<weltObject<TestKymProvider>> second;
  zepCreateInstance(&second);
  // The second provider is started with its own resource URI; the test's checks rely on both
  // providers writing into Users.
  ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(second),
                             "<component><init resource_provider_uri='/others/' database_path='/config/users'/>"
                             "</component>"));
  constexpr int kItems = 60;
  // Each thread adds 60 items with mode=add, each item with its own prefix, and releases any
  // result it gets back.
  const auto writer = [](radKymSerializer* provider, const std::string& prefix) {
    for (int i = 0; i < kItems; ++i) {
      const std::string id = prefix + std::to_string(i);
      weltUnicodeString url;
      url = "mode=add";
      IZepResult* result = nullptr;
      provider->UpdateResource(url.m_str, Body("<user id='" + id + "' kind='local' name='" + id + "' count='" +
                                               std::to_string(i) + "' addr='10.0.0.1'/>"),
                               &result);
      if (result != nullptr) result->Release();
    }
  };
  std::thread one(writer, static_cast<radKymSerializer*>(provider), "one-");
  std::thread two(writer, static_cast<radKymSerializer*>(second), "two-");
  one.join();
  two.join();
  for (const char* prefix : {"one-", "two-"}) {
    for (int i = 0; i < kItems; ++i) {
      const std::string id = prefix + std::to_string(i);
      EXPECT_EQ(id, property("Users", id.c_str(), "Name"));
      const uint32_t count = static_cast<uint32_t>(i);
      // Count must hold the four bytes of i as a native 32-bit integer. The cast reads those bytes
      // out of count.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&count), 4), property("Users", id.c_str(), "Count")) << id;
    }
  }
  // Neither concurrent writer leaves the scratch item behind.
  EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName));
  host.StopAll();
}

TEST_F(BulkTest, UpdateContextKeepsItsProviderAlive) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, provider->CreateUpdateContext(&context));
  ASSERT_EQ(S_OK, context->GetProvider(nullptr, Body("<users/>"), nullptr));
  // The host is stopped and the test's own provider reference is dropped, so only the context
  // still holds the provider.
  ASSERT_EQ(S_OK, host.StopAll());
  provider.Release();
  // The last outside reference is gone; the context still reaches its
  // provider.
  EXPECT_EQ(S_OK, context->CommitUpdates());
  // The commit applied the kept empty body, which deleted a.
  EXPECT_FALSE(exists("Users", "a"));
}

}  // namespace
