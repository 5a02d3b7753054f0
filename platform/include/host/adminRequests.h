// The two interfaces through which the host's administration server reaches
// the library beyond plain reads and updates: the object of a posted request,
// and a provider whose updates are checked against the caller's rights.
#ifndef RADKYM_PLATFORM_HOST_ADMINREQUESTS_H
#define RADKYM_PLATFORM_HOST_ADMINREQUESTS_H

#include <cstdint>

#include "content/IZepMediaContent.h"
#include "host/adminServer.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"
#include "zep/resource.h"

// What a read hands out for a posted request. The host calls BeginPost,
// PostData and PostMediaContent in any order and number, then EndPost once
// with the response through which the answer goes.
class IRadPost : public IUnknown {
 public:
  // Announces the length of the body to come.
  virtual HRESULT BeginPost(int32_t contentLength) = 0;
  // The whole body at once; it replaces whatever was posted before.
  virtual HRESULT PostMediaContent(IZepMediaContent* content) = 0;
  // The next piece of the body.
  virtual HRESULT PostData(const uint8_t* data, int32_t length) = 0;
  // Acts on the body and answers through the response.
  virtual HRESULT EndPost(IRadPostResponse* response) = 0;

 protected:
  ~IRadPost() = default;
};
WELT_DEFINE_INTERFACE_ID(IRadPost, "969FB169-802D-42F2-9FD9-DD15C2E8C8B0");

// A provider whose updates the administration server sends together with
// the caller's access check.
class IRadAdminResourceProvider : public IZepResourceProvider {
 public:
  // The update, run only when the caller holds the rights it needs; a
  // refusal is a result object, not a failure of the call.
  virtual HRESULT UpdateResourceWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                                IRadAccessCheck* accessCheck) = 0;

 protected:
  ~IRadAdminResourceProvider() = default;
};
WELT_DEFINE_INTERFACE_ID(IRadAdminResourceProvider, "57756BFE-1704-44C2-8095-E82A925F3040");

#endif
