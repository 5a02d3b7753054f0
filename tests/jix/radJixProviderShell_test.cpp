// The shell that every server-state provider shares: made through its class
// factory, started from its initialisation node under a URI prefix, answering
// the liveness request, stopped; and its failure roads, which never leave a
// prefix registered for a provider that did not start.
#include "jix/radJixProviderShell.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jix/CRadJixGlobalVariablesProvider.h"
#include "jix/CRadJixServerStatusProvider.h"
#include "jix/CRadJixVersionInfoProvider.h"
#include "jixFixture.h"
#include "zep/zepException.h"

namespace {

// ShellTraits gives each class the typed tests run over, whether it must offer
// IZepResourceProviderUpdate and how its bare-prefix answer starts; only the three specialised
// classes can be test parameters.
template <class T>
struct ShellTraits;
template <>
struct ShellTraits<CRadJixServerStatusProvider> {
  static constexpr bool updatable = false;
  static constexpr const char* answer = "<serverStatus ";
};
template <>
struct ShellTraits<CRadJixVersionInfoProvider> {
  static constexpr bool updatable = true;
  static constexpr const char* answer = "<versionInfo ";
};
template <>
struct ShellTraits<CRadJixGlobalVariablesProvider> {
  static constexpr bool updatable = false;
  static constexpr const char* answer = "<variables>";
};

// ShellTest starts objects itself rather than through host.Start, so a test can pass a chosen,
// failing or null response and then look at the registered prefixes.
template <class T>
class ShellTest : public JixProviderTest {
 protected:
  // Hands the object the XML and starts it with the response (null: none),
  // outside the host's list of started components.
  HRESULT StartWith(IUnknown* object, const std::string& xml, IZepInitResponse* response) {
    weltPtr<IZepAggregant> aggregant;
    EXPECT_EQ(S_OK, object->QueryInterface(weltUuidOf<IZepAggregant>(), reinterpret_cast<void**>(&aggregant)));
    // The initialisation XML must be handed over before Start; StartWithoutInitialisationXmlFails
    // shows that Start without it fails with E_POINTER.
    weltPtr<IDomElement> root = StartedHostParse(xml);
    EXPECT_EQ(S_OK, aggregant->put_InitializationXml(root));
    return InitOf(object)->Start(host.Subsystem(), response);
  }

  static weltPtr<IZepInit> InitOf(IUnknown* object) {
    weltPtr<IZepInit> init;
    EXPECT_EQ(S_OK, object->QueryInterface(weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&init)));
    return init;
  }

  // The response reports start and stop with the given results and counts how often each is
  // called.
  static weltPtr<jixhostInitResponse> NewResponse(HRESULT start = S_OK, HRESULT stop = S_OK) {
    weltPtr<jixhostInitResponse> response;
    response.Attach(jixhostInitResponse::Create());
    response->SetResults(start, stop);
    return response;
  }

  std::vector<std::u16string> Prefixes() { return host.Server()->Prefixes(); }

  // Most tests start under /p/, with outer and inner names set for the providers that use them.
  const std::string component = JixComponent("resource_provider_uri='/p/' xml_name_outer='o' xml_name_inner='i'");
};

using ShellClasses =
    ::testing::Types<CRadJixServerStatusProvider, CRadJixVersionInfoProvider, CRadJixGlobalVariablesProvider>;
TYPED_TEST_SUITE(ShellTest, ShellClasses);

