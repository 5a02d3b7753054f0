// The address-pool suffix provider: the host's suffixes, then the configured
// IP pools read through the resource server (node finder first, a plain read
// when that gives nothing), then the fixed entry for a RAS client's pool.
#include "jix/CRadJixAddressPoolSuffixProvider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakeResourceServer.h"
#include "host/catalogTesting.h"
#include "jixFixture.h"

namespace {

const char kPools[] = "<IP><pool id=\"Pool-A\"/><pool id=\"Pool-B\"/></IP>";
const char kRas[] = "<p id=\"pool associated with RAS Client\"/>";

class AddressPoolSuffixTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostResetCatalog();
    host.Subsystem()->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(&server));
    provider = Create<CRadJixAddressPoolSuffixProvider>();
    ASSERT_EQ(S_OK, host.Start(provider, JixComponent("resource_provider_uri='/suffixes/' xml_name_outer='pools' "
                                                      "xml_name_inner='p'")))
        << LastHandled();
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    provider.Release();
    host.Subsystem()->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(host.Server()));
    jixhostResetCatalog();
  }

  // The configuration tree's "/addressPools/IP/" node.
  void SetPoolTree(const std::string& ipElement) {
    weltPtr<IDomElement> root = StartedHostParse("<addressPools>" + ipElement + "</addressPools>");
    ASSERT_TRUE(!!root);
    host.Server()->SetConfigurationTree(root);
  }

  FakeResourceServer server{host.Server()};
  weltPtr<IUnknown> provider;
};

TEST_F(AddressPoolSuffixTest, SuffixesThenPoolsThenTheRasClientEntry) {
  struct Row {
    const char* what;
    std::vector<std::string> suffixes;
    std::string tree;  // the IP element; empty for no configuration tree
    std::string expected;
  };
  const Row rows[] = {
      {"two and two", {"@isp1", "@isp2"}, kPools,
       std::string("<pools><p id=\"@isp1\"/><p id=\"@isp2\"/><p id=\"Pool-A\"/><p id=\"Pool-B\"/>") + kRas +
           "</pools>"},
      {"no suffixes, no pools", {}, "<IP/>", std::string("<pools>") + kRas + "</pools>"},
      {"no pool list", {"@isp1"}, "", "<pools><p id=\"@isp1\"/></pools>"},
      {"nothing", {}, "", "<pools/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jixhostSetPoolSuffixes(row.suffixes);
    host.Server()->SetConfigurationTree(nullptr);
    if (!row.tree.empty()) SetPoolTree(row.tree);
    EXPECT_EQ(row.expected, Get("/suffixes/"));
    EXPECT_EQ(row.expected, Get("/suffixes/any?thing"));
  }
  EXPECT_EQ("<ok/>", Get("/suffixes/ping"));
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, host.Put("/suffixes/", "<pools/>").hr);
}

TEST_F(AddressPoolSuffixTest, FallsBackToAPlainReadWhenTheNodeFinderGivesNothing) {
  jixhostSetPoolSuffixes({"@s"});
  server.SetBody(kPools);
  for (FakeResourceServer::Find find : {FakeResourceServer::Find::kFail, FakeResourceServer::Find::kNullNode}) {
    server.find = find;
    server.finds.clear();
    server.reads.clear();
    EXPECT_EQ(std::string("<pools><p id=\"@s\"/><p id=\"Pool-A\"/><p id=\"Pool-B\"/>") + kRas + "</pools>",
              Get("/suffixes/"));
    EXPECT_EQ(std::vector<std::string>{"/addressPools/IP/"}, server.finds);
    EXPECT_EQ(std::vector<std::string>{"/addressPools/IP/"}, server.reads);
  }

  // A read that answers nothing, or an empty body, gives no pools and no
  // fixed entry.
  server.hasBody = false;
  EXPECT_EQ("<pools><p id=\"@s\"/></pools>", Get("/suffixes/"));
  server.SetBody("");
  EXPECT_EQ("<pools><p id=\"@s\"/></pools>", Get("/suffixes/"));
}

TEST_F(AddressPoolSuffixTest, FailedReads) {
  jixhostSetPoolSuffixes({"@s"});

  // A pool without its name.
  SetPoolTree("<IP><pool id=\"A\"/><pool name=\"B\"/></IP>");
  EXPECT_EQ("(failed " + std::to_string(E_POINTER) + ")", Get("/suffixes/"));
  EXPECT_NE(std::string::npos,
            LastHandled().find("Could not find required string attribute 'id' in an XML node."))
      << LastHandled();

  // No plain read to fall back on.
  server.find = FakeResourceServer::Find::kFail;
  server.offerProvider = false;
  EXPECT_EQ("(failed " + std::to_string(E_NOINTERFACE) + ")", Get("/suffixes/"));
  EXPECT_NE(std::string::npos, LastHandled().find("Unable to query for IZepResourceProvider.")) << LastHandled();

  // A body that is not XML.
  server.offerProvider = true;
  server.SetBody("not xml");
  EXPECT_TRUE(FAILED(host.Get("/suffixes/").hr));

  // A pool list that leaves a pool out would read as every pool without it:
  // the read fails naming the pool's record, and logs it.
  server.SetBody(kPools);
  server.leftOut = "Pool-C";
  jixhostLoggingTest::ClearMessages();
  EXPECT_EQ("(failed " + std::to_string(E_FAIL) + ")", Get("/suffixes/"));
  const std::string problem =
      "The pool suffixes cannot list every address pool: their read leaves one out: "
      "<Read success='0' type='pool' id='Pool-C' Comment='cause'/>";
  EXPECT_NE(std::string::npos, LastHandled().find(problem)) << LastHandled();
  std::vector<std::string> errors;
  for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
    if (message.level == "Error") errors.push_back(message.text);
  }
  EXPECT_EQ(std::vector<std::string>{problem}, errors);
}

TEST_F(AddressPoolSuffixTest, PoolNamesKeepTheirCharacters) {
  jixhostSetPoolSuffixes({});
  // U+0141 stays itself, not its low byte ("A", the name of another pool);
  // U+00E9 likewise.
  SetPoolTree("<IP><pool id=\"x\xC5\x81y\"/><pool id=\"\xC3\xA9\"/></IP>");
  weltPtr<IDomNode> answer = ReadNode(provider, u"");
  ASSERT_TRUE(!!answer);
  std::vector<std::u16string> ids;
  for (const weltPtr<IDomElement>& entry : Children(answer, u"p")) ids.push_back(AttributeOf(entry, u"id"));
  EXPECT_EQ((std::vector<std::u16string>{u"x\u0141y", u"\u00E9", u"pool associated with RAS Client"}), ids);
}

}  // namespace
