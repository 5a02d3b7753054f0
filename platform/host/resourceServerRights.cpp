// The stand-in administration server's rights checks: the caller's rights of
// radkym-host, decided on what the resource server routes a URL to, and the
// tests' check that refuses rights by a URL's text.
#include "host/jixhostPostResponse.h"
#include "host/jixhostRights.h"
#include "zep/weltSystemIDs.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

// A null string reads as empty, so a check without a right or a URL still runs through the
// comparisons below instead of failing.
std::u16string Text(BSTR text) { return text != nullptr ? zepTextFromBstr(text) : std::u16string(); }

// The `whole` flag is not compared, and the provider is compared by its interface pointer. A rule
// on a provider's prefix therefore matches every URL that routes to that same provider.
bool SameDestination(const jixhostResourceServer::Destination& a, const jixhostResourceServer::Destination& b) {
  return a.configuration == b.configuration && a.provider.p == b.provider.p;
}

}  // namespace

jixhostRights* jixhostRights::Create(jixhostResourceServer* server) { return new jixhostRights(server); }

jixhostRights::jixhostRights(jixhostResourceServer* server) : m_server(server) {}

// Only the IUnknown identity is answered. The pointer handed out is the access-check interface,
// with a reference already added for the caller.
HRESULT jixhostRights::QueryInterface(const weltGuid& riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != weltSystemIDs::IUnknown) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IRadAccessCheck*>(this);
  return S_OK;
}

uint32_t jixhostRights::AddRef() { return static_cast<uint32_t>(++m_count); }

// The object deletes itself when the count reaches zero, so nothing may touch its members after
// that.
uint32_t jixhostRights::Release() {
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

// The right is granted unless a rule with the same right names the destination the URL routes to.
// For example, read:/users/ refuses a read of /users/a/b when both route to the same provider.
HRESULT jixhostRights::CheckAccess(BSTR right, BSTR url, int32_t /*reserved*/, VARIANT_BOOL* granted) {
  bool allowed = true;
  const std::u16string rightText = Text(right);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_rules.empty()) {
    const jixhostResourceServer::Destination destination = m_server->DestinationOf(Text(url));
    // A URL that routes to neither a configuration nor a provider matches no rule and is granted.
    if (destination.configuration || destination.provider) {
      for (const Rule& rule : m_rules) {
        if (rule.right == rightText && SameDestination(rule.destination, destination)) allowed = false;
      }
    }
  }
  // A null `granted` still returns S_OK; the decision is just not reported.
  if (granted != nullptr) *granted = allowed ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

bool jixhostRights::Refuse(const std::string& right, const std::string& target, std::string* error) {
  const std::string rule = right + ":" + target;
  if (right != "read" && right != "write") {
    *error = "--deny " + rule + ": the right must be read or write";
    return false;
  }
  // Routing the target is done before the lock is taken, so DestinationOf never runs while m_mutex
  // is held.
  Rule taken{zepTextFromUtf8(right.data(), right.size()),
             m_server->DestinationOf(zepTextFromUtf8(target.data(), target.size()))};
  if (!taken.destination.whole) {
    *error = "--deny " + rule +
             ": a rule names a provider's whole prefix (such as /users/) or the host configuration's root "
             "(/radkymHost/), and this names " +
             (taken.destination.configuration ? "a node below the root"
              : taken.destination.provider    ? "something below a provider's prefix"
                                              : "nothing that the server serves");
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // One rule a destination and right, so a check costs no more for a rule
  // given twice.
  for (const Rule& rule : m_rules) {
    // A rule already held counts as accepted without adding a copy.
    if (rule.right == taken.right && SameDestination(rule.destination, taken.destination)) return true;
  }
  m_rules.push_back(std::move(taken));
  return true;
}

jixhostAccessCheck* jixhostAccessCheck::Create() { return new jixhostAccessCheck; }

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

HRESULT jixhostAccessCheck::CheckAccess(BSTR right, BSTR url, int32_t /*reserved*/, VARIANT_BOOL* granted) {
  const std::string rightText = zepTextToUtf8(Text(right));
  const std::string urlText = zepTextToUtf8(Text(url));
  std::lock_guard<std::mutex> lock(m_mutex);
  // Every check is recorded in call order, granted or not, as "right url".
  m_checks.push_back(rightText + " " + urlText);
  bool allowed = true;
  for (const auto& denied : m_denied) {
    // This is a plain text prefix match: Deny("read", "/users") also refuses "/users2/x". Any one
    // matching entry is enough to refuse.
    if (denied.first == rightText && urlText.compare(0, denied.second.size(), denied.second) == 0) allowed = false;
  }
  if (granted != nullptr) *granted = allowed ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

void jixhostAccessCheck::Deny(const std::string& right, const std::string& urlPrefix) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_denied.emplace_back(right, urlPrefix);
}

std::vector<std::string> jixhostAccessCheck::Checks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A copy is returned under the lock, so later checks do not change what the caller holds.
  return m_checks;
}
