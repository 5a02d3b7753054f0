// A starting component's init element, dependency lookup and logging
// manager, and how their failures reach the host.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clients/zepLogClient.h"
#include "host/hostLogging.h"
#include "host/jixhostObjects.h"
#include "testProvider.h"
#include "zep/zepBoundary.h"
#include "zep/zepInitUtility.h"
#include "zep/zepRuntimeTesting.h"

namespace {

// A DOM node of its own making: a name, a first child, a next sibling, and
// failures on demand. Only the calls of the init utility are answered.
class testNode final : public IDomNode {
 public:
  // Keeps only the name pointer, so the name must outlive the node; the tests pass string
  // literals.
  explicit testNode(const char16_t* name) : m_name(name) {}

  // Only IUnknown and IDomNode are answered; any other interface, IDomElement among them, gets
  // E_NOINTERFACE, which the test for an init child without the element interface relies on.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IDomNode>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IDomNode*>(this);
    return S_OK;
  }
  // The count starts at 1 for the stack owner, and Release never deletes, so after a run the tests
  // check that every reference taken was released.
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override { return static_cast<uint32_t>(--count); }

  HRESULT get_nodeName(BSTR* name) override {
    weltUnicodeString copy;
    copy = m_name;
    *name = copy.Detach();
    return S_OK;
  }
  // get_firstChild can be made to fail through firstChildFailure; get_nextSibling never fails.
  HRESULT get_firstChild(IDomNode** child) override { return Hand(firstChild, firstChildFailure, child); }
  HRESULT get_nextSibling(IDomNode** sibling) override { return Hand(nextSibling, S_OK, sibling); }
  HRESULT get_nodeValue(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_nodeType(DOMNodeType*) override { return E_NOTIMPL; }
  HRESULT get_parentNode(IDomNode**) override { return E_NOTIMPL; }
  HRESULT get_attributes(IDomNamedNodeMap**) override { return E_NOTIMPL; }
  HRESULT get_ownerDocument(IDomDocument**) override { return E_NOTIMPL; }
  HRESULT appendChild(IDomNode*, IDomNode**) override { return E_NOTIMPL; }

  // Links to other stack nodes, not owned; null marks the end.
  testNode* firstChild = nullptr;
  testNode* nextSibling = nullptr;
  HRESULT firstChildFailure = S_OK;
  int32_t count = 1;

 private:
  // A failure returns before out is written; a null node gives null and S_FALSE; otherwise the
  // caller gets a new reference.
  static HRESULT Hand(testNode* node, HRESULT failure, IDomNode** out) {
    if (FAILED(failure)) return failure;
    *out = node;
    if (node == nullptr) return S_FALSE;
    node->AddRef();
    return S_OK;
  }
  const char16_t* m_name;
};

// A log client holder as the component's log clients are: the client object
// in its `client` member, attached to a manager.
struct testLogClientObject {
  void Attach(IUnknown* manager) { managers.push_back(manager); }
  std::vector<IUnknown*> managers;
};
struct testLogClient {
  testLogClientObject* client;
};

// Null-terminated lists of the registry names a component may ask for; kEmptyMap holds only the
// terminator, so every lookup through it is refused.
constexpr const char* const kDefaultMap[] = {"ResourceServer", "LoggingMgr", nullptr};
constexpr const char* const kEmptyMap[] = {nullptr};

// The result and the last handled report of a body run at an interface
// boundary, as the host sees a Start that runs it.
std::pair<HRESULT, std::string> AtBoundary(const std::function<void()>& body) {
  zepRuntimeTest_ClearHandledExceptions();
  HRESULT hr = ZEP_BOUNDARY(body);
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  return {hr, reports.empty() ? std::string() : reports.back()};
}

class InitUtility : public ::testing::Test {
 protected:
  // The document has one init element; component is its root element, held as an IDomNode.
  void SetUp() override {
    host.Attach(jixhostSubsystem::Create());
    xml = ParseXml("<component><init uri='/x'/></component>");
    ASSERT_FALSE(!xml);
    weltPtr<IDomElement> root;
    ASSERT_EQ(S_OK, xml->get_documentElement(&root));
    component = root;
  }

