// The host administration server's side of a posted request: the response
// through which a post object answers, and the access check of the request's
// caller.
#ifndef RADKYM_PLATFORM_HOST_ADMINSERVER_H
#define RADKYM_PLATFORM_HOST_ADMINSERVER_H

#include <cstdint>

#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// Whether the caller of a request holds a right on a URL.
class IRadAccessCheck : public IUnknown {
 public:
  // *granted becomes VARIANT_TRUE when the caller holds the right (such as
  // "read" or "write") on the URL; any other value, or none written, means
  // refused. reserved is 0.
  virtual HRESULT CheckAccess(BSTR right, BSTR url, int32_t reserved, VARIANT_BOOL* granted) = 0;

 protected:
  ~IRadAccessCheck() = default;
};

// The answer of one posted request: its length first, then its bytes, then
// the completion. Each returns a negative HRESULT on failure.
class IRadPostResponse : public IUnknown {
 public:
  virtual HRESULT put_ContentLength(int32_t length) = 0;
  // *sent receives the number of bytes taken.
  virtual HRESULT SendContent(const char* data, int32_t length, int32_t* sent) = 0;
  virtual HRESULT CompletePost() = 0;

 protected:
  ~IRadPostResponse() = default;
};

// The response of a request that came in over HTTP, which also knows who
// sent it.
class IRadHttpPostResponse : public IRadPostResponse {
 public:
  // Hands out the access check of the request's caller, with a reference.
  virtual HRESULT GetAccessCheck(IRadAccessCheck** check) = 0;

 protected:
  ~IRadHttpPostResponse() = default;
};
WELT_DEFINE_INTERFACE_ID(IRadHttpPostResponse, "7772DA19-DD66-4542-927A-E0828D74168B");

#endif
