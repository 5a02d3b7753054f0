// GET and PUT through the resource server, and the host's UTF-8 text.
#include "host/jixhostRequest.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "clients/IZepAuditLog.h"
#include "content/IZepMediaContent.h"
#include "host/adminRequests.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

constexpr char16_t kXmlContentType[] = u"text/xml";
constexpr char kNotFound[] = "no registered prefix and no node of the host configuration matches the URL";

// An update body as the host hands it to a provider.
class bodyMediaContent final : public zepPlatformObject<IZepMediaContent> {
 public:
  explicit bodyMediaContent(std::string bytes) : m_bytes(std::move(bytes)) {}

  HRESULT GetContentType(BSTR* contentType) override {
    if (contentType == nullptr) return E_POINTER;
    *contentType = zepTextNewBstr(kXmlContentType);
    return *contentType != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetContentLength(int32_t* length) override {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<int32_t>(m_bytes.size());
    return S_OK;
  }
  HRESULT GetContent(uint8_t* destination, int32_t count) override {
    if (count < 0 || static_cast<size_t>(count) > m_bytes.size()) return E_INVALIDARG;
    if (count > 0 && destination == nullptr) return E_POINTER;
    if (count > 0) std::memcpy(destination, m_bytes.data(), static_cast<size_t>(count));
    return S_OK;
  }

 private:
  ~bodyMediaContent() = default;
  std::string m_bytes;
};

// A string out of an interface call, freed when the holder goes.
struct OwnedText {
  BSTR value = nullptr;
  ~OwnedText() { SysFreeString(value); }
};

// The reads that the answer records as failed, as the administration
// server takes them from a read answer's audit log.
void ReadFailedReads(IZepMediaContent* content, jixhostOutcome* outcome) {
  weltPtr<IZepAuditLog> audit;
  if (FAILED(content->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&audit))) || !audit)
    return;
  OwnedText rendered;
  if (FAILED(audit->Render(INT32_MAX, &rendered.value)) || rendered.value == nullptr) return;
  const std::string text = zepTextToUtf8(zepTextFromBstr(rendered.value));
  if (text.find("success='0'") != std::string::npos) outcome->readFailures = text;
}

HRESULT ReadMediaContent(IZepMediaContent* content, jixhostOutcome* outcome) {
  OwnedText type;
  HRESULT hr = content->GetContentType(&type.value);
  if (FAILED(hr)) return hr;
  int32_t length = 0;
  if (FAILED(hr = content->GetContentLength(&length))) return hr;
  std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
  if (length > 0 && FAILED(hr = content->GetContent(bytes.data(), length))) return hr;
  outcome->hasBody = true;
  outcome->contentType = zepTextToUtf8(zepTextFromBstr(type.value));
  outcome->body.assign(bytes.begin(), bytes.end());
  ReadFailedReads(content, outcome);
  return S_OK;
}

}  // namespace

jixhostOutcome jixhostGet(IZepResourceProvider* server, const std::u16string& url) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = zepTextNewBstr(url);
  weltPtr<IUnknown> answer;
  OwnedText second;
  outcome.hr = server->GetResource(uri.value, &answer, &second.value);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (FAILED(outcome.hr)) return outcome;
  // A provider that has nothing for the path succeeds without an answer.
  if (!answer) return outcome;
  weltPtr<IDomNode> node;
  weltPtr<IZepMediaContent> content;
  weltPtr<IZepNodeReference> reference;
  if (SUCCEEDED(answer.QueryInterface(&reference)) && reference) {
    // The resource server holds the node; it hands it out by the same URL.
    weltPtr<IZepNodeFinder> finder;
    HRESULT hr = server->QueryInterface(weltUuidOf<IZepNodeFinder>(), reinterpret_cast<void**>(&finder));
    OwnedText rest;
    if (SUCCEEDED(hr)) hr = finder->FindNode(uri.value, &node, &rest.value);
    if (FAILED(hr) || !node) {
      outcome.hr = FAILED(hr) ? hr : E_FAIL;
      outcome.problem = "the node that the answer refers to cannot be found";
      return outcome;
    }
  }
  if (node || (SUCCEEDED(answer.QueryInterface(&node)) && node)) {
    std::string text;
    HRESULT hr = jixhostWriteXml(node, &text);
    if (FAILED(hr)) {
      outcome.hr = hr;
      outcome.problem = "the DOM answer cannot be written as XML";
      return outcome;
    }
    outcome.hasBody = true;
    outcome.contentType = jixhostToUtf8(std::u16string(kXmlContentType));
    outcome.body = text;
  } else if (SUCCEEDED(answer.QueryInterface(&content)) && content) {
    HRESULT hr = ReadMediaContent(content, &outcome);
    if (FAILED(hr)) {
      outcome.hr = hr;
      outcome.problem = "the media content answer cannot be read";
    }
  } else {
    outcome.problem = "the answer is neither a DOM node nor a media content";
  }
  return outcome;
}

