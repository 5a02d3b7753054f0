// A read answer that serves a file's bytes from the file itself: the file
// stays open while the answer lives, and its bytes are read straight into
// the reader's buffer when the reader asks for them, so an answer of any
// size holds no copy of the file. Also the one way the providers that serve
// files of a folder open them, so that none serves what a link inside the
// folder points at outside it.
#ifndef JIX_RADJIXFILECONTENT_H
#define JIX_RADJIXFILECONTENT_H

#include <cstdint>
#include <string>

#include "content/IZepMediaContent.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

namespace radJixFile {

enum OpenResult {
  kOpened,
  // Missing, unreadable, or gone while it was looked at.
  kCannotOpen,
  // A directory, a FIFO, a device: never served, and never waited on.
  kNotRegularFile,
  // Beyond what a signed 32-bit content length can tell.
  kTooLarge,
  // Its real path (every link resolved) leaves the folder, or the name
  // came to stand for another file while it was opened.
  kOutsideFolder,
};

// The folder's real path (links, "." and ".." resolved; the empty folder is
// the working directory), or the empty text when it cannot be resolved.
std::string RealFolder(const std::string& folder);
// Whether the real path of path is realFolder itself or lies below it; a
// path that cannot be resolved, or an empty realFolder, lies nowhere.
bool Inside(const std::string& realFolder, const std::string& path);

// Opens path for reading without blocking, taking only a regular file whose
// real path lies in folder. The check is made on the file opened (the
// resolved path must name that very file), so a link put in place between
// the check and the opening is refused too. On kOpened *descriptor holds
// the open file and *size its size; otherwise nothing stays open.
OpenResult OpenInFolder(const std::string& folder, const std::string& path, int* descriptor, int64_t* size);
// The check that OpenInFolder makes on the file it opened: descriptor, open
// on path, is a regular file of a size that a signed 32-bit length tells,
// and path, resolved now, lies in folder and names that same file (device
// and inode). On kOpened *size holds its size. The descriptor is neither
// closed nor moved.
OpenResult JudgeOpened(const std::string& folder, const std::string& path, int descriptor, int64_t* size);

}  // namespace radJixFile

class radJixFileContent : public weltNontrivialObjectBase<CComMultiThreadModel>, public IZepMediaContent {
 public:
  WELT_INTERFACE_MAP_BEGIN(radJixFileContent)
    WELT_INTERFACE_ENTRY(IZepMediaContent)
  WELT_INTERFACE_MAP_END()

  radJixFileContent() = default;
  ~radJixFileContent() override;

  // Opens the file of the folder for reading and keeps it open, as
  // radJixFile::OpenInFolder takes it. Once per object.
  radJixFile::OpenResult Open(const std::string& folder, const std::string& path);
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
