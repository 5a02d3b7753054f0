// The result interfaces: the answer of an update, with an HTTP-like status, a
// message and a completion signal. The library's result objects and the
// runtime's own result class both implement them.
#ifndef ZEP_ZEPRESULT_H
#define ZEP_ZEPRESULT_H

#include <cstdint>

#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// What a caller holds: waits for completion and reads the outcome.
class IZepResultRetrieval : public IUnknown {
 public:
  // Waits at most ms milliseconds (-1: no limit) for the signal; a successful
  // wait consumes it. S_OK whether signalled or timed out.
  virtual HRESULT Wait(int32_t ms) = 0;
  // A new copy of the message for the caller, or null while there is none.
  virtual HRESULT GetMessage(BSTR* out) = 0;
  // The status code, 0 while none has been set.
  virtual HRESULT GetStatus(int32_t* out) = 0;
};
WELT_DEFINE_INTERFACE_ID(IZepResultRetrieval, "A1F589CF-0C41-44EF-A218-A3353B4CD71C");

// What the producer of a result writes through.
class IZepResult : public IZepResultRetrieval {
 public:
  virtual HRESULT Signal() = 0;
  // Appends the text as it is, with nothing put between.
  virtual HRESULT AppendMessage(BSTR text) = 0;
  // Keeps the code only when it is of a higher hundreds class than the
  // current one, so a result keeps the worst status it has been given.
  virtual HRESULT SetStatus(int32_t code) = 0;
};
WELT_DEFINE_INTERFACE_ID(IZepResult, "58C8AA9E-5AAB-4361-9CB3-2045052B8C67");

// The hundreds-class rule of SetStatus: true when code replaces current.
// Signed division truncates toward zero, so codes below 100 and negative
// codes never replace anything.
inline bool zepResultStatusRises(int32_t current, int32_t code) { return code / 100 > current / 100; }

#endif