  // Registers a provider as the resource server.
  weltPtr<IZepInit> AddResourceServer() {
    weltPtr<IClassFactory> factory;
    factory.Attach(CreateClassFactory<CTestProvider>());
    weltPtr<IZepInit> server;
    factory->CreateInstance(nullptr, weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&server));
    host->Registry()->Add("ResourceServer", server);
    return server;
  }

  weltPtr<jixhostSubsystem> host;
  weltPtr<IDomDocument> xml;
  weltPtr<IDomNode> component;
};

// The text child, the differently cased "Init" and the later "init" are all passed over, so
// which='2' is chosen; a second call returns the same element, which the utility keeps.
TEST_F(InitUtility, FindsTheInitElementByExactName) {
  weltPtr<IDomDocument> document =
      ParseXml("<component>text<Init which='1'/><init which='2'/><init which='3'/></component>");
  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(&root));
  zepInitUtility utility(host, root);
  const weltPtr<IDomElement>& init = utility.GetInitElement();
  ASSERT_FALSE(!init);
  weltUnicodeString name, which;
  name = "which";
  EXPECT_EQ(S_OK, init->getAttribute(name.m_str, &which));
  EXPECT_EQ(u"2", std::u16string(which.m_str));
  EXPECT_EQ(static_cast<IDomElement*>(init), static_cast<IDomElement*>(utility.GetInitElement()));
}

// Both spellings pass the map check and reach the registry as the caller spelt them; both answer
// the same object, and the registry itself is fetched from the host only once for the two lookups.
TEST_F(InitUtility, LooksDependenciesUpAsTheCallerSpellsThem) {
  weltPtr<IZepInit> server = AddResourceServer();
  zepInitUtility utility(host, component);
  weltPtr<ITestResource> first, second;
  zepGetProvider(kDefaultMap, utility, "resourceserver", &first);
  zepGetProvider(kDefaultMap, utility, "ResourceServer", &second);
  ASSERT_FALSE(!first);
  EXPECT_EQ(S_OK, first->Ping());
  EXPECT_EQ(static_cast<ITestResource*>(first), static_cast<ITestResource*>(second));
  EXPECT_EQ((std::vector<std::u16string>{u"resourceserver", u"ResourceServer"}), host->Registry()->RequestedNames());
  EXPECT_EQ(1, host->RegistryRequests());
}

// Three clients attached through one utility cost a single "LoggingMgr" lookup, and all three get
// the host's logging manager.
TEST_F(InitUtility, FetchesTheLoggingManagerOncePerStart) {
  testLogClientObject object;
  testLogClient debugLog{&object}, errorLog{&object}, configLog{&object};
  {
    zepInitUtility utility(host, component);
    zepConnectLogClient(debugLog, kDefaultMap, utility);
    zepConnectLogClient(errorLog, kDefaultMap, utility);
    zepConnectLogClient(configLog, kDefaultMap, utility);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"LoggingMgr"}), host->Registry()->RequestedNames());
  ASSERT_EQ(3u, object.managers.size());
  for (IUnknown* manager : object.managers) EXPECT_EQ(static_cast<IUnknown*>(jixhostLoggingMgr()), manager);
}

// The library's own zepLogClient works with the same connector and asks the registry for the
// logging manager.
TEST_F(InitUtility, ConnectsTheLibrarysLogClients) {
  weltUnicodeString category, level;
  category = "Provider";
  level = "Debug";
  zepLogClient log(category.m_str, level.m_str);
  zepInitUtility utility(host, component);
  zepConnectLogClient(log, kDefaultMap, utility);
  EXPECT_EQ((std::vector<std::u16string>{u"LoggingMgr"}), host->Registry()->RequestedNames());
}

// While the utility is in use the host's count is higher; once it is gone, the host and XML counts
// are back where they were.
TEST_F(InitUtility, ReleasesWhatItHolds) {
  weltPtr<IZepInit> server = AddResourceServer();
  uint32_t hostCount = CountOf(host), xmlCount = CountOf(component);
  {
    zepInitUtility utility(host, component);
    utility.GetInitElement();
    weltPtr<ITestResource> resource;
    zepGetProvider(kDefaultMap, utility, "ResourceServer", &resource);
    testLogClientObject object;
    testLogClient log{&object};
    zepConnectLogClient(log, kDefaultMap, utility);
    EXPECT_GT(CountOf(host), hostCount);
  }
  EXPECT_EQ(hostCount, CountOf(host));
  EXPECT_EQ(xmlCount, CountOf(component));
}

