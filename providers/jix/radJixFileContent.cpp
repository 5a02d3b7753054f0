// File bytes served from the open file.
#include "jix/radJixFileContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kNullTarget[] = "cannot fetch into NULL pointer";

bool Real(const std::string& path, std::string& resolved) {
  char buffer[PATH_MAX];
  if (::realpath(path.empty() ? "." : path.c_str(), buffer) == nullptr) return false;
  resolved = buffer;
  return true;
}

// Whether a resolved path is the resolved folder or lies below it:
// "/srv/www" holds "/srv/www" and "/srv/www/a", not "/srv/www2"; the root
// "/" holds everything.
bool Below(const std::string& realFolder, const std::string& resolved) {
  if (realFolder.empty() || resolved.compare(0, realFolder.size(), realFolder) != 0) return false;
  return resolved.size() == realFolder.size() || resolved[realFolder.size()] == '/' || realFolder == "/";
}

}  // namespace

namespace radJixFile {

std::string RealFolder(const std::string& folder) {
  std::string resolved;
  return Real(folder, resolved) ? resolved : std::string();
}

bool Inside(const std::string& realFolder, const std::string& path) {
  std::string resolved;
  return !realFolder.empty() && Real(path, resolved) && Below(realFolder, resolved);
}

OpenResult OpenInFolder(const std::string& folder, const std::string& path, int* descriptor, int64_t* size) {
  *descriptor = -1;
  *size = 0;
  // Non-blocking, so a FIFO in the folder answers at once instead of
  // waiting for a writer; it is refused below.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return kCannotOpen;
  int64_t measured = 0;
  const OpenResult result = JudgeOpened(folder, path, opened, &measured);
  if (result != kOpened) {
    ::close(opened);
    return result;
  }
  *descriptor = opened;
  *size = measured;
  return kOpened;
}

OpenResult JudgeOpened(const std::string& folder, const std::string& path, int descriptor, int64_t* size) {
  *size = 0;
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return kCannotOpen;
  // The name is resolved after the opening and must still lead to the file
  // opened: a link that pointed out of the folder when the file was opened
  // and back into it now resolves inside, but to another file.
  std::string resolved;
  struct stat named;
  const std::string root = RealFolder(folder);
  if (!Real(path, resolved) || !Below(root, resolved) || ::stat(resolved.c_str(), &named) != 0 ||
      named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
    return kOutsideFolder;
  }
  if (!S_ISREG(status.st_mode)) return kNotRegularFile;
  if (status.st_size > INT32_MAX) return kTooLarge;
  *size = static_cast<int64_t>(status.st_size);
  return kOpened;
}

}  // namespace radJixFile

radJixFileContent::~radJixFileContent() {
  if (descriptor >= 0) ::close(descriptor);
}

radJixFile::OpenResult radJixFileContent::Open(const std::string& folder, const std::string& path) {
  if (descriptor >= 0) ZEP_THROW(zepSequenceException, "the file of an answer is opened once");
  int64_t measured = 0;
  const radJixFile::OpenResult result = radJixFile::OpenInFolder(folder, path, &descriptor, &measured);
  if (result == radJixFile::kOpened) size = static_cast<int32_t>(measured);
  return result;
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
