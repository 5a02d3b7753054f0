// Configuration-database changes: each host call, the cache notification
// after every change, host failures handed back, and over-long values
// refused whole.
#include "common/radKymChange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/hostFixture.h"

namespace {

// Adds nothing to HostDatabaseTest. Each test reads the database through the fixture's helpers and
// counts host calls and cache notifications through the jixhost testing functions. It calls
// jixhostResetTesting first wherever only the change under test may be counted.
class ApplyKymChangeTest : public HostDatabaseTest {};

// Runs one change of each kind, then one unknown kind, against the same item in turn. Each step
// depends on the one before: the rename needs the property set earlier, and the delete targets the
// renamed item.
TEST_F(ApplyKymChangeTest, EachKindChangesTheDatabaseAndIsNotified) {
  const std::string value = "secret";
  const char* newName = "bob";
  EXPECT_EQ(JIXLIB_KYM_OK, ApplyKymChange("Users", "alice", nullptr, nullptr, 0, kKymAddItem));
  EXPECT_EQ(JIXLIB_KYM_OK,
            ApplyKymChange("Users", "alice", "Password", value.data(), static_cast<uint32_t>(value.size()),
                           kKymSetProperty));
  EXPECT_EQ("secret", property("Users", "alice", "Password"));
  // A rename passes the new name through the value pointer with a length of 0. The notification
  // hands that same pointer on as its value and the text as its new name.
  EXPECT_EQ(JIXLIB_KYM_OK, ApplyKymChange("Users", "alice", nullptr, newName, 0, kKymRenameItem));
  EXPECT_FALSE(exists("Users", "alice"));
  EXPECT_EQ("secret", property("Users", "bob", "Password"));
  EXPECT_EQ(JIXLIB_KYM_OK, ApplyKymChange("Users", "bob", nullptr, nullptr, 0, kKymDeleteItem));
  EXPECT_FALSE(exists("Users", "bob"));
  // A kind outside the table changes nothing but is still notified.
  EXPECT_EQ(JIXLIB_KYM_INVALID_ARGUMENT, ApplyKymChange("Users", "carol", nullptr, nullptr, 0, 9));
  EXPECT_FALSE(exists("Users", "carol"));

  // One row for each call above, in call order. A change without a property is reported with an
  // empty property and an empty new name.
  const struct {
    int32_t operation;
    const char* item;
    bool hasProperty;
    const char* property;
    // EXPECT_EQ compares this as a pointer, so the notification must carry the caller's own buffer
    // address, not a copy of the bytes.
    const void* value;
    const char* newName;
  } expected[] = {
      {1, "alice", false, "", nullptr, ""},
      {0, "alice", true, "Password", value.data(), ""},
      {3, "alice", false, "", newName, "bob"},
      {2, "bob", false, "", nullptr, ""},
      {9, "carol", false, "", nullptr, ""},
  };
  const std::vector<jixhostCacheNotification> seen = jixhostCacheNotifications();
  // This is ASSERT rather than EXPECT because, with a different count, the loop below would index
  // expected past its end.
  ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].operation, seen[i].operation);
    EXPECT_EQ("Users", seen[i].database);
    EXPECT_EQ(expected[i].item, seen[i].item);
    EXPECT_EQ(expected[i].hasProperty, seen[i].hasProperty);
    EXPECT_EQ(expected[i].property, seen[i].property);
    EXPECT_EQ(expected[i].value, seen[i].value);
    EXPECT_EQ(expected[i].newName, seen[i].newName);
  }
}