// The factory lists exactly two dependencies, in this order, and the object it makes answers for
// IZepInit, IZepAggregant and IZepResourceProvider, plus the update interface only where
// ShellTraits says so.
TYPED_TEST(ShellTest, TheFactoryListsTheDependenciesAndMakesTheObject) {
  weltPtr<IClassFactory> factory;
  factory.Attach(CreateClassFactory<TypeParam>());
  ASSERT_TRUE(!!factory);
  weltPtr<IZepDependencyList> list;
  ASSERT_EQ(S_OK, factory->QueryInterface(weltUuidOf<IZepDependencyList>(), reinterpret_cast<void**>(&list)));
  int32_t count = 0;
  ASSERT_EQ(S_OK, list->get_Count(&count));
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; ++i) {
    weltUnicodeString name;
    EXPECT_EQ(S_OK, list->get_Item(i, &name));
    names.emplace_back(name.m_str, name.Length());
  }
  EXPECT_EQ((std::vector<std::u16string>{u"ResourceServer", u"LoggingMgr"}), names);

  weltPtr<IUnknown> object;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object)));
  // IUnknown is the IZepInit part.
  weltPtr<IZepInit> init = this->InitOf(object);
  // The object's IUnknown is the same pointer as its IZepInit, so that interface serves as its
  // identity.
  EXPECT_EQ(static_cast<IUnknown*>(init.p), object.p);
  void* part = nullptr;
  EXPECT_EQ(S_OK, object->QueryInterface(weltUuidOf<IZepAggregant>(), &part));
  // Each successful QueryInterface adds a reference, released at once through the raw pointer.
  static_cast<IUnknown*>(part)->Release();
  EXPECT_EQ(S_OK, object->QueryInterface(weltUuidOf<IZepResourceProvider>(), &part));
  static_cast<IUnknown*>(part)->Release();
  // part is cleared so that, on E_NOINTERFACE, the null check proves QueryInterface wrote null and
  // did not leave the earlier pointer.
  part = nullptr;
  const HRESULT update = object->QueryInterface(weltUuidOf<IZepResourceProviderUpdate>(), &part);
  if (ShellTraits<TypeParam>::updatable) {
    EXPECT_EQ(S_OK, update);
    static_cast<IUnknown*>(part)->Release();
  } else {
    EXPECT_EQ(E_NOINTERFACE, update);
    EXPECT_EQ(nullptr, part);
  }
}

TYPED_TEST(ShellTest, StartRegistersThePrefixAndStopRemovesIt) {
  weltPtr<IUnknown> object = this->template Create<TypeParam>();
  weltPtr<jixhostInitResponse> response = this->NewResponse();
  ASSERT_EQ(S_OK, this->StartWith(object, this->component, response));
  // One start gives exactly one StartResponse, after the prefix is registered and answering.
  EXPECT_EQ(1, response->StartResponses());
  EXPECT_EQ(std::vector<std::u16string>{u"/p/"}, this->Prefixes());
  EXPECT_EQ("<ok/>", this->Get("/p/ping"));
  EXPECT_EQ(0u, this->Get("/p/").find(ShellTraits<TypeParam>::answer)) << this->Get("/p/");

  // Suspend and Resume change nothing.
  weltPtr<IZepInit> init = this->InitOf(object);
  EXPECT_EQ(S_OK, init->Suspend(0));
  EXPECT_EQ(S_OK, init->Resume(0));
  EXPECT_EQ("<ok/>", this->Get("/p/ping"));

  EXPECT_EQ(S_OK, init->Stop(this->host.Subsystem(), response));
  EXPECT_EQ(1, response->StopResponses());
  EXPECT_TRUE(this->Prefixes().empty());
  // After the stop the host finds nothing under /p/, so the prefix is truly gone and not merely
  // silent.
  EXPECT_EQ(this->host.Get("/p/ping").hr, JIXHOST_E_NOT_FOUND);

  // A start after a stop registers again.
  ASSERT_EQ(S_OK, init->Start(this->host.Subsystem(), response));
  EXPECT_EQ("<ok/>", this->Get("/p/ping"));
  EXPECT_EQ(S_OK, init->Stop(this->host.Subsystem(), response));
  EXPECT_TRUE(this->Prefixes().empty());
}

