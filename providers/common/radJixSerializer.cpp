// The server-state serializer base and its update context.
#include "common/radJixSerializer.h"

#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "content/zepDomBuilder.h"
#include "content/zepDomUtility.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "zep/zepBoundary.h"
#include "zep/zepCoCreate.h"
#include "zep/zepException.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

const zepBSTRConstant kResourceProviderUri("resource_provider_uri");
const zepBSTRConstant kXmlNameOuter("xml_name_outer");
const zepBSTRConstant kXmlNameInner("xml_name_inner");
// The update that a context's body stands for.
const zepBSTRConstant kReplaceAll("mode=replace_all");

const char kResourceServer[] = "ResourceServer";
const char kUnterminatedElements[] = "invalid input content, unterminated elements";
const char kNullBody[] = "NULL argument in GetProvider call";
const char kPathNamesNothing[] = "According to the URL of this HTTP get, the path '%s' names nothing that %s answers\n";
const char kTryCommitSuccess[] = "radJixSerializerUpdateContext::TryCommitUpdates:  success!\n";

// The runtime's DOM, asked for with the creation options 3.
constexpr teInstanceCreationOptions kDomFactoryOptions = 3;

weltPtr<IDomFactory> NewDomFactory() {
  weltPtr<IDomFactory> factory;
  zepDomUtility::CreateDomFactory(factory, CLSID_CDomFactory, nullptr, kDomFactoryOptions);
  return factory;
}

}  // namespace

radJixSerializer::radJixSerializer()
    : domFactory(NewDomFactory()),
      debugLog(radProviderUtility::XmlNames::bstrProvider, zepLogLevel::Debug),
      errorLog(radProviderUtility::XmlNames::bstrProvider, zepLogLevel::Error),
      configurationLog(zepLogCategory::Configuration, zepLogLevel::Error),
      registered(false) {}

radJixSerializer::~radJixSerializer() = default;

HRESULT radJixSerializer::AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  weltUnicodeString tail;
  const HRESULT read = ZEP_BOUNDARY([&] { UriTail(uri, tail); });
  if (FAILED(read)) return read;
  if (!radProviderUtility::IsPingRequest(tail.m_str) && !KnowsPath(tail.m_str)) return RefusePath(tail.m_str);
  return ZEP_BOUNDARY([&] {
    zepDomBuilder builder(domFactory);
    zepContentHandler& handler = builder;
    handler.StartDocument();

    // A liveness request never waits for a request in progress.
    if (radProviderUtility::IsPingRequest(tail.m_str)) {
      handler.StartElement(nullptr, radProviderUtility::XmlNames::szOk, radProviderUtility::XmlNames::szOk);
      handler.EndAttributes();
      handler.EndElement(nullptr, radProviderUtility::XmlNames::szOk, radProviderUtility::XmlNames::szOk);
    } else {
      os_scoped_lock lock(&mutex, true);
      SerializeResource(tail.m_str, handler);
    }

    if (!builder.IsStackEmpty()) ZEP_THROW(zepRangeException, kUnterminatedElements);

    weltPtr<IDomDocument> document;
    builder.GetDocument(&document);
    weltPtr<IDomNode> root;
    if (!!document) zepDomUtility::GetFirstChild(document, root);
    *answer = root.Detach();
  });
}

HRESULT radJixSerializer::AnswerUpdate(BSTR /*uri*/, IUnknown* /*body*/, IZepResult** /*result*/) {
  return ZEP_E_UPDATE_NOT_SUPPORTED;
}

void radJixSerializer::LogRequestBegin(const std::string& line) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << radProviderUtility::LogText(line) << "\n";
}

HRESULT radJixSerializer::CreateUpdateContext(IZepResourceProviderUpdateContext** context) {
  if (context == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&] {
    weltPtr<weltObject<radJixSerializerUpdateContext>> created;
    zepCreateInstance(&created);
    created->Bind(this);
    *context = static_cast<weltObject<radJixSerializerUpdateContext>*>(created.Detach());
  });
}

void radJixSerializer::SerializeResource(BSTR /*tail*/, zepContentHandler& /*handler*/) {}

bool radJixSerializer::KnowsPath(BSTR tail) {
  std::vector<std::u16string> segments;
  return radProviderUtility::ReadPathSegments(tail, segments) && segments.empty();
}

HRESULT radJixSerializer::RefusePath(BSTR tail) {
  if (errorLog.IsEnabled()) {
    const std::string path = radProviderUtility::LogText(zepText::Utf8Whole(tail, weltUnicodeString::LengthOf(tail)));
    const std::string prefix = radProviderUtility::LogText(zepText::Utf8Whole(uriPrefix.m_str, uriPrefix.Length()));
    std::string line = kPathNamesNothing;
    line.replace(line.find("%s"), 2, path);
    line.replace(line.find("%s"), 2, prefix);
    zepLogBuffer(&errorLog) << line;
  }
  return E_INVALIDARG;
}