// The host's refusal reaches the caller, which answers 500; the cache still
// hears of the attempt.
TEST_F(ApplyKymChangeTest, HostFailuresAreHandedBack) {
  addItem("Users", "alice");
  setProperty("Users", "alice", "Password", "old");
  const struct {
    jixhostCall call;
    int32_t change;
    const char* property;
    const void* value;
    uint32_t length;
  } rows[] = {
      {jixhostCall::kymSetPropertyRaw, kKymSetProperty, "Password", "new", 3},
      {jixhostCall::kymAdd, kKymAddItem, nullptr, nullptr, 0},
      {jixhostCall::kymDelete, kKymDeleteItem, nullptr, nullptr, 0},
      {jixhostCall::kymRename, kKymRenameItem, nullptr, "bob", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    jixhostResetTesting();
    // Makes the host call that this change needs fail, so the status comes from the host rather
    // than from ApplyKymChange's own checks.
    jixhostFailCall(row.call, 0, 1);
    EXPECT_EQ(JIXLIB_KYM_FAILED, ApplyKymChange("Users", "alice", row.property, row.value, row.length, row.change));
    // Exactly one notification for each failed attempt: the cache hears of a change whether or not
    // the host took it.
    EXPECT_EQ(1u, jixhostCacheNotifications().size());
  }
  // Every row failed, so the property keeps its value and the item is neither deleted nor renamed.
  EXPECT_EQ("old", property("Users", "alice", "Password"));
  EXPECT_TRUE(exists("Users", "alice"));
  // A missing item is the host's refusal too.
  EXPECT_EQ(JIXLIB_KYM_NOT_FOUND, ApplyKymChange("Users", "nobody", "P", "x", 1, kKymSetProperty));
}

// The host counts value bytes in 16 bits: a longer value is refused, never
// stored as its first bytes.
TEST_F(ApplyKymChangeTest, ValuesLongerThanTheHostHoldsAreRefused) {
  addItem("Users", "alice");
  setProperty("Users", "alice", "Blob", "old");
  // 65535 is the largest count 16 bits hold and must still be stored whole. 65536 + 3 = 65539
  // would count as 3 in 16 bits, so a cut write would look like a short value.
  const std::string longest(65535, 'a');
  const std::string tooLong(65536 + 3, 'b');
  jixhostResetTesting();
  EXPECT_EQ(JIXLIB_KYM_TOO_LARGE, ApplyKymChange("Users", "alice", "Blob", tooLong.data(),
                                                 static_cast<uint32_t>(tooLong.size()), kKymSetProperty));
  EXPECT_EQ("old", property("Users", "alice", "Blob"));
  // The refusal comes before the host is called or the cache is notified.
  EXPECT_EQ(0u, jixhostCallCount(jixhostCall::kymSetPropertyRaw));
  EXPECT_TRUE(jixhostCacheNotifications().empty());

  EXPECT_EQ(JIXLIB_KYM_OK, ApplyKymChange("Users", "alice", "Blob", longest.data(),
                                          static_cast<uint32_t>(longest.size()), kKymSetProperty));
  EXPECT_EQ(longest, property("Users", "alice", "Blob"));
}

// What the host's contract refuses is refused before the host or its cache
// hear of it, and KymChangeRefusal says so without changing anything.
TEST_F(ApplyKymChangeTest, ChangesTheHostRefusesAreNeverSent) {
  addItem("Users", "alice");
  // Every row passes this buffer, so the length a row gives never reaches past the bytes behind
  // it.
  const std::string tooLong(kKymMaxValueLength + 1, 'b');
  const struct {
    const char* name;
    const char* item;
    const char* property;
    uint32_t length;
    int32_t change;
    uint16_t status;
  } rows[] = {
      {"a property without a name", "alice", "", 1, kKymSetProperty, JIXLIB_KYM_INVALID_ARGUMENT},
      {"no property", "alice", nullptr, 1, kKymSetProperty, JIXLIB_KYM_INVALID_ARGUMENT},
      {"a value too long", "alice", "Blob", kKymMaxValueLength + 1, kKymSetProperty, JIXLIB_KYM_TOO_LARGE},
      {"a new item without a name", "", nullptr, 0, kKymAddItem, JIXLIB_KYM_INVALID_ARGUMENT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    jixhostResetTesting();
    // KymChangeRefusal must give the same status that ApplyKymChange returns for the row.
    EXPECT_EQ(row.status, KymChangeRefusal(row.item, row.property, row.length, row.change));
    EXPECT_EQ(row.status, ApplyKymChange("Users", row.item, row.property, tooLong.data(), row.length, row.change));
    EXPECT_EQ(0u, jixhostCallCount(jixhostCall::kymSetPropertyRaw) + jixhostCallCount(jixhostCall::kymAdd));
    EXPECT_TRUE(jixhostCacheNotifications().empty());
  }
  // The empty-named property from the first row was never stored.
  EXPECT_EQ("<missing>", property("Users", "alice", ""));
  // Both limits from the rows, just inside: a value of exactly kKymMaxValueLength bytes and a
  // named new item with no property are allowed.
  EXPECT_EQ(JIXLIB_KYM_OK, KymChangeRefusal("alice", "Blob", kKymMaxValueLength, kKymSetProperty));
  EXPECT_EQ(JIXLIB_KYM_OK, KymChangeRefusal("bob", nullptr, 0, kKymAddItem));
}

}  // namespace
