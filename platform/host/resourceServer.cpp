// The stand-in host's resource server: prefix registration, routing of
// requests to providers, and the node finder over the configuration tree and
// the providers' answers.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "content/IZepMediaContent.h"
#include "host/adminRequests.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepPlatformText.h"

namespace {

// How the runtime's DOM factory is created (its documented options).
constexpr teInstanceCreationOptions kDomFactoryOptions = 3;

// The prefix as registrations are compared: without its final "/".
std::u16string Key(const std::u16string& prefix) {
  // Only one trailing slash is removed: "/a/" gives "/a", but "/a//" gives "/a/".
  if (!prefix.empty() && prefix.back() == u'/') return prefix.substr(0, prefix.size() - 1);
  return prefix;
}

// How well the prefix matches the URI: the length of the matched part, or
// -1. *below receives the URI after the match.
int64_t Match(const std::u16string& prefix, const std::u16string& uri, std::u16string* below) {
  // A URI that begins with the prefix as written matches at its full length: prefix "/cfg/" on
  // "/cfg/x" gives 5 and below "x".
  if (uri.compare(0, prefix.size(), prefix) == 0) {
    *below = uri.substr(prefix.size());
    return static_cast<int64_t>(prefix.size());
  }
  std::u16string key = Key(prefix);
  // A prefix without a trailing slash has no second chance; otherwise the URI must begin with the
  // slashless key.
  if (key.size() == prefix.size() || uri.compare(0, key.size(), key) != 0) return -1;
  // The key alone matches only where the URI ends or goes on with a query or predicate: "/cfg/"
  // matches "/cfg" and "/cfg?x" at length 4, below "" and "?x", but not "/cfgx".
  if (uri.size() > key.size() && uri[key.size()] != u'?' && uri[key.size()] != u'[') return -1;
  *below = uri.substr(key.size());
  return static_cast<int64_t>(key.size());
}

// The object's identity: what it answers for IUnknown.
IUnknown* Identity(IUnknown* object) {
  IUnknown* identity = nullptr;
  if (FAILED(object->QueryInterface(weltSystemIDs::IUnknown, reinterpret_cast<void**>(&identity))) ||
      identity == nullptr) {
    // An object that does not answer IUnknown counts as its own identity.
    return object;
  }
  // The added reference is dropped at once; the identity is kept only for pointer comparison,
  // never owned.
  identity->Release();
  return identity;
}

// The answer for a node of the configuration tree: a marker that sends the
// caller to the node finder.
class NodeReference final : public zepPlatformObject<IZepNodeReference> {
 public:
 private:
  // The destructor is private, so the object cannot be deleted directly.
  ~NodeReference() = default;
};

// The root element of a media content's body parsed as XML; S_FALSE and no
// node for an empty body.
HRESULT ParseMediaContent(IZepMediaContent* content, IDomNode** node) {
  int32_t length = 0;
  HRESULT hr = content->GetContentLength(&length);
  if (FAILED(hr)) return hr;
  // A zero or negative length gives S_FALSE with *node left untouched.
  if (length <= 0) return S_FALSE;
  std::vector<uint8_t> body(static_cast<size_t>(length));
  hr = content->GetContent(body.data(), length);
  if (FAILED(hr)) return hr;
  weltPtr<IDomFactory> factory;
  hr = factory.CoCreateInstance(CLSID_CDomFactory, nullptr, kDomFactoryOptions);
  if (FAILED(hr)) return hr;
  weltPtr<IDomDocument> document;
  hr = factory->ParseDocument(nullptr, body.data(), length, &document);
  if (FAILED(hr)) return hr;
  // A successful parse that yields no document counts as a failure.
  if (!document) return E_FAIL;
  weltPtr<IDomElement> root;
  hr = document->get_documentElement(&root);
  if (FAILED(hr)) return hr;
  // A document without a root element gives S_FALSE, not an error.
  if (!root) return S_FALSE;
  *node = root.Detach();
  return S_OK;
}

bool IsElement(IDomNode* node) {
  DOMNodeType type = 0;
  // A failing get_nodeType counts as not an element.
  return SUCCEEDED(node->get_nodeType(&type)) && type == DOM_ELEMENT_NODE;
}

bool HasName(IDomNode* node, const std::u16string& name) {
  BSTR nodeName = nullptr;
  if (FAILED(node->get_nodeName(&nodeName))) return false;
  // Names are compared exactly, case included.
  bool same = zepTextFromBstr(nodeName) == name;
  SysFreeString(nodeName);
  return same;
}

// The first child element of the node with that name, or empty.
weltPtr<IDomNode> ChildElement(IDomNode* parent, const std::u16string& name) {
  weltPtr<IDomNode> child;
  if (FAILED(parent->get_firstChild(&child))) return weltPtr<IDomNode>();
  // A failing step ends the search empty; if no sibling has the name, the loop ends with child
  // empty.
  while (child) {
    if (IsElement(child) && HasName(child, name)) return child;
    weltPtr<IDomNode> next;
    if (FAILED(child->get_nextSibling(&next))) return weltPtr<IDomNode>();
    child = next;
  }
  return child;
}

std::vector<std::u16string> Segments(const std::u16string& path) {
  std::vector<std::u16string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'/', start);
    if (end == std::u16string::npos) end = path.size();
    // Empty segments are dropped, and the text after the last slash is taken too: "/a//b/" gives
    // {"a", "b"}, "a/b" gives {"a", "b"}.
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// The access check of the caller whose request this thread is serving,
// while a provider answers it: a read that the provider makes through the
// server on the way (another provider's resource that it fetches to answer,
// to update or to export) is the caller's read too, and is checked as such.
thread_local IRadAccessCheck* tCallerCheck = nullptr;

}  // namespace

