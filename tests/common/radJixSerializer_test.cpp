// The server-state serializer base: start and stop against the host's
// resource server, the read road with its liveness answer, and the update
// context.
#include "common/radJixSerializer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/jixhostObjects.h"
#include "host/jixhostResourceServer.h"
#include "strings/zepBuffer.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepAggregant.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepException.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepRuntimeTesting.h"

// The class id the CComCoClass base takes as its template argument.
inline constexpr weltGuid CLSID_TestJixProvider = weltGuid::FromText("6A0F3C21-54B7-4E0D-9B1C-2D3E4F5A6B7C");

// A server-state provider as the shell builds one, with hooks a test steers.
class CTestJixProvider : public zepAggregant,
                         public CComCoClass<CTestJixProvider, &CLSID_TestJixProvider>,
                         public zepInitImplementation,
                         public radJixSerializer {
 public:
  CTestJixProvider() : zepInitImplementation(this) {}
  // Counting each destruction lets the tests see when the last reference to a provider is gone.
  ~CTestJixProvider() override { ++Destroyed(); }

  // These four interfaces are the only ones the map exposes. The tests reach the provider through
  // IZepInit and the resource-provider calls.
  WELT_INTERFACE_MAP_BEGIN(CTestJixProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  void SetInitializationXml(IDomNode* xml) override { KeepInitializationXml(xml); }
  // The lambda is the provider's own start step. In AFailedStartUnregistersItsPrefix it runs after
  // the prefix is already registered, as the probe there checks.
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override {
    StartProvider(zepDependencyMap, host, response, [this](zepInitUtility&) {
      if (startWork) startWork();
    });
  }
  // Stop takes the prefix back. For a provider that never registered, it still sends a stop
  // response.
  void OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) override { StopProvider(response); }

  // A null tail is recorded as "<null>", so it cannot be confused with an empty string.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override {
    tails.push_back(tail == nullptr ? std::u16string(u"<null>") : std::u16string(tail));
    if (serialize) serialize(handler);
  }
  // While knowsAnyPath is set, every tail reaches the hook. When it is cleared, the base decides:
  // the bare prefix forms and "ping" only.
  bool KnowsPath(BSTR tail) override { return knowsAnyPath || radJixSerializer::KnowsPath(tail); }
  // Without a test hook, the base answers, which refuses with ZEP_E_UPDATE_NOT_SUPPORTED.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override {
    if (!update) return radJixSerializer::AnswerUpdate(uri, body, result);
    return update(uri, body, result);
  }

  std::function<void()> startWork;
  std::function<void(zepContentHandler&)> serialize;
  std::function<HRESULT(BSTR, IUnknown*, IZepResult**)> update;
  // One entry per read that reached the hook, in call order.
  std::vector<std::u16string> tails;
  // Off: the base's paths alone, the bare prefix.
  bool knowsAnyPath = true;

  // A function-local static shared by every instance, and never reset. Tests compare it before and
  // after.
  static std::atomic<int>& Destroyed() {
    static std::atomic<int> n{0};
    return n;
  }
};

namespace {

using Provider = weltPtr<weltObject<CTestJixProvider>>;

weltUnicodeString Wide(const std::u16string& text) {
  weltUnicodeString string;
  // The length is passed explicitly, so an empty text becomes a zero-length BSTR rather than null.
  // The hook then records u"" for it.
  string.m_str = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return string;
}

weltPtr<IDomElement> ParseRoot(const char* text) {
  weltPtr<IDomFactory> factory;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomFactory>(),
                                   reinterpret_cast<void**>(&factory)));
  weltPtr<IDomDocument> document;
  EXPECT_EQ(S_OK, factory->ParseDocument(nullptr, text, static_cast<int32_t>(std::strlen(text)), &document));
  weltPtr<IDomElement> root;
  // A document that does not parse leaves the root null.
  if (!!document) document->get_documentElement(&root);
  return root;
}

