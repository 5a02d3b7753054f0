// A read answer that serves a file's bytes from the file itself: the file
// stays open while the answer lives, and its bytes are read straight into
// the reader's buffer when the reader asks for them, so an answer of any
// size holds no copy of the file.
#ifndef JIX_RADJIXFILECONTENT_H
#define JIX_RADJIXFILECONTENT_H

#include <cstdint>
#include <string>

#include "content/IZepMediaContent.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

class radJixFileContent : public weltNontrivialObjectBase<CComMultiThreadModel>, public IZepMediaContent {
 public:
  WELT_INTERFACE_MAP_BEGIN(radJixFileContent)
    WELT_INTERFACE_ENTRY(IZepMediaContent)
  WELT_INTERFACE_MAP_END()

  enum OpenResult {
    kOpened,
    // Missing, unreadable, or gone while it was looked at.
    kCannotOpen,
    // A directory, a FIFO, a device: never served, and never waited on.
    kNotRegularFile,
    // Beyond what a signed 32-bit content length can tell.
    kTooLarge,
  };

  radJixFileContent() = default;
  ~radJixFileContent() override;

  // Opens the file for reading without blocking and keeps it open; only a
  // regular file is taken. Once per object.
  OpenResult Open(const std::string& path);
  void SetContentType(const std::string& type);
  // What an empty file answers instead of no bytes; none unless set.
  void SetEmptyBody(const std::string& text) { emptyBody = text; }
  // The body's byte count, measured when the file was opened.
  int32_t Length() const;

  HRESULT GetContentType(BSTR* type) override;
  HRESULT GetContentLength(int32_t* length) override;
  // The first count bytes, read from the file now. A count below 0 or beyond
  // the length is refused, and so is a file that has become shorter.
  HRESULT GetContent(uint8_t* destination, int32_t count) override;

 private:
  int descriptor = -1;
  int32_t size = 0;
  std::string emptyBody;
  weltUnicodeString contentType;
};

#endif