// Installs check for this thread and keeps the one it replaces; the destructor restores that one,
// so nested scopes unwind in order. The check is neither referenced nor released here.
jixhostResourceServer::CallerScope::CallerScope(IRadAccessCheck* check) : previous(tCallerCheck) {
  tCallerCheck = check;
}

jixhostResourceServer::CallerScope::~CallerScope() { tCallerCheck = previous; }

jixhostResourceServer* jixhostResourceServer::Create() { return new jixhostResourceServer; }

// Clear releases every registered provider and the configuration tree.
jixhostResourceServer::~jixhostResourceServer() { Clear(); }

HRESULT jixhostResourceServer::QueryInterface(const weltGuid& riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // One object answers all three interfaces, and one reference count covers them.
  if (riid == weltSystemIDs::IUnknown || riid == weltUuidOf<IZepResourceServer>()) {
    *ppv = static_cast<IZepResourceServer*>(this);
  } else if (riid == weltUuidOf<IZepResourceProvider>()) {
    *ppv = static_cast<IZepResourceProvider*>(this);
  } else if (riid == weltUuidOf<IZepNodeFinder>()) {
    *ppv = static_cast<IZepNodeFinder*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

uint32_t jixhostResourceServer::AddRef() { return static_cast<uint32_t>(++m_count); }

uint32_t jixhostResourceServer::Release() {
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

HRESULT jixhostResourceServer::RegisterProvider(BSTR uriPrefix, IZepResourceProvider* provider) {
  if (provider == nullptr) return E_POINTER;
  std::u16string prefix = zepTextFromBstr(uriPrefix);
  // A prefix whose text is empty is refused.
  if (prefix.empty()) return E_INVALIDARG;
  // The identity is found before m_mutex is taken, so the provider's own QueryInterface never runs
  // under it.
  IUnknown* identity = Identity(provider);
  std::lock_guard<std::mutex> lock(m_mutex);
  // A failure set by FailRegistration refuses every registration, before duplicates are looked at.
  if (FAILED(m_registrationFailure)) return m_registrationFailure;
  for (const Registration& registration : m_registrations) {
    // Prefixes differing only by a trailing slash clash: "/a" and "/a/" share the key "/a".
    if (Key(registration.prefix) == Key(prefix)) return JIXHOST_E_PREFIX_IN_USE;
  }
  // The server holds one reference on each registered provider until it is unregistered or
  // cleared.
  provider->AddRef();
  m_registrations.push_back(Registration{prefix, provider, identity});
  return S_OK;
}

HRESULT jixhostResourceServer::UnregisterProvider(BSTR uriPrefix, IZepResourceProvider* provider) {
  if (provider == nullptr) return E_POINTER;
  std::u16string key = Key(zepTextFromBstr(uriPrefix));
  IUnknown* identity = Identity(provider);
  IZepResourceProvider* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto registration = m_registrations.begin(); registration != m_registrations.end(); ++registration) {
      if (Key(registration->prefix) != key) continue;
      // Only the first registration with the key is considered; it is removed when either the
      // pointer or its identity matches, so another interface pointer of the same object can
      // unregister it.
      if (registration->provider != provider && registration->identity != identity) break;
      removed = registration->provider;
      m_registrations.erase(registration);
      break;
    }
  }
  // A prefix not registered, or registered by another object, gives JIXHOST_E_NOT_FOUND.
  if (removed == nullptr) return JIXHOST_E_NOT_FOUND;
  removed->Release();
  return S_OK;
}

IZepResourceProvider* jixhostResourceServer::Route(const std::u16string& uri, std::u16string* below,
                                                   IUnknown** identity) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Registration* best = nullptr;
  int64_t bestLength = -1;
  for (const Registration& registration : m_registrations) {
    std::u16string rest;
    int64_t length = Match(registration.prefix, uri, &rest);
    // The longest match wins; on equal lengths the earlier registration stays, since only a
    // strictly longer match replaces it.
    if (length > bestLength) {
      best = &registration;
      bestLength = length;
      *below = std::move(rest);
    }
  }
  if (best == nullptr) return nullptr;
  *identity = best->identity;
  // The caller receives its own reference on the provider; *identity receives none.
  best->provider->AddRef();
  return best->provider;
}

