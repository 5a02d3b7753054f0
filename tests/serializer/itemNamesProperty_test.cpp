// Items stored under names that hold a NUL at any position (first, last,
// two in a row, alone), drawn beside items of plain names in either
// database of the collection: a listing shows every item or fails with its
// cause, and a delete_all or replace_all never answers 200 while the
// collection keeps what it should have removed. Seeded;
// RADKYM_PROPERTY_ROUNDS sets the rounds (200 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "host/jixlibTesting.h"
#include "serializerFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

const char* const kPlain[] = {"a", "b", "m", "z"};
const char* const kDatabases[] = {"Users", "++Profiles"};

// A name of one to five bytes holding at least one NUL.
std::string DrawName(std::mt19937& random) {
  static const char kBytes[] = {'\0', 'a', 'b', 'x', 'z'};
  const size_t length = 1 + random() % 5;
  std::string name;
  for (size_t i = 0; i < length; ++i) name.push_back(kBytes[random() % sizeof kBytes]);
  name[random() % length] = '\0';
  return name;
}

std::string Shown(const std::string& name) {
  std::string text;
  for (char ch : name) text += ch == '\0' ? std::string("\\0") : std::string(1, ch);
  return text;
}

class ItemNamesPropertyTest : public SerializerTest {
 protected:
  // A fresh, empty database for the next draw.
  static void ResetDatabase() {
    jixhostCloseDatabase();
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
  }
  // Every plain item of the draw, each in its own database.
  void StorePlain() {
    for (size_t i = 0; i < sizeof kPlain / sizeof kPlain[0]; ++i) {
      const char* database = kDatabases[i % 2];
      std::string error;
      ASSERT_TRUE(jixhostStoreUnderName(database, kPlain[i], "Name", std::string("n-") + kPlain[i], &error))
          << error;
    }
  }
  static std::string Stored() {
    std::string text;
    for (size_t i = 0; i < sizeof kPlain / sizeof kPlain[0]; ++i)
      text += std::string(kPlain[i]) + (exists(kDatabases[i % 2], kPlain[i]) ? "+" : "-");
    return text;
  }
  // The stored items of both databases, the unnamed one included: the
  // bytes of every chunk the host hands out.
  static std::string Enumerated() {
    std::string text;
    for (const char* database : kDatabases) {
      char chunk[4096];
      uint16_t length = sizeof chunk;
      uint16_t more = 0;
      EXPECT_EQ(JIXLIB_KYM_OK, jixlib_kymEnumerate(database, nullptr, nullptr, nullptr, chunk, &length, &more));
      EXPECT_EQ(0, more);
      text += std::string(database) + ":" + std::string(chunk, length) + ";";
    }
    return text;
  }
};

TEST_F(ItemNamesPropertyTest, AListingShowsAllOrFailsAndABulkUpdateNeverAnswersDoneWhileItemsStay) {
  ASSERT_EQ(S_OK, StartProvider());
  const int count = testSupport::PropertyRounds(200);
  std::mt19937 random(20261216);
  const std::string body = "<users><user id=\"a\" kind=\"local\" name=\"n-a\"/></users>";
  for (int round = 0; round < count; ++round) {
    ResetDatabase();
    StorePlain();
    const std::string name = DrawName(random);
    const char* database = kDatabases[random() % 2];
    std::string error;
    ASSERT_TRUE(jixhostStoreUnderName(database, name, "Name", "unnamed", &error)) << error;
    const int road = static_cast<int>(random() % 4);
    SCOPED_TRACE("round " + std::to_string(round) + ": '" + Shown(name) + "' in " + database + ", road " +
                 std::to_string(road));
    const std::string before = Enumerated();
    ASSERT_EQ("a+b+m+z+", Stored());
    if (road < 2) {
      // The item under that name cannot be shown: the listing says so.
      const jixhostOutcome outcome = host.Get(road == 0 ? "/users/" : "/users/raw");
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_FALSE(outcome.readFailures.empty()) << outcome.body;
    } else {
      const jixhostOutcome outcome =
          road == 2 ? host.PutWithoutBody("/users/?mode=delete_all") : host.Put("/users/?mode=replace_all", body);
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_NE(200, outcome.status) << outcome.message;
      EXPECT_EQ(before, Enumerated());
    }
  }
}

// The stand-in host stores such a name as its bytes and lists it as the
// host's contract says: its bytes, a NUL, and one empty name at the end.
TEST_F(ItemNamesPropertyTest, TheHostListsANameWithItsNulsAsItsBytes) {
  std::string error;
  for (const std::string& name : {std::string("\0", 1), std::string("\0\0", 2), std::string("\0x", 2)}) {
    ResetDatabase();
    ASSERT_TRUE(jixhostStoreUnderName("Users", name, "Name", "v", &error)) << error;
    ASSERT_TRUE(jixhostStoreUnderName("Users", "a", "Name", "v", &error)) << error;
    char chunk[64];
    uint16_t length = sizeof chunk;
    uint16_t more = 1;
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymEnumerate("Users", nullptr, nullptr, nullptr, chunk, &length, &more));
    EXPECT_EQ(name + std::string("\0a\0\0", 4), std::string(chunk, length)) << Shown(name);
    EXPECT_EQ(0, more);
  }
}

}  // namespace
