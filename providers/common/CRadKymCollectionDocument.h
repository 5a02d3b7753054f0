// The read answer that a provider writes as text: a content type and a byte
// body offered as media content, with an audit log of what the read touched.
#ifndef COMMON_CRADKYMCOLLECTIONDOCUMENT_H
#define COMMON_CRADKYMCOLLECTIONDOCUMENT_H

#include <cstdint>
#include <memory>
#include <ostream>

#include "clients/IZepAuditLog.h"
#include "clients/zepAuditLog.h"
#include "content/IZepMediaContent.h"
#include "strings/zepBuffer.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

// Made only by the library, with zepCreateInstance<CRadKymCollectionDocument>:
// the class is registered by name but stands in no object map. The writer
// sets the content type and appends the body on its own thread, once, before
// it hands the document out; afterwards the document is only read, so the
// reads take no lock.
class CRadKymCollectionDocument : public weltNontrivialObjectBase<CComMultiThreadModel>,
                                  public CComCoClass<CRadKymCollectionDocument, &CLSID_RadKymCollectionDocument>,
                                  public IZepMediaContent,
                                  public zepAuditLogImplementation {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymCollectionDocument)
    WELT_INTERFACE_ENTRY(IZepMediaContent)
    WELT_INTERFACE_ENTRY(IZepAuditLog)
  WELT_INTERFACE_MAP_END()

  CRadKymCollectionDocument();
  ~CRadKymCollectionDocument() override;

  // A new copy of the content type into *contentType, which must hold no
  // string; an empty string when none was set. zepRangeException "cannot
  // fetch into NULL pointer" or "cannot fetch into existing BSTR" otherwise.
  HRESULT GetContentType(BSTR* contentType) override;
  // The content's byte count: the body and then the tail.
  HRESULT GetContentLength(int32_t* length) override;
  // The first count bytes of the content: the body, then the tail. A null
  // destination, and a count below 0 or beyond the content's length (the
  // body's and the tail's bytes together), are refused (zepRangeException,
  // E_INVALIDARG) rather than read outside it.
  HRESULT GetContent(uint8_t* destination, int32_t count) override;

  // Appends bytes to the body. Throws zepOutOfMemoryException, keeping the
  // body, when it cannot grow, or when it would outgrow the signed 32-bit
  // length through which readers see it.
  void AppendBody(const void* bytes, uint32_t count);

  // The content after the body, written as a stream into blocks of 64 KiB:
  // a long answer is written once and never copied into a grown buffer, so
  // it costs little more than its own size. The stream fails (and writes
  // nothing more) when the content would outgrow the signed 32-bit length.
  std::ostream& Tail();
  // The bytes written to the tail so far.
  uint64_t TailLength() const;

  // "text/xml", "text/plain" for raw lists, "application/octet-stream" for
  // file downloads; set by the writer.
  weltUnicodeString contentType;
  // The answer's bytes, without a terminator; the tail follows them.
  zepBuffer<unsigned char> body;

 private:
  class TailBuffer;
  std::unique_ptr<TailBuffer> tailBuffer;
  std::unique_ptr<std::ostream> tailStream;
};

#endif