std::string XmlOf(IUnknown* answer) {
  // Markers that cannot be confused with written XML: "(none)" for no answer and "(not a node)"
  // for an answer that is not a DOM node.
  if (answer == nullptr) return "(none)";
  weltPtr<IDomNode> node;
  if (FAILED(answer->QueryInterface(weltUuidOf<IDomNode>(), reinterpret_cast<void**>(&node)))) return "(not a node)";
  std::string text;
  EXPECT_EQ(S_OK, jixhostWriteXml(node, &text));
  return text;
}

std::string LastHandled() {
  // Empty when nothing was handled. SetUp clears the list so only this test's messages appear.
  const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
  return handled.empty() ? std::string() : handled.back();
}

class radJixSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zepRuntimeTest_ClearHandledExceptions();
    host.Attach(jixhostSubsystem::Create());
    server.Attach(jixhostResourceServer::Create());
    response.Attach(jixhostInitResponse::Create());
    // The server is put in the host's registry under "ResourceServer". Prefixes() reads this same
    // server to see what a start registered.
    host->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(server.p));
  }

  void TearDown() override {
    // Clearing both keeps a prefix left by one test from making the next test's start fail as a
    // duplicate.
    server->Clear();
    host->Registry()->Clear();
  }

  // A new provider configured with the init element's attributes.
  Provider NewProvider(const std::string& initAttributes =
                           "resource_provider_uri='/status/' xml_name_outer='statuses' xml_name_inner='status'") {
    Provider provider;
    zepCreateInstance(&provider);
    // The attributes go on an init element inside component. The default names the /status/ prefix
    // and the outer and inner names that the start test reads back.
    weltPtr<IDomElement> xml = ParseRoot(("<component><init " + initAttributes + "/></component>").c_str());
    EXPECT_EQ(S_OK, provider->put_InitializationXml(xml));
    return provider;
  }

  HRESULT Start(CTestJixProvider* provider) { return provider->Start(host, response); }
  HRESULT Stop(CTestJixProvider* provider) { return provider->Stop(host, response); }

  // A read through the resource server, as the host runs one.
  std::pair<HRESULT, std::string> Get(const std::u16string& url) {
    weltUnicodeString uri = Wide(url);
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    // The server picks the provider by prefix. The hook then sees the rest of the URI, so
    // "/status/busy" arrives as "busy".
    const HRESULT hr = server->GetResource(uri.m_str, &answer, &second);
    return {hr, XmlOf(answer)};
  }

  std::vector<std::u16string> Prefixes() { return server->Prefixes(); }

  weltPtr<jixhostSubsystem> host;
  weltPtr<jixhostResourceServer> server;
  weltPtr<jixhostInitResponse> response;
};

TEST_F(radJixSerializerTest, StartRegistersThePrefixAndStopRemovesIt) {
  Provider provider = NewProvider();
  ASSERT_EQ(S_OK, Start(provider));
  EXPECT_EQ(1, response->StartResponses());
  EXPECT_EQ(std::vector<std::u16string>{u"/status/"}, Prefixes());
  EXPECT_TRUE(provider->IsRegistered());
  EXPECT_STREQ("statuses", provider->outerName.c_str());
  EXPECT_STREQ("status", provider->innerName.c_str());

  EXPECT_EQ(S_OK, Stop(provider));
  EXPECT_EQ(1, response->StopResponses());
  EXPECT_TRUE(Prefixes().empty());
  EXPECT_FALSE(provider->resourceServer);

  // A start after a stop runs every step again; so does a second start.
  ASSERT_EQ(S_OK, Start(provider));
  // A second start without a stop leaves just one prefix and does not fail as a duplicate.
  ASSERT_EQ(S_OK, Start(provider));
  EXPECT_EQ(std::vector<std::u16string>{u"/status/"}, Prefixes());
  EXPECT_EQ(S_OK, Stop(provider));
  EXPECT_TRUE(Prefixes().empty());
}