void radJixSerializer::UriTail(BSTR uri, weltUnicodeString& tail) {
  const uint32_t length = weltUnicodeString::LengthOf(uri);
  uint32_t start = 0;
  while (start < length && (uri[start] == u'?' || uri[start] == u'/')) ++start;
  if (start == length) start = 0;
  tail = nullptr;
  if (uri == nullptr) return;
  tail.Attach(weltUnicodeString::AllocateCopy(uri + start, length - start));
  if (tail.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, "bstrResult != NULL");
}

void radJixSerializer::Init(const char* const* dependencyMap, zepInitUtility& utility) {
  // A second start re-reads the configuration under a new registration.
  Term();

  zepGetProvider(dependencyMap, utility, kResourceServer, &resourceServer);

  zepConnectLogClient(debugLog, dependencyMap, utility);
  zepConnectLogClient(errorLog, dependencyMap, utility);
  zepConnectLogClient(configurationLog, dependencyMap, utility);

  const zepDataElement init(utility.GetInitElement());
  uriPrefix = nullptr;
  weltUnicodeString outer;
  weltUnicodeString inner;
  init.GetAttribute(kResourceProviderUri, uriPrefix);
  init.GetAttribute(kXmlNameOuter, outer);
  init.GetAttribute(kXmlNameInner, inner);
  outerName = outer.m_str;
  innerName = inner.m_str;

  // Without a prefix the provider could only claim the empty prefix, that
  // is every request of the server.
  if (uriPrefix.m_str == nullptr) init.ThrowMissingAttribute(kResourceProviderUri, "string");
  if (uriPrefix.Length() == 0) init.ThrowUnreadableAttribute(kResourceProviderUri, "string", "the value is empty");

  const HRESULT hr = resourceServer->RegisterProvider(uriPrefix.m_str, this);
  if (FAILED(hr)) {
    resourceServer.Release();
    zepNotBSTRImp<char> prefix;
    prefix = uriPrefix.m_str;
    const std::string message = std::string("The URI prefix '") + prefix.c_str() +
                                "' cannot be registered in the resource server (duplicate prefix?).";
    ZEP_THROW_RESULT(zepRunTimeException, message.c_str(), hr);
  }
  registered = true;
}

void radJixSerializer::Term() {
  if (!resourceServer) return;
  if (registered) {
    registered = false;
    resourceServer->UnregisterProvider(uriPrefix.m_str, this);
  }
  resourceServer.Release();
}

void radJixSerializer::KeepInitializationXml(IDomNode* xml) { initializationXml = xml; }

void radJixSerializer::StartProvider(const char* const* dependencyMap, IZepSubsystem* host,
                                     IZepInitResponse* response,
                                     const std::function<void(zepInitUtility&)>& ownSteps) {
  zepInitImplementation::StartOrUndo(
      host, initializationXml, response, [&](zepInitUtility& utility) { Init(dependencyMap, utility); }, ownSteps,
      [this] { Term(); });
}

void radJixSerializer::StopProvider(IZepInitResponse* response, const std::function<void()>& ownSteps) {
  if (ownSteps) ownSteps();
  Term();
  zepInitImplementation::CompleteStop(response);
}

HRESULT radJixSerializerUpdateContext::CommitUpdates() { return S_OK; }

HRESULT radJixSerializerUpdateContext::RollbackUpdates() { return S_OK; }

HRESULT radJixSerializerUpdateContext::GetProvider(BSTR /*reserved*/, IUnknown* body, IZepResult** result) {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    if (body == nullptr) ZEP_THROW(zepTargetDoesNotExistException, kNullBody);
    return provider->UpdateResource(kReplaceAll, body, result);
  });
}

HRESULT radJixSerializerUpdateContext::TryCommitUpdates(IZepResult** result) {
  if (result == nullptr) return S_OK;
  return ZEP_BOUNDARY([&] {
    weltUnicodeString text;
    text = kTryCommitSuccess;
    weltPtr<IZepResultRetrieval> made;
    zepUpdateResourceErrorResult::MakeErrorResult(200, text.m_str, &made);
    weltPtr<IZepResult> answer;
    const HRESULT hr = made.QueryInterface(&answer);
    if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "result object does not offer IZepResult", hr);
    *result = answer.Detach();
  });
}

void radJixSerializerUpdateContext::Bind(radJixSerializer* serializer) { provider = serializer; }
