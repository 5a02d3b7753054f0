// The master dictionary provider: which attributes each list kind shows, the
// position count that the usage mask is asked with, and the answer that is
// kept until the mask version rises.
#include "jix/CRadJixDictionaryProvider.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/hostSetup.h"
#include "jixFixture.h"
#include "testSupport/scratchFolder.h"

namespace {

// Positions: 0 A-Check, 1 B-Unlisted, 2 C-Reply, 3 D-Both, 4 E-Tunnel.
const char kDictionary[] =
    "attribute A-Check    1 string    check\n"
    "attribute B-Unlisted 2 int4      check reply tunnel unlisted\n"
    "attribute C-Reply    3 int4      reply multireply orderable\n"
    "attribute D-Both     4 constant  check reply multicheck\n"
    "value D-Both one&two 0\n"
    "value D-Both <max>   4294967295\n"
    "attribute E-Tunnel   5 ipAddress tunnel multitunnel\n";

// Expected element for A-Check: it is only in the check list and has no multicheck, so it is
// single-valued, and with no value lines namedAttribute is false.
const char kA[] = R"(<a id="A-Check" multivalued="false" orderable="false" type="string" namedAttribute="false"/>)";
const char kC[] = R"(<a id="C-Reply" multivalued="true" orderable="true" type="int4" namedAttribute="false"/>)";
// D-Both shows different flags per list: multicheck makes it multivalued in the check list, but
// without multireply it is single-valued in the return list. Its value names come out escaped,
// with & as &amp; and < and > as &lt; and &gt;.
const char kDCheck[] =
    R"(<a id="D-Both" multivalued="true" orderable="false" type="constant" namedAttribute="true">)"
    R"(<namedAttribute name="one&amp;two" value="0"/><namedAttribute name="&lt;max&gt;" value="4294967295"/></a>)";
const char kDReply[] =
    R"(<a id="D-Both" multivalued="false" orderable="false" type="constant" namedAttribute="true">)"
    R"(<namedAttribute name="one&amp;two" value="0"/><namedAttribute name="&lt;max&gt;" value="4294967295"/></a>)";
const char kE[] = R"(<a id="E-Tunnel" multivalued="true" orderable="false" type="ipAddress" namedAttribute="false"/>)";

class DictionaryProviderTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    // Each test gets its own dictionary file: mkstemp fills in the XXXXXX in place, so it needs
    // the string's writable buffer. The descriptor is closed at once because only the name is
    // needed, and the ofstream then writes the text into that file.
    std::string path = testSupport::TemporaryFolder() + "/radkym-dictionary-XXXXXX";
    const int fd = mkstemp(&path[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    file = path;
    std::ofstream(file, std::ios::binary) << kDictionary;
    std::string error;
    ASSERT_TRUE(jixhostLoadDictionary(file.c_str(), jixhostMasterDictionaryName, &error)) << error;
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    // The file name stays empty when SetUp stops before assigning it, so nothing is unlinked then.
    if (!file.empty()) unlink(file.c_str());
  }

  // Starts a fresh provider under the given prefix and outer element name; the inner name is
  // always 'a'. It uses EXPECT because gtest's ASSERT cannot return from a function that returns a
  // value, so callers check the pointer themselves.
  weltPtr<IUnknown> StartList(const std::string& prefix, const std::string& outer) {
    weltPtr<IUnknown> object = Create<CRadJixDictionaryProvider>();
    const HRESULT hr = host.Start(
        object, JixComponent("resource_provider_uri='" + prefix + "' xml_name_outer='" + outer + "' xml_name_inner='a'"));
    EXPECT_EQ(S_OK, hr) << LastHandled();
    return object;
  }

  std::string file;
};

TEST_F(DictionaryProviderTest, EachListKindShowsItsAttributes) {
  struct Row {
    std::string outer;
    std::string expected;
  };
  // Only the exact names checkList, returnList and tunnelList select attributes. "CheckList",
  // which differs only in case, and "attributes" both give an empty self-closing element.
  const Row rows[] = {
      {"checkList", std::string("<checkList>") + kA + kDCheck + "</checkList>"},
      {"returnList", std::string("<returnList>") + kC + kDReply + "</returnList>"},
      {"tunnelList", std::string("<tunnelList>") + kE + "</tunnelList>"},
      {"CheckList", "<CheckList/>"},
      {"attributes", "<attributes/>"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.outer);
    // Providers from earlier rows stay registered, so each row uses its own prefix, such as
    // "/dictionary0/", to reach only its own provider.
    const std::string prefix = "/dictionary" + std::to_string(n++) + "/";
    ASSERT_TRUE(!!StartList(prefix, row.outer));
    EXPECT_EQ(row.expected, Get(prefix));
    // Any path or query after the prefix gets the same list as the prefix itself.
    for (const std::string& url : {prefix + "any/path?query", prefix + "[@id='x']"}) {
      EXPECT_EQ(row.expected, Get(url));
    }
    EXPECT_EQ("<ok/>", Get(prefix + "ping"));
  }
}

TEST_F(DictionaryProviderTest, AsksTheMaskOnlyForListedAttributesByTheirPosition) {
  weltPtr<IUnknown> provider = StartList("/dictionary/", "checkList");
  ASSERT_TRUE(!!provider);
  // B-Unlisted takes position 1 without the host being asked about it.
  jixhostSetAttributeInUse(3, false);
  const uint32_t before = jixhostCallCount(jixhostCall::dictMasterMaskUsedAttr);
  EXPECT_EQ(std::string("<checkList>") + kA + "</checkList>", Get("/dictionary/"));
  // Four mask calls are made, for positions 0, 2, 3 and 4, even though the check list shows only
  // two of those attributes. Marking position 3 unused drops D-Both and leaves only A-Check.
  EXPECT_EQ(4u, jixhostCallCount(jixhostCall::dictMasterMaskUsedAttr) - before);

  // Each change to the usage is expected to raise the mask version, so this read is built again
  // and now holds only D-Both.
  jixhostSetAttributeInUse(3, true);
  jixhostSetAttributeInUse(0, false);
  EXPECT_EQ(std::string("<checkList>") + kDCheck + "</checkList>", Get("/dictionary/"));
}

TEST_F(DictionaryProviderTest, KeepsTheAnswerUntilTheMaskVersionRises) {
  weltPtr<IUnknown> provider = StartList("/dictionary/", "checkList");
  ASSERT_TRUE(!!provider);

  // Version 0 at the first read: nothing is kept yet, so it builds.
  weltPtr<IDomNode> first = ReadNode(provider, u"");
  ASSERT_TRUE(!!first);
  const uint32_t walks = jixhostCallCount(jixhostCall::dictMasterMaskUsedAttr);
  weltPtr<IDomNode> second = ReadNode(provider, u"/");
  // "" and "/" both read the list root, and the second read hands back the very node built by the
  // first.
  EXPECT_EQ(static_cast<IDomNode*>(first), static_cast<IDomNode*>(second));
  EXPECT_EQ(walks, jixhostCallCount(jixhostCall::dictMasterMaskUsedAttr));
  // Each read asks for the version once (two reads, two calls), while the attribute walk is not
  // repeated.
  EXPECT_EQ(2u, jixhostCallCount(jixhostCall::dictMasterMaskGetVersion));

  // A ping neither asks the version nor touches the answer kept.
  EXPECT_EQ("<ok/>", Get("/dictionary/ping"));
  EXPECT_EQ(2u, jixhostCallCount(jixhostCall::dictMasterMaskGetVersion));

  jixhostSetAttributeInUse(0, false);
  weltPtr<IDomNode> rebuilt = ReadNode(provider, u"");
  ASSERT_TRUE(!!rebuilt);
  // The rebuild makes a new node rather than changing the kept one, which still has its two
  // children.
  EXPECT_NE(static_cast<IDomNode*>(first), static_cast<IDomNode*>(rebuilt));
  EXPECT_EQ(1u, Children(rebuilt, u"a").size());
  // The answer handed out before is left as it was.
  EXPECT_EQ(2u, Children(first, u"a").size());
  EXPECT_EQ(static_cast<IDomNode*>(rebuilt), static_cast<IDomNode*>(ReadNode(provider, u"")));
}

TEST_F(DictionaryProviderTest, ARestartForgetsTheVersionButKeepsTheAnswer) {
  weltPtr<IUnknown> provider = StartList("/dictionary/", "checkList");
  ASSERT_TRUE(!!provider);
  weltPtr<IDomNode> first = ReadNode(provider, u"");
  ASSERT_TRUE(!!first);

  ASSERT_EQ(S_OK, host.StopAll());
  ASSERT_EQ(S_OK, host.Start(provider, JixComponent("resource_provider_uri='/dictionary/' "
                                                    "xml_name_outer='checkList' xml_name_inner='a'")));
  // The mask is still at version 0, so after the restart the first answer is still handed back.
  EXPECT_EQ(static_cast<IDomNode*>(first), static_cast<IDomNode*>(ReadNode(provider, u"")));

  // A start forgets the version the kept answer was built for: at version 1
  // the answer is built once more after a restart, then kept.
  jixhostSetAttributeInUse(4, false);
  weltPtr<IDomNode> atOne = ReadNode(provider, u"");
  EXPECT_NE(static_cast<IDomNode*>(first), static_cast<IDomNode*>(atOne));
  EXPECT_EQ(static_cast<IDomNode*>(atOne), static_cast<IDomNode*>(ReadNode(provider, u"")));
  ASSERT_EQ(S_OK, host.StopAll());
  ASSERT_EQ(S_OK, host.Start(provider, JixComponent("resource_provider_uri='/dictionary/' "
                                                    "xml_name_outer='checkList' xml_name_inner='a'")));
  weltPtr<IDomNode> afterRestart = ReadNode(provider, u"");
  // Nothing changed at version 1, yet the restart forces one more build.
  EXPECT_NE(static_cast<IDomNode*>(atOne), static_cast<IDomNode*>(afterRestart));
  EXPECT_EQ(static_cast<IDomNode*>(afterRestart), static_cast<IDomNode*>(ReadNode(provider, u"")));
}

TEST_F(DictionaryProviderTest, WithoutAMasterDictionaryTheStartFails) {
  // Failing the dictionary lookup makes the start return E_FAIL and report the missing master
  // dictionary.
  jixhostFailCall(jixhostCall::dictFindDict);
  weltPtr<IUnknown> object = Create<CRadJixDictionaryProvider>();
  EXPECT_EQ(E_FAIL, host.Start(object, JixComponent("resource_provider_uri='/dictionary/' "
                                                    "xml_name_outer='checkList' xml_name_inner='a'")));
  EXPECT_NE(std::string::npos, LastHandled().find("The master dictionary is not found!")) << LastHandled();
  // A provider that did not start receives no requests.
  EXPECT_TRUE(host.Server()->Prefixes().empty());
}

TEST_F(DictionaryProviderTest, UpdatesAreNotSupported) {
  ASSERT_TRUE(!!StartList("/dictionary/", "checkList"));
  // A Put to the prefix is refused with ZEP_E_UPDATE_NOT_SUPPORTED.
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, host.Put("/dictionary/", "<checkList/>").hr);
}

}  // namespace