TEST_F(radJixSerializerTest, ThePrefixMustBeGiven) {
  struct Row {
    const char* attributes;
    HRESULT hr;
    const char* message;
  };
  const Row rows[] = {
      {"xml_name_outer='a'", E_POINTER,
       "Could not find required string attribute 'resource_provider_uri' in an XML node."},
      {"resource_provider_uri=''", E_INVALIDARG,
       "The string attribute 'resource_provider_uri' cannot be read: the value is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    Provider provider = NewProvider(row.attributes);
    // A missing attribute gives E_POINTER and an empty one gives E_INVALIDARG. Neither registers a
    // prefix or sends a start response.
    EXPECT_EQ(row.hr, Start(provider));
    EXPECT_NE(std::string::npos, LastHandled().find(row.message)) << LastHandled();
    EXPECT_TRUE(Prefixes().empty());
    EXPECT_EQ(0, response->StartResponses());
  }
}

TEST_F(radJixSerializerTest, ADuplicatePrefixFailsTheStart) {
  Provider first = NewProvider();
  ASSERT_EQ(S_OK, Start(first));
  Provider second = NewProvider();
  // The first provider already holds /status/. The second fails with the server's own code.
  EXPECT_EQ(JIXHOST_E_PREFIX_IN_USE, Start(second));
  EXPECT_NE(std::string::npos,
            LastHandled().find(
                "The URI prefix '/status/' cannot be registered in the resource server (duplicate prefix?)."))
      << LastHandled();
  // The failed provider keeps no server to unregister from later.
  EXPECT_FALSE(second->resourceServer);
  // Only the first provider's start was answered.
  EXPECT_EQ(1, response->StartResponses());
  // Its stop has nothing to unregister and still completes; the first
  // provider keeps its prefix.
  EXPECT_EQ(S_OK, Stop(second));
  // The second provider's stop still counts as a stop response.
  EXPECT_EQ(1, response->StopResponses());
  EXPECT_EQ(std::vector<std::u16string>{u"/status/"}, Prefixes());
  EXPECT_EQ(S_OK, Stop(first));
}

// A start that fails after the registration takes the prefix back before the
// host hears of the failure, so no request reaches a provider that did not
// start, and the resource server lets go of it.
TEST_F(radJixSerializerTest, AFailedStartUnregistersItsPrefix) {
  struct Row {
    const char* name;
    std::function<void(CTestJixProvider&, jixhostInitResponse&)> arrange;
    bool nullResponse;
    HRESULT hr;
    const char* message;
  };
  const Row rows[] = {
      {"own step throws",
       [](CTestJixProvider& provider, jixhostInitResponse&) {
         // The throw replaces the probe set below, so this row cannot check registeredDuringStart;
         // hence the skip further down.
         provider.startWork = [] { ZEP_THROW_RESULT(zepRunTimeException, "own step failed", E_ACCESSDENIED); };
       },
       false, E_ACCESSDENIED, "own step failed"},
      {"start response fails",
       [](CTestJixProvider&, jixhostInitResponse& response) { response.SetResults(E_FAIL, S_OK); }, false, E_FAIL,
       "error return from IZepInitResponse::StartResponse"},
      {"no start response", [](CTestJixProvider&, jixhostInitResponse&) {}, true, E_POINTER,
       "must have non-NULL IZepInitResponse to complete the Start of a component"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Read before the scope so the check below sees this row's provider alone.
    const int destroyed = CTestJixProvider::Destroyed();
    {
      Provider provider = NewProvider();
      row.arrange(*provider, *response);
      bool registeredDuringStart = false;
      // The probe shows the prefix was registered before the later failure, so the absence
      // afterward proves it was taken back.
      if (!provider->startWork) provider->startWork = [&] { registeredDuringStart = !Prefixes().empty(); };
      EXPECT_EQ(row.hr, provider->Start(host, row.nullResponse ? nullptr : response.p));
      if (row.hr != E_ACCESSDENIED) {
        EXPECT_TRUE(registeredDuringStart);
      }
      EXPECT_NE(std::string::npos, LastHandled().find(row.message)) << LastHandled();
      EXPECT_TRUE(Prefixes().empty());
      EXPECT_FALSE(provider->IsRegistered());
      EXPECT_FALSE(provider->resourceServer);
      // The response object is shared across rows, so its results are reset.
      response->SetResults(S_OK, S_OK);
    }
    // Going out of scope destroys the provider. So neither the server nor the response kept a
    // reference after the failed start.
    EXPECT_EQ(destroyed + 1, CTestJixProvider::Destroyed());
  }
}

TEST_F(radJixSerializerTest, StartWithoutInitializationXmlRegistersNothing) {
  Provider provider;
  zepCreateInstance(&provider);
  // Without init XML the start fails with E_POINTER before anything is registered.
  EXPECT_EQ(E_POINTER, Start(provider));
  EXPECT_TRUE(Prefixes().empty());
  EXPECT_EQ(0, response->StartResponses());
}

TEST_F(radJixSerializerTest, ReadsAnswerTheElementTheHookWrote) {
  Provider provider = NewProvider();
  provider->serialize = [](zepContentHandler& handler) {
    handler.StartElement(nullptr, "status", nullptr);
    handler.Attribute("state", "running");
    handler.EndAttributes();
    handler.StartElement(nullptr, "uptime", nullptr);
    handler.Attribute("seconds", "5");
    handler.EndAttributes();
    handler.EndElement(nullptr, "uptime", nullptr);
    handler.EndElement(nullptr, "status", nullptr);
  };
  ASSERT_EQ(S_OK, Start(provider));
  // The bare prefix reaches the hook with an empty tail.
  auto answer = Get(u"/status/");
  EXPECT_EQ(S_OK, answer.first);
  EXPECT_EQ("<status state=\"running\"><uptime seconds=\"5\"/></status>", answer.second);
  EXPECT_EQ(S_OK, Stop(provider));
}

// The hook sees the URI without its leading "?" and "/" characters.
TEST_F(radJixSerializerTest, TheHookReceivesTheTailOfTheUri) {
  struct Row {
    const char16_t* uri;
    const char16_t* tail;
  };
  const Row rows[] = {
      {u"summary", u"summary"}, {u"/a/b", u"a/b"},   {u"x?y=1/z", u"x?y=1/z"}, {u"?/[@id='x']", u"[@id='x']"},
      {u"//", u"//"},           {u"", u""},          {u"a/ping", u"a/ping"},   {u"pings", u"pings"},
      {u"Ping", u"Ping"},       {u"ping?x", u"ping?x"},
  };
  Provider provider = NewProvider();
  // The provider is not started, so the reads call it directly with the whole URI. Only leading
  // "?" and "/" characters are stripped: "?/[@id='x']" gives "[@id='x']", while "//" is kept as
  // is.
  for (const Row& row : rows) {
    weltUnicodeString uri = Wide(row.uri);
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    EXPECT_EQ(S_OK, provider->GetResource(uri.m_str, &answer, &second));
    // The hook wrote nothing, so the read succeeds with no answer.
    EXPECT_FALSE(answer);
    EXPECT_EQ(nullptr, second.m_str);
    ASSERT_FALSE(provider->tails.empty());
    EXPECT_EQ(std::u16string(row.tail), provider->tails.back());
  }
  // Every row reached the hook once, 10 tails in all.
  EXPECT_EQ(sizeof(rows) / sizeof(rows[0]), provider->tails.size());
}

// A provider of one answer knows the bare prefix alone: any other path
// fails with E_INVALIDARG and reaches no hook, while "ping" is answered.
TEST_F(radJixSerializerTest, APathThatNamesNothingFailsBeforeTheHook) {
  Provider provider = NewProvider();
  provider->knowsAnyPath = false;
  // Each of these is only "?" and "/" characters or nothing, so it counts as the bare prefix and
  // reaches the hook.
  for (const char16_t* uri : {u"", u"/", u"?", u"//?/"}) {
    weltUnicodeString path = Wide(uri);
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    EXPECT_EQ(S_OK, provider->GetResource(path.m_str, &answer, &second));
  }
  EXPECT_EQ(4u, provider->tails.size());
  for (const char16_t* uri : {u"x", u"/[@id='x']x", u"?a=1", u"a//", u"//a", u"junk/"}) {
    weltUnicodeString path = Wide(uri);
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    // These are refused before the hook, leaving the tail count at 4.
    EXPECT_EQ(E_INVALIDARG, provider->GetResource(path.m_str, &answer, &second));
    EXPECT_FALSE(answer);
  }
  EXPECT_EQ(4u, provider->tails.size());
  weltUnicodeString ping = Wide(u"ping");
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  EXPECT_EQ(S_OK, provider->GetResource(ping.m_str, &answer, &second));
  // "ping" is answered even though the base knows no other named path.
  EXPECT_TRUE(answer);
}

// The liveness answer takes no lock: it comes while another request of the
// provider is inside its hook.
TEST_F(radJixSerializerTest, PingIsAnsweredWhileARequestHoldsTheMutex) {
  Provider provider = NewProvider();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The hook signals that it has entered and then blocks, holding the provider's mutex until
  // released.
  provider->serialize = [&](zepContentHandler&) {
    entered.set_value();
    released.wait();
  };
  ASSERT_EQ(S_OK, Start(provider));
  std::thread busy([&] { Get(u"/status/busy"); });
  // The pings start only once the busy read is inside the hook.
  entered.get_future().wait();
  // Every form whose tail starts with "ping" after the stripped "?" and "/" characters is answered
  // as liveness, with anything after ping ignored.
  for (const char16_t* uri : {u"/status/ping", u"/status/ping/more", u"/status//ping", u"/status/ping/", u"/status/?ping"}) {
    auto answer = Get(uri);
    EXPECT_EQ(S_OK, answer.first);
    EXPECT_EQ("<ok/>", answer.second);
  }
  release.set_value();
  busy.join();
  // The pings never reached the hook; only the busy read is recorded.
  EXPECT_EQ(std::vector<std::u16string>{u"busy"}, provider->tails);
  EXPECT_EQ(S_OK, Stop(provider));
}

TEST_F(radJixSerializerTest, FailedReadsHandOutNothing) {
  struct Row {
    const char* name;
    std::function<void(zepContentHandler&)> serialize;
    HRESULT hr;
    const char* message;
  };
  const Row rows[] = {
      {"unterminated",
       [](zepContentHandler& handler) {
         handler.StartElement(nullptr, "open", nullptr);
         handler.EndAttributes();
       },
       E_INVALIDARG, "invalid input content, unterminated elements"},
      {"hook throws",
       [](zepContentHandler&) { ZEP_THROW_RESULT(zepRunTimeException, "cannot read", E_ACCESSDENIED); },
       E_ACCESSDENIED, "cannot read"},
      {"end without start", [](zepContentHandler& handler) { handler.EndElement(nullptr, "x", nullptr); }, E_FAIL,
       "zepSequenceException"},
  };
  Provider provider = NewProvider();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    provider->serialize = row.serialize;
    // A non-null marker, so the check below proves that a failed read leaves the caller's pointer
    // untouched.
    IUnknown* answer = reinterpret_cast<IUnknown*>(&provider);  // any non-null marker
    IUnknown* const before = answer;
    weltUnicodeString second;
    weltUnicodeString uri = Wide(u"x");
    EXPECT_EQ(row.hr, provider->GetResource(uri.m_str, &answer, &second));
    EXPECT_EQ(before, answer);
    EXPECT_NE(std::string::npos, LastHandled().find(row.message)) << LastHandled();
    // Each failure goes through the runtime's exception handling, which logs "Exception Handled"
    // with the cause.
    EXPECT_NE(std::string::npos, LastHandled().find("Exception Handled"));
  }
  // The mutex was given back each time.
  provider->serialize = nullptr;
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  weltUnicodeString uri = Wide(u"x");
  // A read after three failures still gets through. The mutex was not left held by any of them.
  EXPECT_EQ(S_OK, provider->GetResource(uri.m_str, &answer, &second));
}

TEST_F(radJixSerializerTest, NullOutPointersAreRefusedBeforeTheHook) {
  Provider provider = NewProvider();
  weltUnicodeString uri = Wide(u"x");
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  EXPECT_EQ(E_POINTER, provider->GetResource(uri.m_str, &answer, nullptr));
  EXPECT_EQ(E_POINTER, provider->GetResource(uri.m_str, nullptr, &second));
  // Both null out pointers were refused before the hook recorded any tail.
  EXPECT_TRUE(provider->tails.empty());
  // Creating a context also needs an out pointer.
  EXPECT_EQ(E_POINTER, provider->CreateUpdateContext(nullptr));
}

TEST_F(radJixSerializerTest, UpdatesAreNotSupportedByTheBase) {
  Provider provider = NewProvider();
  weltUnicodeString uri = Wide(u"x");
  IZepResult* result = nullptr;
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, provider->UpdateResource(uri.m_str, nullptr, &result));
  // The refusal leaves the result null.
  EXPECT_EQ(nullptr, result);

  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, provider->CreateUpdateContext(&context));
  // Any IUnknown serves as a body; the base refuses it regardless.
  weltPtr<IUnknown> body(static_cast<IZepInit*>(provider.p));
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, context->GetProvider(nullptr, body, &result));
  EXPECT_EQ(nullptr, result);
}

