// The library's side of a posted request: the host delivers the body to the
// object that a read handed out, then asks it for the answer.
#ifndef COMMON_IRADPOST_H
#define COMMON_IRADPOST_H

#include <cstdint>

#include "content/IZepMediaContent.h"
#include "host/adminServer.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// The host calls BeginPost, PostData and PostMediaContent in any order and
// number, then EndPost once with the response through which the answer goes.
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

#endif