namespace {

// The status, message and audit log of an update's result object.
void ReadResult(IZepResult* result, jixhostOutcome& outcome) {
  // Result objects may answer only the retrieval part of IZepResult; their
  // audit log, when they carry one, through IZepAuditLog.
  weltPtr<IZepResultRetrieval> retrieval;
  if (FAILED(result->QueryInterface(weltUuidOf<IZepResultRetrieval>(), reinterpret_cast<void**>(&retrieval))) ||
      !retrieval) {
    retrieval = static_cast<IZepResultRetrieval*>(result);
  }
  int32_t status = 0;
  if (SUCCEEDED(retrieval->GetStatus(&status))) {
    outcome.hasStatus = true;
    outcome.status = status;
  }
  OwnedText message;
  if (SUCCEEDED(retrieval->GetMessage(&message.value)) && message.value != nullptr) {
    outcome.hasMessage = true;
    outcome.message = zepTextToUtf8(zepTextFromBstr(message.value));
  }
  weltPtr<IZepAuditLog> audit;
  if (SUCCEEDED(result->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&audit))) && audit) {
    OwnedText rendered;
    if (SUCCEEDED(audit->Render(INT32_MAX, &rendered.value)) && rendered.value != nullptr) {
      outcome.hasAudit = true;
      outcome.audit = zepTextToUtf8(zepTextFromBstr(rendered.value));
    }
  }
}

}  // namespace

jixhostOutcome jixhostPut(IZepResourceProvider* server, const std::u16string& url, const std::string* body) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = zepTextNewBstr(url);
  weltPtr<IZepMediaContent> content;
  if (body != nullptr) content.Attach(new bodyMediaContent(*body));
  weltPtr<IZepResult> result;
  outcome.hr = server->UpdateResource(uri.value, content, &result);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (result) ReadResult(result, outcome);
  return outcome;
}

jixhostOutcome jixhostPutChecked(jixhostResourceServer* server, const std::u16string& url, const std::string* body,
                                 IRadAccessCheck* check) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = zepTextNewBstr(url);
  weltPtr<IZepMediaContent> content;
  if (body != nullptr) content.Attach(new bodyMediaContent(*body));
  weltPtr<IZepResult> result;
  outcome.hr = server->UpdateResourceWithAccessCheck(uri.value, content, &result, check);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (outcome.hr == E_ACCESSDENIED && !result) outcome.problem = "the caller may not write to the URL";
  if (result) ReadResult(result, outcome);
  return outcome;
}

jixhostOutcome jixhostPost(IZepResourceProvider* server, const std::u16string& url, const std::string& body,
                           jixhostPostResponse* response, jixhostPostDelivery delivery, size_t pieceSize) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = zepTextNewBstr(url);
  weltPtr<IUnknown> answer;
  OwnedText second;
  outcome.hr = server->GetResource(uri.value, &answer, &second.value);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (FAILED(outcome.hr)) return outcome;
  weltPtr<IRadPost> post;
  if (!answer || FAILED(answer.QueryInterface(&post)) || !post) {
    outcome.hr = E_NOINTERFACE;
    outcome.problem = "the URL does not answer with a posted-request object";
    return outcome;
  }
  // The host tells the length it will deliver; a body beyond 2 GiB cannot
  // be told and is refused here.
  if (body.size() > static_cast<size_t>(INT32_MAX)) {
    outcome.hr = E_INVALIDARG;
    outcome.problem = "the body is too large to post";
    return outcome;
  }
  const int32_t length = static_cast<int32_t>(body.size());
  HRESULT hr = post->BeginPost(length);
  if (SUCCEEDED(hr)) {
    if (delivery == jixhostPostDelivery::mediaContent) {
      weltPtr<IZepMediaContent> content;
      content.Attach(new bodyMediaContent(body));
      hr = post->PostMediaContent(content);
      if (FAILED(hr)) outcome.problem = "PostMediaContent failed";
    } else {
      const size_t piece = pieceSize > 0 ? pieceSize : 1;
      for (size_t at = 0; at < body.size() && SUCCEEDED(hr); at += piece) {
        const size_t count = body.size() - at < piece ? body.size() - at : piece;
        hr = post->PostData(reinterpret_cast<const uint8_t*>(body.data() + at), static_cast<int32_t>(count));
        if (FAILED(hr)) outcome.problem = "PostData failed";
      }
    }
  } else {
    outcome.problem = "BeginPost failed";
  }
  // The post answers even a body it refused, so the answer is asked for
  // whatever the delivery gave.
  const HRESULT ended = post->EndPost(static_cast<IRadHttpPostResponse*>(response));
  outcome.hasBody = true;
  outcome.contentType = "text/xml";
  outcome.body = response->Content();
  outcome.hr = FAILED(hr) ? hr : ended;
  if (FAILED(ended) && outcome.problem.empty()) outcome.problem = "EndPost failed";
  return outcome;
}

std::string jixhostToUtf8(const std::u16string& text) { return zepTextToUtf8(text); }

std::u16string jixhostFromUtf8(const std::string& text) { return zepTextFromUtf8(text.data(), text.size()); }

bool jixhostIsUtf8(const std::string& text) { return zepTextIsUtf8(text); }
