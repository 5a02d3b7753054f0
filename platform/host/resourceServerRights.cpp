// The stand-in administration server's rights check: the rights refused on
// URL prefixes, compared on the forms in which the providers read a URL.
#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "host/jixhostUrlForms.h"
#include "zep/weltSystemIDs.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

std::string Utf8(BSTR text) { return text != nullptr ? zepTextToUtf8(zepTextFromBstr(text)) : std::string(); }

bool BeginsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

jixhostAccessCheck* jixhostAccessCheck::Create() { return new jixhostAccessCheck; }

jixhostAccessCheck::~jixhostAccessCheck() {
  if (m_server != nullptr) m_server->Release();
}

HRESULT jixhostAccessCheck::QueryInterface(const weltGuid& riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != weltSystemIDs::IUnknown) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IRadAccessCheck*>(this);
  return S_OK;
}

uint32_t jixhostAccessCheck::AddRef() { return static_cast<uint32_t>(++m_count); }

uint32_t jixhostAccessCheck::Release() {
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

std::u16string jixhostAccessCheck::Routed(const std::u16string& text) const {
  std::u16string routed;
  if (m_server != nullptr && m_server->RoutedForm(text, &routed)) return routed;
  return text;
}

bool jixhostAccessCheck::Denied(const std::string& right, const std::vector<std::u16string>& forms) const {
  for (const auto& denied : m_denied) {
    if (denied.first != right) continue;
    const std::string& prefix = denied.second;
    for (const std::u16string& prefixForm : jixhostUrlPrefixForms(Routed(zepTextFromUtf8(prefix.data(), prefix.size())))) {
      for (const std::u16string& form : forms) {
        if (BeginsWith(form, prefixForm)) return true;
      }
    }
  }
  return false;
}

HRESULT jixhostAccessCheck::CheckAccess(BSTR right, BSTR url, int32_t /*reserved*/, VARIANT_BOOL* granted) {
  const std::string rightText = Utf8(right);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_checks.push_back(rightText + " " + Utf8(url));
  bool allowed = m_granted;
  if (allowed && !m_denied.empty()) {
    std::vector<std::u16string> forms;
    allowed = jixhostUrlForms(Routed(zepTextFromBstr(url)), &forms) == jixhostUrlForm::kCanonical &&
              !Denied(rightText, forms);
  }
  if (granted != nullptr) *granted = allowed ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

void jixhostAccessCheck::Deny(const std::string& right, const std::string& urlPrefix) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_denied.emplace_back(right, urlPrefix);
}

void jixhostAccessCheck::SetGranted(bool granted) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_granted = granted;
}

void jixhostAccessCheck::SetServer(jixhostResourceServer* server) {
  if (server != nullptr) server->AddRef();
  jixhostResourceServer* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    old = m_server;
    m_server = server;
  }
  if (old != nullptr) old->Release();
}

std::vector<std::string> jixhostAccessCheck::Checks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_checks;
}
