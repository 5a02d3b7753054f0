// A typed byte document as it crosses the component boundary: read answers,
// update bodies and posted bodies.
#ifndef CONTENT_IZEPMEDIACONTENT_H
#define CONTENT_IZEPMEDIACONTENT_H

#include <cstdint>

#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// Readers ask for the length, provide that many bytes and fetch them.
class IZepMediaContent : public IUnknown {
 public:
  // A new copy of the content type for the caller (null when none); the
  // out-parameter must hold no string.
  virtual HRESULT GetContentType(BSTR* contentType) = 0;
  virtual HRESULT GetContentLength(int32_t* length) = 0;
  // The first count bytes of the body into destination.
  virtual HRESULT GetContent(uint8_t* destination, int32_t count) = 0;

 protected:
  ~IZepMediaContent() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepMediaContent, "B84880EC-90BA-11D3-82D8-005004169B4F");

#endif
