// File bytes served from the open file.
#include "jix/radJixFileContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kNullTarget[] = "cannot fetch into NULL pointer";

}  // namespace

radJixFileContent::~radJixFileContent() {
  if (descriptor >= 0) ::close(descriptor);
}

radJixFileContent::OpenResult radJixFileContent::Open(const std::string& path) {
  if (descriptor >= 0) ZEP_THROW(zepSequenceException, "the file of an answer is opened once");
  // Non-blocking, so a FIFO in the tree answers at once instead of waiting
  // for a writer; it is refused below.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return kCannotOpen;
  struct stat status;
  if (::fstat(opened, &status) != 0) {
    ::close(opened);
    return kCannotOpen;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(opened);
    return kNotRegularFile;
  }
  if (status.st_size > INT32_MAX) {
    ::close(opened);
    return kTooLarge;
  }
  descriptor = opened;
  size = static_cast<int32_t>(status.st_size);
  return kOpened;
}

void radJixFileContent::SetContentType(const std::string& type) { contentType = type.c_str(); }

int32_t radJixFileContent::Length() const {
  return size == 0 ? static_cast<int32_t>(emptyBody.size()) : size;
}

HRESULT radJixFileContent::GetContentType(BSTR* type) {
  return ZEP_BOUNDARY([&] {
    if (type == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    if (*type != nullptr) ZEP_THROW(zepRangeException, "cannot fetch into existing BSTR");
    BSTR copy = nullptr;
    if (FAILED(contentType.CopyTo(&copy))) ZEP_THROW(zepOutOfMemoryException, "copy != NULL");
    *type = copy;
  });
}

HRESULT radJixFileContent::GetContentLength(int32_t* length) {
  return ZEP_BOUNDARY([&] {
    if (length == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    *length = Length();
  });
}

HRESULT radJixFileContent::GetContent(uint8_t* destination, int32_t count) {
  return ZEP_BOUNDARY([&] {
    if (destination == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    if (count < 0 || count > Length()) ZEP_THROW(zepRangeException, "content count out of range");
    if (size == 0) {
      if (count != 0) std::memcpy(destination, emptyBody.data(), static_cast<size_t>(count));
      return;
    }
    if (descriptor < 0) ZEP_THROW(zepSequenceException, "no file is open");
    // Positioned reads: readers of one answer on several threads never
    // share a file offset.
    int64_t done = 0;
    while (done < count) {
      const ssize_t read = ::pread(descriptor, destination + done, static_cast<size_t>(count - done),
                                   static_cast<off_t>(done));
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) ZEP_THROW_RESULT(zepRunTimeException, "the file could not be read", E_FAIL);
      if (read == 0) ZEP_THROW(zepRunTimeException, "the file became shorter while it was served");
      done += read;
    }
  });
}
