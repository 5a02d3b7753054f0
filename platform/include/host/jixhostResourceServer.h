// The stand-in host's resource server ("ResourceServer" in the object
// registry) and configuration-identity component ("ConfigId"), as
// radkym-host and the tests build them, and the host's text form of a DOM
// answer.
#ifndef HOST_JIXHOSTRESOURCESERVER_H
#define HOST_JIXHOSTRESOURCESERVER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/adminServer.h"
#include "host/zepConfigId.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/resource.h"

// RegisterProvider: the prefix is held already.
constexpr HRESULT JIXHOST_E_PREFIX_IN_USE = static_cast<HRESULT>(0x800700B7u);
// No registered prefix and no node of the configuration tree matches the URI;
// UnregisterProvider: the provider does not hold the prefix.
constexpr HRESULT JIXHOST_E_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// Routes each request to the provider with the longest registered prefix
// that matches the URI and hands it the URI after that prefix. A prefix
// matches a URI that begins with it, and also a URI that is the prefix
// without its final "/" (then alone or followed by "?" or "["), so "/status"
// reaches the provider of "/status/" with an empty path. Prefixes that
// differ only in a final "/" count as the same prefix. Requests run on the
// caller's thread, outside the server's lock, so a provider may call back
// into the server; updates complete before UpdateResource returns.
class jixhostResourceServer final : public IZepResourceServer,
                                    public IZepResourceProvider,
                                    public IZepNodeFinder {
 public:
  // A new server with one reference for the caller.
  static jixhostResourceServer* Create();

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT RegisterProvider(BSTR uriPrefix, IZepResourceProvider* provider) override;
  HRESULT UnregisterProvider(BSTR uriPrefix, IZepResourceProvider* provider) override;

  // A URI that names a node of the configuration tree is answered with a
  // node reference (IZepNodeReference), whose node FindNode hands out.
  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) override;
  // ZEP_E_UPDATE_NOT_SUPPORTED for a node of the configuration tree.
  HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) override;
  // The caller of the request that this thread serves while the scope
  // lives: every read that a provider makes through this server on the
  // thread (GetResource, FindNode) is the caller's read and is checked with
  // the caller's access check; a refused one is E_ACCESSDENIED. Each road
  // of a checked request opens one (the checked read and update below, and
  // a posted request from its read to its end), so that no provider reached
  // on the caller's behalf reads what the caller may not.
  class CallerScope {
   public:
    explicit CallerScope(IRadAccessCheck* check);
    ~CallerScope();
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

   private:
    IRadAccessCheck* previous;
  };

  // The server asks a caller's access check about a URI as it was sent,
  // the text by which it routes it; a URI that nothing serves is
  // JIXHOST_E_NOT_FOUND, unchecked.
  //
  // An update that the administration server sends with the caller's
  // access check: a provider that answers IRadAdminResourceProvider checks
  // the rights itself (UpdateResourceWithAccessCheck with the URI below its
  // prefix); for any other the server asks the check for "write" on the
  // URI and answers E_ACCESSDENIED, without a result, when it is not
  // granted (or there is no check). The update runs in a CallerScope.
  HRESULT UpdateResourceWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result, IRadAccessCheck* check);
  // A read that the administration server sends with the caller's access
  // check: GetResource once the check grants "read" on the URI; otherwise
  // E_ACCESSDENIED without an answer (or there is no check). While the
  // provider answers, the reads it makes through this server on the same
  // thread (GetResource, FindNode) are the caller's reads and are checked
  // alike: a refused one is E_ACCESSDENIED.
  HRESULT GetResourceWithAccessCheck(BSTR uri, IUnknown** answer, BSTR* second, IRadAccessCheck* check);

  // A node of the configuration tree first; otherwise the provider's answer:
  // a DOM node as it is, a media content parsed as XML (its root element), a
  // node reference resolved. *rest receives the URI below the prefix, or null
  // for a node of the configuration tree.
  HRESULT FindNode(BSTR uri, IDomNode** node, BSTR* rest) override;

  // The host's configuration tree (a document or its root element), held
  // with a reference; null removes it. A path "/a/b/c" names, from the root
  // element a, its first child element b and that one's first child element
  // c; empty segments are skipped.
  void SetConfigurationTree(IDomNode* root);

  // What the server sends the URI to, by the one routing that reads,
  // updates, the node finder and the rights checks all take: a node of the
  // configuration tree (configuration), else the provider of the longest
  // matching prefix (its identity, held), else nothing. whole: the URI names
  // all of it, the tree's root element or the provider's prefix with
  // nothing below it.
  struct Destination {
    bool configuration = false;
    weltPtr<IUnknown> provider;
    bool whole = false;
  };
  Destination DestinationOf(const std::u16string& uri) const;

  // The registered prefixes in the order of their registration.
  std::vector<std::u16string> Prefixes() const;
  // Drops every registration and the configuration tree (the host shuts
  // down), releasing the providers.
  void Clear();
  // A negative result makes every RegisterProvider answer it; S_OK restores.
  void FailRegistration(HRESULT hr);

 private:
  struct Registration {
    std::u16string prefix;
    IZepResourceProvider* provider;  // one reference
    IUnknown* identity;              // what the provider answers for IUnknown
  };

  jixhostResourceServer() = default;
  ~jixhostResourceServer();

  // What serves a URI: a node of the configuration tree, or else a
  // provider with the URI below its prefix; neither when nothing does.
  struct Served {
    weltPtr<IDomNode> node;
    weltPtr<IZepResourceProvider> provider;
    IUnknown* identity = nullptr;  // the provider's, alive while it is held
    std::u16string below;
  };
  Served Serve(const std::u16string& uri) const;
  // The provider of the longest prefix that matches the URI (one
  // reference), the URI below it and the provider's identity; null when
  // none matches.
  IZepResourceProvider* Route(const std::u16string& uri, std::u16string* below, IUnknown** identity) const;
  // Whether the check grants the right on the URI; false without a check.
  bool Holds(const char16_t* right, const std::u16string& uri, IRadAccessCheck* check) const;
  // A read; with checkRight, only when the check grants "read" on the URI.
  HRESULT Read(BSTR uri, IUnknown** answer, BSTR* second, bool checkRight, IRadAccessCheck* check);
  // The configuration tree's node at the path with one reference, or null.
  IDomNode* FindConfigurationNode(const std::u16string& path) const;

  std::atomic<int32_t> m_count{1};
  mutable std::mutex m_mutex;
  std::vector<Registration> m_registrations;
  IDomNode* m_configuration = nullptr;  // one reference
  HRESULT m_registrationFailure = S_OK;
};

// Answers the configuration identity of the host state (host/hostState.h).
class jixhostConfigId final : public IZepConfigId {
 public:
  static jixhostConfigId* Create();

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // E_POINTER for a null out-pointer; E_FAIL while the test switch
  // jixhostCall::GetConfigId fails it.
  HRESULT GetConfigId(BSTR* configId) override;

 private:
  jixhostConfigId() = default;
  ~jixhostConfigId() = default;

  std::atomic<int32_t> m_count{1};
};

// The node as the host sends a DOM answer: UTF-8 text without a declaration
// and without added white space; elements as <name a="v">...</name>, or
// <name/> without children, attributes in their order; "&", "<", ">", the
// double quotation mark and the apostrophe written as "&amp;", "&lt;",
// "&gt;", "&quot;" and "&apos;" in text and attribute values, every other
// character as it is. A document gives its children. Comments and
// processing instructions are left out.
HRESULT jixhostWriteXml(IDomNode* node, std::string* text);

#endif