// A missing attribute fails with E_POINTER and an empty one with E_INVALIDARG; in both cases no
// prefix is registered and the response is never called.
TYPED_TEST(ShellTest, APrefixMustBeGiven) {
  struct Row {
    const char* attributes;
    HRESULT hr;
    const char* message;
  };
  const Row rows[] = {
      {"xml_name_outer='o'", E_POINTER,
       "Could not find required string attribute 'resource_provider_uri' in an XML node."},
      {"resource_provider_uri=''", E_INVALIDARG,
       "The string attribute 'resource_provider_uri' cannot be read: the value is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    weltPtr<IUnknown> object = this->template Create<TypeParam>();
    weltPtr<jixhostInitResponse> response = this->NewResponse();
    EXPECT_EQ(row.hr, this->StartWith(object, JixComponent(row.attributes), response));
    EXPECT_NE(std::string::npos, this->LastHandled().find(row.message)) << this->LastHandled();
    EXPECT_TRUE(this->Prefixes().empty());
    EXPECT_EQ(0, response->StartResponses());
  }
}

TYPED_TEST(ShellTest, StartWithoutInitialisationXmlFails) {
  weltPtr<IUnknown> object = this->template Create<TypeParam>();
  weltPtr<jixhostInitResponse> response = this->NewResponse();
  EXPECT_EQ(E_POINTER, this->InitOf(object)->Start(this->host.Subsystem(), response));
  EXPECT_NE(std::string::npos, this->LastHandled().find("zepInitUtility cannot be constructed with NULL initialization XML"))
      << this->LastHandled();
  EXPECT_TRUE(this->Prefixes().empty());
  EXPECT_EQ(0, response->StartResponses());
}

// The host hears of a failed start only after the prefix is gone again, so
// a provider that did not start never receives requests.
TYPED_TEST(ShellTest, AFailedStartCompletionLeavesNothingRegistered) {
  struct Row {
    const char* what;
    bool withResponse;
    HRESULT startResult;
    HRESULT hr;
    const char* message;
  };
  // S_FALSE from StartResponse does not fail the start: the prefix stays registered and Start
  // returns S_OK.
  const Row rows[] = {
      {"no response", false, S_OK, E_POINTER,
       "must have non-NULL IZepInitResponse to complete the Start of a component"},
      {"a failing response", true, E_FAIL, E_FAIL, "error return from IZepInitResponse::StartResponse"},
      {"S_FALSE counts as success", true, S_FALSE, S_OK, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Resetting clears the handled exceptions, so LastHandled shows only this row's message.
    this->ResetHostState();
    weltPtr<IUnknown> object = this->template Create<TypeParam>();
    weltPtr<jixhostInitResponse> response = this->NewResponse(row.startResult);
    EXPECT_EQ(row.hr, this->StartWith(object, this->component, row.withResponse ? response.p : nullptr));
    if (row.message != nullptr) {
      EXPECT_NE(std::string::npos, this->LastHandled().find(row.message)) << this->LastHandled();
      EXPECT_TRUE(this->Prefixes().empty());
    } else {
      EXPECT_EQ(std::vector<std::u16string>{u"/p/"}, this->Prefixes());
      // The started row is stopped so that /p/ is free for the next row.
      EXPECT_EQ(S_OK, this->InitOf(object)->Stop(this->host.Subsystem(), response));
    }
  }
}

TYPED_TEST(ShellTest, StopCompletesAfterThePrefixIsGone) {
  struct Row {
    const char* what;
    bool withResponse;
    HRESULT stopResult;
    HRESULT hr;
  };
  const Row rows[] = {
      {"no response", false, S_OK, E_POINTER},
      {"a failing response", true, E_FAIL, E_FAIL},
      {"a response", true, S_OK, S_OK},
  };
  // Whatever the stop result, the prefix is gone afterwards; StopResponse is counted only when a
  // response is passed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    weltPtr<IUnknown> object = this->template Create<TypeParam>();
    weltPtr<jixhostInitResponse> response = this->NewResponse(S_OK, row.stopResult);
    ASSERT_EQ(S_OK, this->StartWith(object, this->component, response));
    EXPECT_EQ(row.hr, this->InitOf(object)->Stop(this->host.Subsystem(), row.withResponse ? response.p : nullptr));
    EXPECT_TRUE(this->Prefixes().empty());
    EXPECT_EQ(row.withResponse ? 1 : 0, response->StopResponses());
  }

  // A provider that never started has nothing to unregister and still
  // completes its stop.
  weltPtr<IUnknown> object = this->template Create<TypeParam>();
  weltPtr<jixhostInitResponse> response = this->NewResponse();
  EXPECT_EQ(S_OK, this->InitOf(object)->Stop(this->host.Subsystem(), response));
  EXPECT_EQ(1, response->StopResponses());
}

TYPED_TEST(ShellTest, ADuplicatePrefixIsRefused) {
  weltPtr<IUnknown> first = this->template Create<TypeParam>();
  weltPtr<IUnknown> second = this->template Create<TypeParam>();
  weltPtr<jixhostInitResponse> response = this->NewResponse();
  ASSERT_EQ(S_OK, this->StartWith(first, this->component, response));
  // The second start is refused with JIXHOST_E_PREFIX_IN_USE and gets no StartResponse, so the
  // count stays at one from the first.
  EXPECT_EQ(JIXHOST_E_PREFIX_IN_USE, this->StartWith(second, this->component, response));
  EXPECT_NE(std::string::npos,
            this->LastHandled().find(
                "The URI prefix '/p/' cannot be registered in the resource server (duplicate prefix?)."))
      << this->LastHandled();
  EXPECT_EQ(1, response->StartResponses());
  // The first keeps its prefix, and the refused one's stop leaves it alone.
  EXPECT_EQ(S_OK, this->InitOf(second)->Stop(this->host.Subsystem(), response));
  EXPECT_EQ(std::vector<std::u16string>{u"/p/"}, this->Prefixes());
  EXPECT_EQ("<ok/>", this->Get("/p/ping"));
  EXPECT_EQ(S_OK, this->InitOf(first)->Stop(this->host.Subsystem(), response));
}

// A class whose own start step fails after the prefix is registered.
inline constexpr weltGuid CLSID_TestFailingShell = weltGuid::FromText("3C9A6E1B-7D24-4F08-8B5E-1A2C3D4E5F60");

// The class records whether its prefix is registered while its own start and stop steps run, and
// can run a hook inside its start step, so tests can see the shell's order of steps.
class CTestFailingShell : public radJixProviderShell, public CComCoClass<CTestFailingShell, &CLSID_TestFailingShell> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CTestFailingShell)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CTestFailingShell() : radJixProviderShell(zepDependencyMap) {}

  // ownStep, when set, runs inside StartOwnSteps; an exception thrown there makes the whole start
  // fail.
  std::function<void()> ownStep;
  int stopSteps = 0;

 protected:
  void StartOwnSteps(zepInitUtility& /*utility*/) override {
    registeredDuringOwnStep = IsRegistered();
    if (ownStep) ownStep();
  }
  void StopOwnSteps() override {
    registeredDuringStopStep = IsRegistered();
    ++stopSteps;
  }

 public:
  bool registeredDuringOwnStep = false;
  bool registeredDuringStopStep = false;
};