jixhostResourceServer::Served jixhostResourceServer::Serve(const std::u16string& uri) const {
  Served served;
  // The configuration tree is tried first, so a URI naming a node there never reaches a provider,
  // even one registered on a matching prefix.
  served.node.Attach(FindConfigurationNode(uri));
  if (!served.node) served.provider.Attach(Route(uri, &served.below, &served.identity));
  return served;
}

jixhostResourceServer::Destination jixhostResourceServer::DestinationOf(const std::u16string& uri) const {
  const Served served = Serve(uri);
  Destination destination;
  if (served.node) {
    destination.configuration = true;
    // The root element is the path's first segment; any other names a node
    // below it.
    destination.whole = Segments(uri).size() == 1;
  } else if (served.provider) {
    destination.provider = served.identity;
    // For a provider, whole means the URI matched a prefix with nothing left below it.
    destination.whole = served.below.empty();
  }
  return destination;
}

bool jixhostResourceServer::Holds(const char16_t* right, const std::u16string& uri, IRadAccessCheck* check) const {
  if (check == nullptr) return false;
  BSTR rightText = zepTextNewBstr(right);
  BSTR uriText = zepTextNewBstr(uri);
  VARIANT_BOOL granted = VARIANT_FALSE;
  // Holds is false without a check, when a text cannot be allocated, or when CheckAccess leaves
  // granted other than VARIANT_TRUE; its HRESULT is not looked at.
  if (rightText != nullptr && uriText != nullptr) check->CheckAccess(rightText, uriText, 0, &granted);
  SysFreeString(rightText);
  SysFreeString(uriText);
  return granted == VARIANT_TRUE;
}

HRESULT jixhostResourceServer::GetResourceWithAccessCheck(BSTR uri, IUnknown** answer, BSTR* second,
                                                          IRadAccessCheck* check) {
  // The right is always checked on this entry point, so a null check is refused.
  return Read(uri, answer, second, true, check);
}

// A read, with checkRight checked for "read" on the URI (refused without a
// check); the answer comes from what was routed, never from a second
// lookup.
HRESULT jixhostResourceServer::Read(BSTR uri, IUnknown** answer, BSTR* second, bool checkRight,
                                    IRadAccessCheck* check) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  *answer = nullptr;
  *second = nullptr;
  const std::u16string path = zepTextFromBstr(uri);
  const Served served = Serve(path);
  // An unknown URI gives JIXHOST_E_NOT_FOUND before any right is checked.
  if (!served.node && !served.provider) return JIXHOST_E_NOT_FOUND;
  if (checkRight && !Holds(u"read", path, check)) return E_ACCESSDENIED;
  if (served.node) {
    *answer = new NodeReference;
    return S_OK;
  }
  BSTR belowText = zepTextNewBstr(served.below);
  if (belowText == nullptr) return E_OUTOFMEMORY;
  // The provider answers inside a caller scope: the given check when this read was checked,
  // otherwise whatever check the thread already carries, so reads the provider makes through
  // GetResource are checked as the outer caller's.
  const CallerScope caller(checkRight ? check : tCallerCheck);
  HRESULT hr = served.provider->GetResource(belowText, answer, second);
  SysFreeString(belowText);
  return hr;
}

IDomNode* jixhostResourceServer::FindConfigurationNode(const std::u16string& path) const {
  weltPtr<IDomNode> node;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The tree pointer is taken under the lock and walked outside it.
    node = m_configuration;
  }
  if (!node) return nullptr;
  std::vector<std::u16string> segments = Segments(path);
  // A path with no segments, such as "/", names no node.
  if (segments.empty()) return nullptr;
  // The path begins with the root element, found below a document.
  if (!IsElement(node)) {
    // When the tree is a document, its root is sought among its children: "/config/net" finds the
    // child element config, then net below it.
    node = ChildElement(node, segments.front());
  } else if (!HasName(node, segments.front())) {
    return nullptr;
  }
  // The walk stops empty at the first missing segment, giving nullptr.
  for (size_t i = 1; node && i < segments.size(); ++i) node = ChildElement(node, segments[i]);
  return node.Detach();
}

HRESULT jixhostResourceServer::GetResource(BSTR uri, IUnknown** answer, BSTR* second) {
  // Inside a caller scope a plain read is checked against the outer caller's rights; outside any
  // scope it is not checked.
  if (tCallerCheck != nullptr) return Read(uri, answer, second, true, tCallerCheck);
  return Read(uri, answer, second, false, nullptr);
}

