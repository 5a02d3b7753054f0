// Reads of the providers that answer one document below their prefix
// (server status, version, global variables, NAS makes, the dictionary,
// the pool suffixes): the path below the prefix is not read, so trailing
// segments, a query of the client's own and any separators answer exactly
// what the bare prefix answers. A table of such forms, and a property test
// drawing them (RADKYM_PROPERTY_ROUNDS sets the rounds, 200 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/catalogTesting.h"
#include "jix/CRadJixAddressPoolSuffixProvider.h"
#include "jix/CRadJixDictionaryProvider.h"
#include "jix/CRadJixGlobalVariablesProvider.h"
#include "jix/CRadJixMakeModelProvider.h"
#include "jix/CRadJixServerStatusProvider.h"
#include "jix/CRadJixVersionInfoProvider.h"
#include "jixFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

// Each provider's prefix, without its final "/".
const char* const kPrefixes[] = {"/status", "/version", "/variables", "/makes", "/checkList", "/suffixes"};

// What a client may put after a prefix: segments, a query of its own,
// groups that the path of a collection would hold, runs of separators.
const char* const kTails[] = {"?x=1",        "/a/b",      "/any/path?x=1", "/anything?x", "/?id=1",
                              "?id=1",       "/[@id='x']", "[@id='x']x",    "/pingpong",   "/a//b/",
                              "/?raw&brief", "//",         "/?",            "/x/ping",     "?mode=replace_all"};

class FixedPrefixReadsTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostResetCatalog();
    ASSERT_TRUE(JixLoadExampleDictionary());
    ASSERT_TRUE(jixhostSetState("initLog", "Started\r\nListening\r\n"));
    jixhostSetProducts({{"One", 1}, {"Two", 2}});
    jixhostSetPoolSuffixes({"@isp1"});
    const std::pair<weltPtr<IUnknown>, std::string> providers[] = {
        {Create<CRadJixServerStatusProvider>(), "resource_provider_uri='/status/'"},
        {Create<CRadJixVersionInfoProvider>(), "resource_provider_uri='/version/'"},
        {Create<CRadJixGlobalVariablesProvider>(), "resource_provider_uri='/variables/'"},
        {Create<CRadJixMakeModelProvider>(), "resource_provider_uri='/makes/' xml_name_outer='makes' "
                                             "xml_name_inner='make'"},
        {Create<CRadJixDictionaryProvider>(), "resource_provider_uri='/checkList/' xml_name_outer='checkList' "
                                              "xml_name_inner='a'"},
        {Create<CRadJixAddressPoolSuffixProvider>(), "resource_provider_uri='/suffixes/' xml_name_outer='pools' "
                                                     "xml_name_inner='p'"},
    };
    for (const auto& [provider, init] : providers) {
      ASSERT_EQ(S_OK, host.Start(provider, JixComponent(init))) << LastHandled();
      started.push_back(provider);
    }
  }

  void TearDown() override {
    JixProviderTest::TearDown();
    jixhostResetCatalog();
  }

  // The bare prefix's answer, which must be a document.
  std::string Canonical(const std::string& prefix) {
    const jixhostOutcome outcome = host.Get(prefix + "/");
    EXPECT_EQ(S_OK, outcome.hr) << prefix;
    EXPECT_NE("", outcome.body) << prefix;
    return outcome.body;
  }

  std::vector<weltPtr<IUnknown>> started;
};

TEST_F(FixedPrefixReadsTest, EveryTailAnswersAsTheBarePrefix) {
  for (const char* prefix : kPrefixes) {
    const std::string expected = Canonical(prefix);
    EXPECT_EQ(expected, Get(prefix)) << prefix;
    for (const char* tail : kTails) {
      const std::string url = std::string(prefix) + tail;
      SCOPED_TRACE(url);
      EXPECT_EQ(expected, Get(url));
    }
    // A liveness request is still one.
    EXPECT_EQ("<ok/>", Get(std::string(prefix) + "/ping"));
  }
}

TEST_F(FixedPrefixReadsTest, DrawnTailsAnswerAsTheBarePrefix) {
  const int count = testSupport::PropertyRounds(200);
  // Pieces of a tail: words (never "ping" alone, a liveness request),
  // separators, query items and groups.
  const char* const kPieces[] = {"a",    "id",     "x",   "raw",       "brief", "/",        "?",      "&",
                                 "=",    "[",      "]",   "'",         "\"",    "@",        "//",     "x=1",
                                 "id=1", "name='a'", "%41", "[@id='a']", "junk",  "pingpong", "mode=add", ";"};
  const char* const kJoiners[] = {"/", "?"};
  std::vector<std::string> expected;
  for (const char* prefix : kPrefixes) expected.push_back(Canonical(prefix));
  std::mt19937 random(20261217);
  const auto pick = [&random](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
  for (int round = 0; round < count; ++round) {
    const size_t which = pick(std::size(kPrefixes));
    std::string url = std::string(kPrefixes[which]) + kJoiners[pick(std::size(kJoiners))];
    const size_t pieces = 1 + pick(6);
    for (size_t i = 0; i < pieces; ++i) url += kPieces[pick(std::size(kPieces))];
    SCOPED_TRACE("round " + std::to_string(round) + ": get " + url);
    EXPECT_EQ(expected[which], Get(url));
  }
}

}  // namespace