TEST_F(radJixSerializerTest, TheUpdateContextAppliesEachBodyAtOnce) {
  Provider provider = NewProvider();
  std::vector<std::u16string> uris;
  IUnknown* seenBody = nullptr;
  provider->update = [&](BSTR uri, IUnknown* body, IZepResult** result) {
    uris.push_back(uri);
    seenBody = body;
    *result = nullptr;
    return S_OK;
  };
  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, provider->CreateUpdateContext(&context));
  weltPtr<IUnknown> body(static_cast<IZepInit*>(provider.p));
  // A non-null marker that the hook must overwrite.
  IZepResult* result = reinterpret_cast<IZepResult*>(1);
  EXPECT_EQ(S_OK, context->GetProvider(nullptr, body, &result));
  // GetProvider applies the body at once, through AnswerUpdate, under the URI "mode=replace_all".
  EXPECT_EQ(std::vector<std::u16string>{u"mode=replace_all"}, uris);
  EXPECT_EQ(body.p, seenBody);

  EXPECT_EQ(E_POINTER, context->GetProvider(nullptr, nullptr, &result));
  // A null body is refused with E_POINTER before the hook, so the URI list still holds one entry.
  EXPECT_NE(std::string::npos, LastHandled().find("NULL argument in GetProvider call"));
  EXPECT_EQ(1u, uris.size());

  // Commit and rollback both succeed; each body was already applied.
  EXPECT_EQ(S_OK, context->CommitUpdates());
  EXPECT_EQ(S_OK, context->RollbackUpdates());
}

