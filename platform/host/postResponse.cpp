// The stand-in administration server's recording post response.
#include "host/jixhostPostResponse.h"

#include "zep/weltSystemIDs.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

// The new response starts with no access check installed until SetAccessCheck is called; every
// reference it hands out is governed by AddRef and Release below.
jixhostPostResponse* jixhostPostResponse::Create() { return new jixhostPostResponse; }

jixhostPostResponse::~jixhostPostResponse() {
  // Drops the reference SetAccessCheck took on the installed check.
  if (m_accessCheck != nullptr) m_accessCheck->Release();
}

void jixhostPostResponse::SetAccessCheck(IRadAccessCheck* check) {
  // The new check is referenced before the swap and the old one released after the lock is
  // dropped, so setting the same check again never lets it reach zero in between, and the old
  // check's Release never runs under m_mutex.
  if (check != nullptr) check->AddRef();
  IRadAccessCheck* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    old = m_accessCheck;
    m_accessCheck = check;
  }
  if (old != nullptr) old->Release();
}

void jixhostPostResponse::WithholdAccessCheck(bool withhold) {
  // While withheld, GetAccessCheck answers no check at all, even when one is installed.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_withhold = withhold;
}

HRESULT jixhostPostResponse::QueryInterface(const weltGuid& riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Only IUnknown and IRadHttpPostResponse are answered here; the IRadAccessCheck that
  // GetAccessCheck hands out is reached by a cast instead.
  if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IRadHttpPostResponse>()) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IRadHttpPostResponse*>(this);
  return S_OK;
}

uint32_t jixhostPostResponse::AddRef() { return static_cast<uint32_t>(++m_count); }

uint32_t jixhostPostResponse::Release() {
  // The count is taken from the decrement itself, since after delete no member may be read.
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

HRESULT jixhostPostResponse::put_ContentLength(int32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A failing result set by FailSteps is returned without recording the length; a non-failing one
  // records it and is returned as it stands.
  if (m_lengthResult < 0) return m_lengthResult;
  m_lengths.push_back(length);
  return m_lengthResult;
}

HRESULT jixhostPostResponse::SendContent(const char* data, int32_t length, int32_t* sent) {
  // Every call is counted, failing ones included, and the count is taken before the lock.
  ++m_sendCalls;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_sendResult < 0) return m_sendResult;
  if (data != nullptr && length > 0) m_content.append(data, static_cast<size_t>(length));
  // The whole length is reported as sent; a zero or negative length reports 0.
  if (sent != nullptr) *sent = length > 0 ? length : 0;
  return m_sendResult;
}

HRESULT jixhostPostResponse::CompletePost() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only a non-failing completion is counted.
  if (m_completeResult >= 0) ++m_completions;
  return m_completeResult;
}

HRESULT jixhostPostResponse::GetAccessCheck(IRadAccessCheck** check) {
  if (check == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_withhold) {
    *check = nullptr;
    return S_OK;
  }
  if (m_accessCheck != nullptr) {
    m_accessCheck->AddRef();
    *check = m_accessCheck;
    return S_OK;
  }
  // With no check installed, the response itself serves as the check, answering CheckAccess from
  // m_granted.
  AddRef();
  *check = static_cast<IRadAccessCheck*>(this);
  return S_OK;
}

HRESULT jixhostPostResponse::CheckAccess(BSTR right, BSTR url, int32_t /*reserved*/, VARIANT_BOOL* granted) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each check is recorded as the right and the URL in UTF-8 joined by one space, e.g. "read
    // /a/b".
    m_checks.push_back(zepTextToUtf8(zepTextFromBstr(right)) + " " + zepTextToUtf8(zepTextFromBstr(url)));
  }
  if (granted != nullptr) *granted = m_granted.load() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

void jixhostPostResponse::FailSteps(HRESULT contentLength, HRESULT sendContent, HRESULT completePost) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A negative value makes its step fail without recording anything; any other value is recorded
  // by the step and returned.
  m_lengthResult = contentLength;
  m_sendResult = sendContent;
  m_completeResult = completePost;
}

void jixhostPostResponse::SetAccessGranted(bool granted) { m_granted = granted; }

std::vector<int32_t> jixhostPostResponse::ContentLengths() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lengths;
}

std::string jixhostPostResponse::Content() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_content;
}

std::string jixhostPostResponse::TakeContent() {
  std::string taken;
  std::lock_guard<std::mutex> lock(m_mutex);
  // The content is emptied, so the next call returns only what was sent after this one.
  taken.swap(m_content);
  return taken;
}

std::vector<std::string> jixhostPostResponse::AccessChecks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_checks;
}
