// The host's resource server as components meet it: the provider interfaces
// through which requests reach a provider, the registration of a provider's
// URI prefix, and the node finder that answers a URI with a DOM node.
#ifndef ZEP_RESOURCE_H
#define ZEP_RESOURCE_H

#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"
#include "zep/zepResult.h"

class IDomNode;

// UpdateResource of a provider that accepts no updates.
constexpr HRESULT ZEP_E_UPDATE_NOT_SUPPORTED = static_cast<HRESULT>(0x80000001u);

// What a provider offers the resource server, and what the resource server
// offers providers for requests to other URIs.
class IZepResourceProvider : public IUnknown {
 public:
  // A read. *answer receives, with one reference, a DOM node, an
  // IZepMediaContent or a posted-request object; *second a string for the
  // caller to free, or null. Both out-pointers must be non-null.
  virtual HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) = 0;
  // An update. The body is normally an IZepMediaContent holding XML; *result
  // receives the outcome with one reference. ZEP_E_UPDATE_NOT_SUPPORTED from
  // a provider that accepts no updates.
  virtual HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) = 0;

 protected:
  ~IZepResourceProvider() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepResourceProvider, "B84880E9-90BA-11D3-82D8-005004169B4F");

class IZepResourceProviderUpdateContext;

// Staged updates: a provider hands out a context that takes a body now and
// applies it on commit.
class IZepResourceProviderUpdate : public IUnknown {
 public:
  virtual HRESULT CreateUpdateContext(IZepResourceProviderUpdateContext** context) = 0;

 protected:
  ~IZepResourceProviderUpdate() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepResourceProviderUpdate, "50B448D1-EDA0-40E2-8C78-0C53D8B50828");

class IZepResourceProviderUpdateContext : public IUnknown {
 public:
  virtual HRESULT CommitUpdates() = 0;
  virtual HRESULT RollbackUpdates() = 0;
  // Hands the context an update body. The first argument is not used by the
  // library's contexts.
  virtual HRESULT GetProvider(BSTR reserved, IUnknown* body, IZepResult** result) = 0;
  virtual HRESULT TryCommitUpdates(IZepResult** result) = 0;

 protected:
  ~IZepResourceProviderUpdateContext() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepResourceProviderUpdateContext, "751DEFC8-223D-491C-9735-4005BA65FCBE");

// The resource server's URI registration, obtained from the "ResourceServer"
// dependency. A provider registers its prefix when it starts and removes it
// when it stops; from registration on, requests under the prefix reach the
// provider on the host's threads.
class IZepResourceServer : public IUnknown {
 public:
  // Negative when the prefix is refused: empty, or held already (by this or
  // another provider). The server keeps a reference on the provider until
  // the prefix is unregistered.
  virtual HRESULT RegisterProvider(BSTR uriPrefix, IZepResourceProvider* provider) = 0;
  // Removes the prefix when the provider holds it; negative otherwise.
  virtual HRESULT UnregisterProvider(BSTR uriPrefix, IZepResourceProvider* provider) = 0;

 protected:
  ~IZepResourceServer() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepResourceServer, "B84880E4-90BA-11D3-82D8-005004169B4F");

// The resource server's lookup of a URI as a DOM node. It answers nodes of
// the host's configuration tree (a path of element names from the root
// element, such as "/radkymHost/mappings/users") and the answers of
// providers, whatever form a provider chose.
class IZepNodeFinder : public IUnknown {
 public:
  // *node receives the node with one reference (null when there is none);
  // *rest, when rest is not null, the part of the URI below what was
  // matched, for the caller to free. A negative result or a null node means
  // the URI cannot be had as a node.
  virtual HRESULT FindNode(BSTR uri, IDomNode** node, BSTR* rest) = 0;

 protected:
  ~IZepNodeFinder() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepNodeFinder, "D3FC4139-CF7C-11D3-AA09-005004169B4F");

// Marks an answer whose node the resource server holds: a caller that gets
// such an answer from GetResource fetches the node through IZepNodeFinder
// with the same URI.
class IZepNodeReference : public IUnknown {
 protected:
  ~IZepNodeReference() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepNodeReference, "D3FC4137-CF7C-11D3-AA09-005004169B4F");

#endif
