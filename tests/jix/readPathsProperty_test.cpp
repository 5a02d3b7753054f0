// Reads of the server-state providers drawn from a seed: every whole path
// that a provider answers, and the same path spoilt (a tail, a second or an
// open group, a quote closed by the other kind, text glued to its last
// word, a query), each answers exactly what the whole path answers, as the
// path below these prefixes is not looked at. RADKYM_PROPERTY_ROUNDS sets the
// rounds (200 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/statsTesting.h"
#include "jix/CRadJixGlobalVariablesProvider.h"
#include "jix/CRadJixMakeModelProvider.h"
#include "jix/CRadJixServerStatusProvider.h"
#include "jix/CRadJixSnmpProvider.h"
#include "jix/CRadJixStatisticsProvider.h"
#include "jixFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

// The statistics and SNMP forms are drawn in readForms_test.
const char* const kWholePaths[] = {
    "/makes/", "/variables/", "/status/"};

// What spoils a path, put after it.
const char* const kSpoilers[] = {"x", "/x", "[@id='radkym-host']", "[@id='radkym-host'][@id='b']", "[@id='a'", "[@id=\"a']",
                                 "[@id='a']x", "junk", "?x", "//", "[@name='a']", "/rawx", "&brief=id"};

class ReadPathsPropertyTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostStatsReset();
    const std::pair<weltPtr<IUnknown>, std::string> providers[] = {
        {Create<CRadJixStatisticsProvider>(), "resource_provider_uri='/statistics/' proxy_url='/remote'"},
        {Create<CRadJixSnmpProvider>(), "resource_provider_uri='/snmp/'"},
        {Create<CRadJixMakeModelProvider>(), "resource_provider_uri='/makes/' xml_name_outer='makes' "
                                             "xml_name_inner='make'"},
        {Create<CRadJixGlobalVariablesProvider>(), "resource_provider_uri='/variables/'"},
        {Create<CRadJixServerStatusProvider>(), "resource_provider_uri='/status/'"},
    };
    for (const auto& [provider, init] : providers) {
      ASSERT_EQ(S_OK, host.Start(provider, JixComponent(init))) << LastHandled();
      started.push_back(provider);
    }
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    jixhostStatsReset();
  }

  std::vector<weltPtr<IUnknown>> started;
};

TEST_F(ReadPathsPropertyTest, ASpoiltPathAnswersAsTheWholeOneOrFails) {
  const int count = testSupport::PropertyRounds(200);
  std::mt19937 random(20261216);
  const auto pick = [&random](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
  int failed = 0;
  for (int round = 0; round < count; ++round) {
    const std::string whole = kWholePaths[pick(std::size(kWholePaths))];
    const jixhostOutcome expected = host.Get(whole);
    ASSERT_EQ(S_OK, expected.hr) << whole;
    std::string spoilt = whole;
    const size_t spoilers = 1 + pick(2);
    for (size_t i = 0; i < spoilers; ++i) spoilt += kSpoilers[pick(std::size(kSpoilers))];
    SCOPED_TRACE("round " + std::to_string(round) + ": get " + spoilt);
    const jixhostOutcome outcome = host.Get(spoilt);
    if (outcome.hr == S_OK) {
      EXPECT_EQ(expected.body, outcome.body);
    } else {
      EXPECT_EQ(E_INVALIDARG, outcome.hr);
      EXPECT_EQ("", outcome.body);
      ++failed;
    }
  }
  // Below these prefixes the path is not looked at, so no spoiler fails a
  // read.
  EXPECT_EQ(0, failed);
}

}  // namespace
