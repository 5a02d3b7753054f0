// URLs drawn as a collection prefix, then an optional item path or other
// text before or after the mode, and a mode that acts on the collection (or
// on the body's record): the update is done, with 200, only when the URL
// holds the mode alone; any other text beside it is refused with 400 and
// every stored item left as it was. A read of a path that does not parse
// fails (E_INVALIDARG) and answers nothing. Seeded; RADKYM_PROPERTY_ROUNDS
// sets the rounds (200 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "serializerFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

const char* const kPrefixes[] = {"/users/", "/users/?", "/users?"};
const char* const kModes[] = {"mode=add", "mode=replace_all", "mode=merge_all", "mode=merge_nooverwrite",
                              "mode=delete_all"};
// What may stand beside the mode: item paths, whole or spoilt, and junk.
const char* const kBeside[] = {"[@id='a']",    "user[@id='a']", "[@id='a'x']", "[@id=\"a']", "garbage",
                               "x",            "child=",        "child=[@id='a']", "%20",     " ",
                               "mode=bogus",   "[@id='mode=delete_all']", "&"};
const char* const kJoints[] = {"", "?", "&", "/"};

const char kItem[] = "<user id=\"n\" kind=\"local\" name=\"new\"/>";
const char kCollection[] = "<users><user id=\"n\" kind=\"local\" name=\"new\"/></users>";

size_t Pick(std::mt19937& random, size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); }

template <size_t N>
const char* PickOf(std::mt19937& random, const char* const (&list)[N]) {
  return list[Pick(random, N)];
}

class UpdateUrlPropertyTest : public SerializerTest {
 protected:
  void Store() {
    for (const char* id : {"a", "b", "n"}) jixlib_kymDelete("Users", id, nullptr, nullptr);
    put("Users", "a", "Name", "alice");
    put("Users", "b", "Name", "bob");
  }
  static std::string Stored() {
    std::string text;
    for (const char* id : {"a", "b", "n"})
      text += std::string(id) + "=" + (exists("Users", id) ? property("Users", id, "Name") : std::string("-")) + ";";
    return text;
  }
  // What the mode alone leaves of a=alice, b=bob.
  static std::string Done(const std::string& mode) {
    if (mode == "mode=delete_all") return "a=-;b=-;n=-;";
    if (mode == "mode=replace_all") return "a=-;b=-;n=new;";
    return "a=alice;b=bob;n=new;";
  }
};

TEST_F(UpdateUrlPropertyTest, ACollectionModeActsOnlyWhenTheUrlHoldsItAlone) {
  ASSERT_EQ(S_OK, StartProvider());
  const int count = testSupport::PropertyRounds(200);
  std::mt19937 random(20261216);
  int done = 0;
  int refused = 0;
  for (int round = 0; round < count; ++round) {
    Store();
    const std::string before = Stored();
    const std::string mode = PickOf(random, kModes);
    std::string rest = mode;
    const size_t where = Pick(random, 3);  // 0: the mode alone, 1: text before it, 2: text after it
    if (where == 1) rest = std::string(PickOf(random, kBeside)) + PickOf(random, kJoints) + mode;
    if (where == 2) rest = mode + PickOf(random, kJoints) + PickOf(random, kBeside);
    const std::string url = std::string(PickOf(random, kPrefixes)) + rest;
    SCOPED_TRACE("round " + std::to_string(round) + ": put " + url);
    const jixhostOutcome outcome = mode == "mode=delete_all" ? host.PutWithoutBody(url)
                                   : mode == "mode=add"       ? host.Put(url, kItem)
                                                              : host.Put(url, kCollection);
    EXPECT_EQ(S_OK, outcome.hr);
    if (where == 0) {
      ++done;
      EXPECT_EQ(200, outcome.status) << outcome.message;
      EXPECT_EQ(Done(mode), Stored());
    } else {
      ++refused;
      EXPECT_EQ(400, outcome.status) << outcome.message;
      EXPECT_EQ(before, Stored());
    }
  }
  EXPECT_GT(done, 0);
  EXPECT_GT(refused, 0);
}

// A mode named inside an item's id is part of the id, on every road.
TEST_F(UpdateUrlPropertyTest, AModeSpeltInsideAnIdIsTheId) {
  ASSERT_EQ(S_OK, StartProvider());
  for (const char* id : {"mode=delete_all", "mode=replace_all", "mode=add", "mode=replace"}) {
    SCOPED_TRACE(id);
    Store();
    put("Users", id, "Name", "odd");
    const jixhostOutcome outcome = host.PutWithoutBody(std::string("/users/[@id='") + id + "']");
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_FALSE(exists("Users", id));
    EXPECT_EQ("a=alice;b=bob;n=-;", Stored());
  }
}

// Reads of paths that do not parse: refused with E_INVALIDARG and no
// answer, the cause logged; a read of an item that is not there is no
// refusal.
TEST_F(UpdateUrlPropertyTest, AReadOfAPathThatDoesNotParseFails) {
  ASSERT_EQ(S_OK, StartProvider());
  Store();
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  struct Row {
    const char* url;
    HRESULT hr;
  } rows[] = {
      {"/users/[@id='a']x", E_INVALIDARG},   {"/users/[@id=\"a']", E_INVALIDARG},
      {"/users/[@id='a'x']", E_INVALIDARG},  {"/users/garbage", E_INVALIDARG},
      {"/users/[@name='a']", E_INVALIDARG},  {"/users/raw/", E_INVALIDARG},
      {"/users/[@id='zz']", S_OK},           {"/users/[@id=\"a\"]", S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    jixhostLoggingTest::ClearMessages();
    const jixhostOutcome outcome = host.Get(row.url);
    EXPECT_EQ(row.hr, outcome.hr);
    EXPECT_EQ(row.hr == S_OK, outcome.hasBody);
    std::string logged;
    for (const auto& message : jixhostLoggingTest::Messages()) logged += message.text;
    if (row.hr != S_OK) {
      EXPECT_NE(std::string::npos, logged.find("syntax errors found in URL")) << logged;
    }
  }
}

}  // namespace
