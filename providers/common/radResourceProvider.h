// The doors through which every request of the host reaches a provider of
// this module: what each request does before its provider answers is done
// here, once, so that no provider can take a request without it.
#ifndef COMMON_RADRESOURCEPROVIDER_H
#define COMMON_RADRESOURCEPROVIDER_H

#include <string>

#include "host/adminRequests.h"
#include "host/adminServer.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"
#include "zep/resource.h"
#include "zep/zepResult.h"

// The resource server's door: every serializer base, and every provider that
// implements the provider interface itself, derives from it and answers in
// AnswerGet and AnswerUpdate. GetResource and UpdateResource are final, so a
// request that the resource server routes to a provider of this module, a
// "ping" and a request leading back from another provider included, always
// begins with BeginRequest.
class radResourceProvider : public IZepResourceProvider {
 public:
  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) final;
  HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) final;

  // What every request of this process does first: a certificate folder's
  // journal that this process's earlier requests left (a commit that
  // failed) is settled when no request of the process is using it and its
  // lock is free at once, so that other processes can change and show
  // those names again. It waits for no lock. A failure to settle leaves the
  // journal to the process's next request, told to LogRequestBegin.
  void BeginRequest();

 protected:
  ~radResourceProvider() = default;

  // The provider's own answers, with the contract of GetResource and
  // UpdateResource of the provider interface.
  virtual HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) = 0;
  virtual HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) = 0;
  // Where what BeginRequest did is told, one line at a time; the default
  // tells no one.
  virtual void LogRequestBegin(const std::string& line);
};

// The administration server's door of a provider that checks its caller's
// rights itself. Its reads and updates are those of the provider's resource
// server door (Requests); an update with an access check begins like any
// other request and is answered in AnswerUpdateWithAccessCheck.
class radAdminResourceProvider : public IRadAdminResourceProvider {
 public:
  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) final;
  HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) final;
  HRESULT UpdateResourceWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                        IRadAccessCheck* accessCheck) final;

 protected:
  ~radAdminResourceProvider() = default;

  // The provider's resource server door.
  virtual radResourceProvider& Requests() = 0;
  // Called once the request has begun.
  virtual HRESULT AnswerUpdateWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                              IRadAccessCheck* accessCheck) = 0;
};

#endif