// The init child is found but lacks IDomElement, so the boundary answers E_NOINTERFACE, and both
// nodes' counts are back at 1.
TEST_F(InitUtility, InitChildWithoutTheElementInterface) {
  testNode init(u"init");
  testNode top(u"component");
  top.firstChild = &init;
  auto [hr, report] = AtBoundary([&] {
    zepInitUtility utility(host, &top);
    utility.GetInitElement();
  });
  EXPECT_EQ(E_NOINTERFACE, hr);
  EXPECT_NE(std::string::npos,
            report.find("object used to construct DOM utility object does not support the required interface"));
  EXPECT_EQ(1, init.count);
  EXPECT_EQ(1, top.count);
}

// The failing result of get_firstChild is passed on unchanged as the boundary's result.
TEST_F(InitUtility, DomFailureWhileWalkingPassesOn) {
  testNode top(u"component");
  top.firstChildFailure = static_cast<HRESULT>(0x8007000Eu);
  auto [hr, report] = AtBoundary([&] {
    zepInitUtility utility(host, &top);
    utility.GetInitElement();
  });
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_NE(std::string::npos, report.find("unexpected error in DOM implementation: get_firstChild"));
}

// Every failure, as the result that Start hands the host and the message
// of the throw.
TEST_F(InitUtility, Failures) {
  weltPtr<IZepInit> server = AddResourceServer();
  weltPtr<ITestResource> out;
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<void(zepInitUtility&)> body;  // null: construct only
    IZepSubsystem* host;
    IDomNode* xml;
    HRESULT expected;
    std::string message;
  };
  IZepSubsystem* goodHost = host;
  IDomNode* goodXml = component;
  // Neither "Init" nor "initial" matches "init" exactly, so this document has no init element.
  weltPtr<IDomDocument> withoutInit = ParseXml("<component><Init/><initial/></component>");
  weltPtr<IDomElement> withoutInitRoot;
  withoutInit->get_documentElement(&withoutInitRoot);
  auto none = [] {};
  // The result does not always pass on the host's: a registry the host refuses or hides gives
  // E_POINTER, a refused logging manager also gives E_POINTER, while a refused registry entry
  // passes its own code on; failed map checks give E_ACCESSDENIED.
  const Case cases[] = {
      {"null host", none, nullptr, nullptr, goodXml, E_POINTER,
       "zepInitUtility cannot be constructed without a host subsystem"},
      {"null XML", none, nullptr, goodHost, nullptr, E_POINTER,
       "zepInitUtility cannot be constructed with NULL initialization XML, omit parameter if intentional"},
      {"host refuses the registry", [&] { host->FailRegistry(E_ACCESSDENIED); },
       [](zepInitUtility& u) { u.GetObjectRegistry(); }, goodHost, goodXml, E_POINTER,
       "host subsystem failed to return its object registry"},
      {"host returns no registry", [&] { host->HideRegistry(true); },
       [](zepInitUtility& u) { u.GetObjectRegistry(); }, goodHost, goodXml, E_POINTER,
       "zepInitUtility cannot operate in a host subsystem without an object registry"},
      {"no init child", none, [](zepInitUtility& u) { u.GetInitElement(); }, goodHost, withoutInitRoot, E_POINTER,
       "zepInitUtility cannot find <init> node under supplied configuration XML"},
      {"null out pointer", none,
       [](zepInitUtility& u) { zepGetProvider<ITestResource>(kDefaultMap, u, "ResourceServer", nullptr); }, goodHost,
       goodXml, E_POINTER, "zepGetProvider cannot fetch interface into NULL pointer"},
      {"null map", none, [&](zepInitUtility& u) { zepGetProvider(nullptr, u, "ResourceServer", &out); }, goodHost,
       goodXml, E_ACCESSDENIED, "zepGetProvider can only be used on objects with ZEP_DEPENDENCY_MAP support"},
      {"null name", none, [&](zepInitUtility& u) { zepGetProvider(kDefaultMap, u, nullptr, &out); }, goodHost,
       goodXml, E_INVALIDARG, "zepGetProvider requires a non-NULL provider name"},
      {"name not in the map", none, [&](zepInitUtility& u) { zepGetProvider(kDefaultMap, u, "ConfigId", &out); },
       goodHost, goodXml, E_ACCESSDENIED,
       "object tried to retrieve object registry entry 'ConfigId', for which it does not have a ZEP_DEPENDENCY_ENTRY"},
      {"empty map", none, [&](zepInitUtility& u) { zepGetProvider(kEmptyMap, u, "ResourceServer", &out); }, goodHost,
       goodXml, E_ACCESSDENIED,
       "object tried to retrieve object registry entry 'ResourceServer', for which it does not have a "
       "ZEP_DEPENDENCY_ENTRY"},
      {"registry refuses the entry", [&] { host->Registry()->FailEntries(REGDB_E_CLASSNOTREG); },
       [&](zepInitUtility& u) { zepGetProvider(kDefaultMap, u, "ResourceServer", &out); }, goodHost, goodXml,
       REGDB_E_CLASSNOTREG, "could not retrieve the named provider from the object registry"},
      {"registry lacks the interface", none,
       [&](zepInitUtility& u) {
         weltPtr<ITestNobody> nobody;
         zepGetProvider(kDefaultMap, u, "ResourceServer", &nobody);
       },
       goodHost, goodXml, E_NOINTERFACE, "could not retrieve the named provider from the object registry"},
      {"registry refuses the logging manager", [&] { host->Registry()->FailEntries(E_ACCESSDENIED); },
       [](zepInitUtility& u) {
         testLogClientObject object;
         testLogClient log{&object};
         zepConnectLogClient(log, kDefaultMap, u);
       },
       goodHost, goodXml, E_POINTER, "failed to find the logging mgr from the local object registry"},
      {"logging manager not in the map", none,
       [](zepInitUtility& u) {
         testLogClientObject object;
         testLogClient log{&object};
         constexpr const char* const map[] = {"ResourceServer", nullptr};
         zepConnectLogClient(log, map, u);
       },
       goodHost, goodXml, E_ACCESSDENIED,
       "object tried to retrieve object registry entry 'LoggingMgr', for which it does not have a "
       "ZEP_DEPENDENCY_ENTRY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // setUp changes the shared host, so every row first puts it back to answering normally.
    host->FailRegistry(S_OK);
    host->HideRegistry(false);
    host->Registry()->FailEntries(S_OK);
    // Taken before setUp, so the rows refused by the map can be shown to ask the registry nothing.
    size_t asked = host->Registry()->RequestedNames().size();
    c.setUp();
    auto [hr, report] = AtBoundary([&] {
      zepInitUtility utility(c.host, c.xml);
      if (c.body) c.body(utility);
    });
    EXPECT_EQ(c.expected, hr);
    EXPECT_NE(std::string::npos, report.find("  message: " + c.message + "\n")) << report;
    if (c.expected == E_ACCESSDENIED) {
      EXPECT_EQ(asked, host->Registry()->RequestedNames().size());
    }
    // No failing row may leave anything in out.
    EXPECT_TRUE(!out);
  }
}