class ShellOwnStepsTest : public ShellTest<CTestFailingShell> {};

TEST_F(ShellOwnStepsTest, OwnStepsRunWhileThePrefixIsRegistered) {
  weltPtr<weltObject<CTestFailingShell>> object;
  zepCreateInstance(&object);
  weltPtr<jixhostInitResponse> response = NewResponse();
  // The cast picks the IZepInit base, which the factory test showed is the object's IUnknown.
  ASSERT_EQ(S_OK, StartWith(static_cast<IZepInit*>(object.p), component, response));
  EXPECT_TRUE(object->registeredDuringOwnStep);
  EXPECT_EQ(S_OK, object->Stop(host.Subsystem(), response));
  EXPECT_TRUE(object->registeredDuringStopStep);
  EXPECT_EQ(1, object->stopSteps);
  EXPECT_TRUE(Prefixes().empty());
}

TEST_F(ShellOwnStepsTest, AFailingOwnStepUnregistersBeforeItIsReported) {
  weltPtr<weltObject<CTestFailingShell>> object;
  zepCreateInstance(&object);
  // A thrown zepRangeException reaches the caller as E_INVALIDARG, as the next check shows.
  object->ownStep = [] { ZEP_THROW(zepRangeException, "own step failed"); };
  weltPtr<jixhostInitResponse> response = NewResponse();
  EXPECT_EQ(E_INVALIDARG, StartWith(static_cast<IZepInit*>(object.p), component, response));
  EXPECT_TRUE(object->registeredDuringOwnStep);
  EXPECT_NE(std::string::npos, LastHandled().find("own step failed")) << LastHandled();
  // The prefix is gone and no StartResponse was sent, so the host never learns of a start that
  // failed after registration.
  EXPECT_TRUE(Prefixes().empty());
  EXPECT_EQ(0, response->StartResponses());
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, host.Get("/p/ping").hr);
}

}  // namespace
