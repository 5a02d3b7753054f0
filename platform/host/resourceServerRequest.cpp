// GET and PUT through the resource server, and the host's UTF-8 text.
#include "host/jixhostRequest.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "clients/IZepAuditLog.h"
#include "content/IZepMediaContent.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"

namespace {

std::u16string Text(BSTR text) { return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

BSTR NewBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

// The length of the UTF-8 sequence at text[i] and its code point; 0 when the
// bytes there are no well-formed sequence.
size_t Utf8Sequence(const std::string& text, size_t i, uint32_t* code) {
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

constexpr char16_t kXmlContentType[] = u"text/xml";
constexpr char kNotFound[] = "no registered prefix and no node of the host configuration matches the URL";

// An update body as the host hands it to a provider.
class bodyMediaContent final : public IZepMediaContent {
 public:
  explicit bodyMediaContent(std::string bytes) : m_bytes(std::move(bytes)) {}

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepMediaContent>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepMediaContent*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++m_count); }
  uint32_t Release() override {
    int32_t n = --m_count;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
  }

  HRESULT GetContentType(BSTR* contentType) override {
    if (contentType == nullptr) return E_POINTER;
    *contentType = NewBstr(kXmlContentType);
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
  std::atomic<int32_t> m_count{1};
  std::string m_bytes;
};

// A string out of an interface call, freed when the holder goes.
struct OwnedText {
  BSTR value = nullptr;
  ~OwnedText() { SysFreeString(value); }
};

HRESULT ReadMediaContent(IZepMediaContent* content, jixhostOutcome* outcome) {
  OwnedText type;
  HRESULT hr = content->GetContentType(&type.value);
  if (FAILED(hr)) return hr;
  int32_t length = 0;
  if (FAILED(hr = content->GetContentLength(&length))) return hr;
  std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
  if (length > 0 && FAILED(hr = content->GetContent(bytes.data(), length))) return hr;
  outcome->hasBody = true;
  outcome->contentType = jixhostToUtf8(Text(type.value));
  outcome->body.assign(bytes.begin(), bytes.end());
  return S_OK;
}

}  // namespace

jixhostOutcome jixhostGet(IZepResourceProvider* server, const std::u16string& url) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = NewBstr(url);
  weltPtr<IUnknown> answer;
  OwnedText second;
  outcome.hr = server->GetResource(uri.value, &answer, &second.value);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (FAILED(outcome.hr)) return outcome;
  if (!answer) {
    outcome.problem = "the provider gave no answer";
    return outcome;
  }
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

jixhostOutcome jixhostPut(IZepResourceProvider* server, const std::u16string& url, const std::string* body) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = NewBstr(url);
  weltPtr<IZepMediaContent> content;
  if (body != nullptr) content.Attach(new bodyMediaContent(*body));
  weltPtr<IZepResult> result;
  outcome.hr = server->UpdateResource(uri.value, content, &result);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (!result) return outcome;
  // Result objects may answer only the retrieval part of IZepResult; their
  // audit log, when they carry one, through IZepAuditLog.
  weltPtr<IZepResultRetrieval> retrieval;
  if (FAILED(result.QueryInterface(&retrieval)) || !retrieval) retrieval = static_cast<IZepResultRetrieval*>(result);
  int32_t status = 0;
  if (SUCCEEDED(retrieval->GetStatus(&status))) {
    outcome.hasStatus = true;
    outcome.status = status;
  }
  OwnedText message;
  if (SUCCEEDED(retrieval->GetMessage(&message.value)) && message.value != nullptr) {
    outcome.hasMessage = true;
    outcome.message = jixhostToUtf8(Text(message.value));
  }
  weltPtr<IZepAuditLog> audit;
  if (SUCCEEDED(result.QueryInterface(&audit)) && audit) {
    OwnedText rendered;
    if (SUCCEEDED(audit->Render(INT32_MAX, &rendered.value)) && rendered.value != nullptr) {
      outcome.hasAudit = true;
      outcome.audit = jixhostToUtf8(Text(rendered.value));
    }
  }
  return outcome;
}

std::string jixhostToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::u16string jixhostFromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0xFFFD;
    size_t length = Utf8Sequence(text, i, &code);
    if (length == 0) {
      code = 0xFFFD;
      length = 1;
    }
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

bool jixhostIsUtf8(const std::string& text) {
  uint32_t code = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8Sequence(text, i, &code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}
