// The NAS make and model provider: one element per product of the host, in
// the host's order, with the help identifier in unsigned decimal.
#include "jix/CRadJixMakeModelProvider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/catalogTesting.h"
#include "jixFixture.h"

namespace {

class MakeModelTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostResetCatalog();
    provider = Create<CRadJixMakeModelProvider>();
    ASSERT_EQ(S_OK, host.Start(provider, JixComponent("resource_provider_uri='/makes/' xml_name_outer='makes' "
                                                      "xml_name_inner='make'")))
        << LastHandled();
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    jixhostResetCatalog();
  }

  weltPtr<IUnknown> provider;
};

TEST_F(MakeModelTest, ListsTheProductsInTheHostsOrder) {
  struct Row {
    const char* what;
    std::vector<jixhostProduct> products;
    std::string expected;
  };
  const std::string longest(203, 'n');
  const Row rows[] = {
      {"none", {}, "<makes/>"},
      {"three",
       {{"Acme Router 9000", 0}, {"R&D <\"Box\"> 'x'", 4294967295u}, {"Zed", 17}},
       "<makes><make id=\"Acme Router 9000\" helpID=\"0\"/>"
       "<make id=\"R&amp;D &lt;&quot;Box&quot;&gt; &apos;x&apos;\" helpID=\"4294967295\"/>"
       "<make id=\"Zed\" helpID=\"17\"/></makes>"},
      {"longest name", {{longest, 2147483648u}}, "<makes><make id=\"" + longest + "\" helpID=\"2147483648\"/></makes>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jixhostSetProducts(row.products);
    const uint32_t before = jixhostProductCalls();
    EXPECT_EQ(row.expected, Get("/makes/"));
    // One call per product and one that ends the walk.
    EXPECT_EQ(row.products.size() + 1, jixhostProductCalls() - before);
  }
}

TEST_F(MakeModelTest, AnswersEveryPathAlikeAndRefusesUpdates) {
  jixhostSetProducts({{"One", 1}});
  // The path is not read: segments and a query of the client's own change
  // nothing.
  for (const char* url : {"/makes", "/makes/x/y", "/makes/?q=1", "/makes/[@id='One']", "/makes/[@id='x']x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ("<makes><make id=\"One\" helpID=\"1\"/></makes>", Get(url));
  }
  const uint32_t before = jixhostProductCalls();
  EXPECT_EQ("<ok/>", Get("/makes/ping"));
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, host.Put("/makes/", "<makes/>").hr);
  EXPECT_EQ(before, jixhostProductCalls());
}

}  // namespace