HRESULT jixhostResourceServer::UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) {
  const Served served = Serve(zepTextFromBstr(uri));
  // Configuration nodes cannot be updated; this path checks no rights.
  if (served.node) return ZEP_E_UPDATE_NOT_SUPPORTED;
  if (!served.provider) return JIXHOST_E_NOT_FOUND;
  BSTR belowText = zepTextNewBstr(served.below);
  if (belowText == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = served.provider->UpdateResource(belowText, body, result);
  SysFreeString(belowText);
  return hr;
}

HRESULT jixhostResourceServer::UpdateResourceWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                                             IRadAccessCheck* check) {
  const std::u16string path = zepTextFromBstr(uri);
  Served served = Serve(path);
  if (served.node) return ZEP_E_UPDATE_NOT_SUPPORTED;
  if (!served.provider) return JIXHOST_E_NOT_FOUND;
  weltPtr<IRadAdminResourceProvider> admin;
  // A provider answering IRadAdminResourceProvider gets the check to do its own checking; any
  // other provider needs the caller to hold "write" on the whole URI.
  if ((FAILED(served.provider.QueryInterface(&admin)) || !admin) && !Holds(u"write", path, check)) {
    return E_ACCESSDENIED;
  }
  BSTR belowText = zepTextNewBstr(served.below);
  if (belowText == nullptr) return E_OUTOFMEMORY;
  // Reads made during the update are checked as this caller's.
  const CallerScope caller(check);
  HRESULT hr = admin ? admin->UpdateResourceWithAccessCheck(belowText, body, result, check)
                     : served.provider->UpdateResource(belowText, body, result);
  SysFreeString(belowText);
  return hr;
}

HRESULT jixhostResourceServer::FindNode(BSTR uri, IDomNode** node, BSTR* rest) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  if (rest != nullptr) *rest = nullptr;
  const std::u16string path = zepTextFromBstr(uri);
  Served served = Serve(path);
  if (!served.node && !served.provider) return JIXHOST_E_NOT_FOUND;
  // Read rights are checked only when a caller scope is active.
  if (tCallerCheck != nullptr && !Holds(u"read", path, tCallerCheck)) return E_ACCESSDENIED;
  if (served.node) {
    *node = served.node.Detach();
    return S_OK;
  }
  BSTR belowText = zepTextNewBstr(served.below);
  if (belowText == nullptr) return E_OUTOFMEMORY;
  weltPtr<IUnknown> answer;
  BSTR second = nullptr;
  HRESULT hr = served.provider->GetResource(belowText, &answer, &second);
  // The second answer is never used and is freed at once.
  SysFreeString(second);
  if (FAILED(hr) || !answer) {
    SysFreeString(belowText);
    // A success without an answer is reported as E_NOINTERFACE.
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  weltPtr<IDomNode> found;
  weltPtr<IZepMediaContent> content;
  // The answer is used as a node directly or, when it is media content, parsed as XML for its root
  // element.
  if (SUCCEEDED(answer.QueryInterface(&found)) && found) {
    hr = S_OK;
  } else if (SUCCEEDED(answer.QueryInterface(&content)) && content) {
    hr = ParseMediaContent(content, &found);
  } else {
    hr = E_NOINTERFACE;
  }
  // An empty body passes on here as S_FALSE, leaving *node null.
  if (FAILED(hr)) {
    SysFreeString(belowText);
    return hr;
  }
  *node = found.Detach();
  // *rest receives the URI below the prefix, owned by the caller from then on.
  if (rest != nullptr) {
    *rest = belowText;
  } else {
    SysFreeString(belowText);
  }
  return hr;
}

void jixhostResourceServer::SetConfigurationTree(IDomNode* root) {
  // Same order as SetAccessCheck: referenced before the swap, the old tree released after the
  // lock.
  if (root != nullptr) root->AddRef();
  IDomNode* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    old = m_configuration;
    m_configuration = root;
  }
  if (old != nullptr) old->Release();
}

std::vector<std::u16string> jixhostResourceServer::Prefixes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::u16string> prefixes;
  for (const Registration& registration : m_registrations) prefixes.push_back(registration.prefix);
  return prefixes;
}

void jixhostResourceServer::Clear() {
  std::vector<Registration> registrations;
  IDomNode* configuration = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Registrations and tree are taken out under the lock and released after it, so their Release
    // code never runs with m_mutex held.
    registrations.swap(m_registrations);
    configuration = m_configuration;
    m_configuration = nullptr;
  }
  for (const Registration& registration : registrations) registration.provider->Release();
  if (configuration != nullptr) configuration->Release();
}

void jixhostResourceServer::FailRegistration(HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A failing value makes every later RegisterProvider return it; a success value lets
  // registration go on.
  m_registrationFailure = hr;
}