// The road through a provider: a dependency that cannot be had makes the
// start fail without a response.
TEST_F(InitUtility, StartFailsWithoutResponseWhenADependencyIsMissing) {
  weltPtr<IClassFactory> factory;
  factory.Attach(CreateClassFactory<CTestProvider>());
  weltPtr<IZepInit> provider;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&provider)));
  weltPtr<IZepAggregant> aggregant;
  provider.QueryInterface(&aggregant);
  // The provider keeps this element as keptXml, which the start hook hands to the utility.
  aggregant->put_InitializationXml(component);
  CTestProvider* object = TestProviderOf(provider);
  weltPtr<ITestResource> resourceServer;
  object->startWork = [&](IZepSubsystem* startHost) {
    zepInitUtility utility(startHost, object->keptXml);
    utility.GetInitElement();
    zepGetProvider(CTestProvider::zepDependencyMap, utility, "ResourceServer", &resourceServer);
  };
  weltPtr<jixhostInitResponse> response;
  response.Attach(jixhostInitResponse::Create());

  EXPECT_EQ(E_INVALIDARG, provider->Start(host, response));
  EXPECT_EQ(0, response->StartResponses());

  weltPtr<IZepInit> server = AddResourceServer();
  EXPECT_EQ(S_OK, provider->Start(host, response));
  EXPECT_EQ(1, response->StartResponses());
  EXPECT_FALSE(!resourceServer);
}

}  // namespace
