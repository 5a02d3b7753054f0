// The media-content part of a document object: a body written through a
// stream, committed as bytes, and handed out with its content type.
#ifndef CONTENT_ZEPMEDIACONTENT_H
#define CONTENT_ZEPMEDIACONTENT_H

#include <cstdint>
#include <sstream>

#include "content/IZepMediaContent.h"
#include "strings/zepBuffer.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

// The owner fills the document on one thread before handing it out: it
// writes the body into `stream`, replaces `contentType` when the body is not
// HTML and calls CommitStream. The interface operations only read, so they
// take no lock. IUnknown is left to the class that derives from this one.
class zepMediaContentImplementation : public IZepMediaContent {
 public:
  HRESULT GetContentType(BSTR* contentType) override;
  HRESULT GetContentLength(int32_t* length) override;
  // E_INVALIDARG for a count below 0 or beyond the body.
  HRESULT GetContent(uint8_t* destination, int32_t count) override;

  // Takes everything written to the stream so far as the body, NUL bytes
  // included. The stream keeps its text, so a later call takes it all again.
  void CommitStream();

  virtual ~zepMediaContentImplementation() = default;

  std::ostringstream stream;
  weltUnicodeString contentType;
  // The committed body: raw bytes, no terminator.
  zepBuffer<char> body;

 protected:
  zepMediaContentImplementation() : stream(std::ios_base::out) {}
};

#endif
