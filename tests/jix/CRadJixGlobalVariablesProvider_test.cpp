// The global-variables provider: one variable, the host's private directory,
// under every path of its prefix.
#include "jix/CRadJixGlobalVariablesProvider.h"

#include <gtest/gtest.h>

#include <string>

#include "jixFixture.h"

namespace {

class GlobalVariablesTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    provider = StartNew<CRadJixGlobalVariablesProvider>("/variables/");
    ASSERT_TRUE(!!provider);
  }

  weltPtr<IUnknown> provider;
};

TEST_F(GlobalVariablesTest, EveryPathAnswersThePrivateDirectory) {
  ASSERT_TRUE(jixhostSetState("privateDir", "/var/lib/radkym/"));
  const std::string expected = "<variables><variable id=\"gszPrivateDir\" value=\"/var/lib/radkym/\"/></variables>";
  // The path is not read: segments and a query of the client's own change
  // nothing.
  for (const char* url : {"/variables/", "/variables", "/variables/a/b/c", "/variables/?name=x&y='1'",
                          "/variables?id=1", "/variables/[@id='gszPrivateDir']", "/variables/pingpong"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(expected, Get(url));
  }
  // The host is asked afresh on every read.
  ASSERT_TRUE(jixhostSetState("privateDir", "/srv/other/"));
  EXPECT_EQ("<variables><variable id=\"gszPrivateDir\" value=\"/srv/other/\"/></variables>", Get("/variables/"));
}

TEST_F(GlobalVariablesTest, PingAnswersOkWithoutAskingTheHost) {
  EXPECT_EQ("<ok/>", Get("/variables/ping"));
  EXPECT_EQ(0u, jixhostCallCount(jixhostCall::get_gszPrivateDir));
  Get("/variables/");
  EXPECT_EQ(1u, jixhostCallCount(jixhostCall::get_gszPrivateDir));
}

// The value is stored in the DOM as the host gave it; escaping is the
// serialiser's business.
TEST_F(GlobalVariablesTest, TheValueIsStoredUnchanged) {
  struct Row {
    const char* privateDir;
    std::u16string stored;
    const char* sent;
  };
  const Row rows[] = {
      {"/a&b<c>\"d'/", u"/a&b<c>\"d'/",
       "<variables><variable id=\"gszPrivateDir\" value=\"/a&amp;b&lt;c&gt;&quot;d&apos;/\"/></variables>"},
      {" padded ", u" padded ", "<variables><variable id=\"gszPrivateDir\" value=\" padded \"/></variables>"},
      {"", u"", "<variables><variable id=\"gszPrivateDir\" value=\"\"/></variables>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.privateDir);
    ASSERT_TRUE(jixhostSetState("privateDir", row.privateDir));
    weltPtr<IDomNode> answer = ReadNode(provider, u"");
    ASSERT_TRUE(!!answer);
    const auto variables = Children(answer, u"variable");
    ASSERT_EQ(1u, variables.size());
    EXPECT_EQ(u"gszPrivateDir", AttributeOf(variables[0], u"id"));
    EXPECT_EQ(row.stored, AttributeOf(variables[0], u"value"));
    EXPECT_EQ(row.sent, Get("/variables/"));
  }
}

// A host without a private directory answers null: the variable is still
// there, with an empty value.
TEST_F(GlobalVariablesTest, AHostWithoutPrivateDirectoryGivesAnEmptyValue) {
  jixhostFailCall(jixhostCall::get_gszPrivateDir);
  EXPECT_EQ("<variables><variable id=\"gszPrivateDir\" value=\"\"/></variables>", Get("/variables/"));
  EXPECT_EQ(1u, jixhostCallCount(jixhostCall::get_gszPrivateDir));
}

TEST_F(GlobalVariablesTest, UpdatesAreNotSupported) {
  const jixhostOutcome outcome = host.Put("/variables/", "<variables/>");
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, outcome.hr);
  EXPECT_FALSE(outcome.hasStatus);
  EXPECT_EQ(0u, jixhostCallCount(jixhostCall::get_gszPrivateDir));
}

}  // namespace
