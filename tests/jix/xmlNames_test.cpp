// The providers whose answers are named by xml_name_outer and
// xml_name_inner do not start without both names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/hostSetup.h"
#include "jix/CRadJixAddressPoolSuffixProvider.h"
#include "jix/CRadJixAuthRealmProvider.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "jix/CRadJixDictionaryProvider.h"
#include "jix/CRadJixMakeModelProvider.h"
#include "jixFixture.h"

namespace {

// Each test starts providers on the fixture's host; the example dictionary is loaded once for the
// whole suite, not per test.
class XmlNamesTest : public JixProviderTest {
 protected:
  static void SetUpTestSuite() {
    // The session and dictionary providers also need the master dictionary.
    ASSERT_TRUE(JixLoadExampleDictionary());
  }
};

TEST_F(XmlNamesTest, ProvidersNamedByTheirXmlNamesNeedBoth) {
  struct Provider {
    const char* name;
    // A factory rather than one object, so every row starts a fresh provider that has never been
    // started or failed before.
    std::function<weltPtr<IUnknown>()> create;
  };
  const Provider providers[] = {
      {"current sessions", [] { return Create<CRadJixCurrentSessionProvider>(); }},
      {"dictionary", [] { return Create<CRadJixDictionaryProvider>(); }},
      {"makes and models", [] { return Create<CRadJixMakeModelProvider>(); }},
      {"address-pool suffixes", [] { return Create<CRadJixAddressPoolSuffixProvider>(); }},
      {"realm", [] { return Create<CRadJixAuthRealmProvider>(); }},
  };
  struct Names {
    const char* attributes;
    HRESULT expected;
    const char* message;
  };
  // A missing name fails with E_POINTER and an empty one with E_INVALIDARG; xml_name_outer is
  // checked first, so with neither given the message names it, and only two non-empty names start.
  const Names rows[] = {
      {"", E_POINTER, "Could not find required string attribute 'xml_name_outer'"},
      {"xml_name_outer='outer'", E_POINTER, "Could not find required string attribute 'xml_name_inner'"},
      {"xml_name_inner='inner'", E_POINTER, "Could not find required string attribute 'xml_name_outer'"},
      {"xml_name_outer='' xml_name_inner='inner'", E_INVALIDARG, "'xml_name_outer' cannot be read"},
      {"xml_name_outer='outer' xml_name_inner=''", E_INVALIDARG, "'xml_name_inner' cannot be read"},
      {"xml_name_outer='checkList' xml_name_inner='inner'", S_OK, ""},
  };
  for (const Provider& provider : providers) {
    for (const Names& row : rows) {
      SCOPED_TRACE(std::string(provider.name) + " with " + row.attributes);
      weltPtr<IUnknown> object = provider.create();
      ASSERT_TRUE(!!object);
      // Every row shares the same resource_provider_uri, and the row's attributes follow it after
      // a blank, so the empty row leaves just that one attribute.
      const HRESULT hr =
          host.Start(object, JixComponent(std::string("resource_provider_uri='/named/' ") + row.attributes));
      EXPECT_EQ(row.expected, hr) << LastHandled();
      if (FAILED(hr)) {
        EXPECT_NE(std::string::npos, LastHandled().find(row.message)) << LastHandled();
        // A provider that did not start never receives a request.
        EXPECT_TRUE(host.Server()->Prefixes().empty());
      } else {
        // Stops the started provider so that each following row starts on a host with no provider
        // running.
        host.StopAll();
      }
    }
  }
}

}  // namespace