TEST_F(radJixSerializerTest, TryCommitUpdatesAlwaysAnswersSuccess) {
  Provider provider = NewProvider();
  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, provider->CreateUpdateContext(&context));
  weltPtr<IZepResult> result;
  ASSERT_EQ(S_OK, context->TryCommitUpdates(&result));
  ASSERT_TRUE(!!result);
  int32_t status = 0;
  EXPECT_EQ(S_OK, result->GetStatus(&status));
  // The status is 200 whatever was applied. The message text below is fixed as the context words
  // it.
  EXPECT_EQ(200, status);
  weltUnicodeString message;
  EXPECT_EQ(S_OK, result->GetMessage(&message));
  EXPECT_EQ(std::u16string(u"Exception occured during UpdateResource: "
                           u"radJixSerializerUpdateContext::TryCommitUpdates:  success!\n\n"),
            std::u16string(message.m_str));
  // A null out pointer is accepted here, unlike in GetProvider.
  EXPECT_EQ(S_OK, context->TryCommitUpdates(nullptr));
}

// A context that outlives the caller's reference to its provider keeps the
// provider alive, so its GetProvider never reaches a destroyed object.
TEST_F(radJixSerializerTest, TheUpdateContextHoldsItsProvider) {
  const int destroyed = CTestJixProvider::Destroyed();
  weltPtr<IZepResourceProviderUpdateContext> context;
  {
    Provider provider = NewProvider();
    ASSERT_EQ(S_OK, provider->CreateUpdateContext(&context));
  }
  // The caller's reference is gone, but the context still keeps the provider alive.
  EXPECT_EQ(destroyed, CTestJixProvider::Destroyed());
  weltPtr<IUnknown> body(static_cast<IZepResourceServer*>(server.p));
  IZepResult* result = nullptr;
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, context->GetProvider(nullptr, body, &result));
  context.Release();
  // Releasing the context drops the provider's last reference.
  EXPECT_EQ(destroyed + 1, CTestJixProvider::Destroyed());
}

}  // namespace
