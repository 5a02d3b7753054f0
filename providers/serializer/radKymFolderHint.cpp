// The hint of the certificate folder's judge, kept in the private folder.
#include "serializer/radKymFolderHint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "serializer/radKymFolderFiles.h"

using radKymFolderFiles::Fd;

namespace radKymFolderHint {

const char kHintName[] = ".ROOT-proof";

namespace {

// An id is a file name; anything longer than one is no hint.
constexpr off_t kLongest = 255;
const char kNewHintName[] = ".ROOT-proof.new";

}  // namespace

std::string Read(int privateFolder) {
  const Fd file(::openat(privateFolder, kHintName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kLongest)
    return std::string();
  // Read within its bound: a file that grew since it was looked at is no
  // hint either.
  char bytes[kLongest + 1];
  ssize_t got = -1;
  do got = ::read(file.Get(), bytes, sizeof bytes);
  while (got < 0 && errno == EINTR);
  return got == info.st_size ? std::string(bytes, static_cast<size_t>(got)) : std::string();
}

void Write(int privateFolder, const std::string& id) {
  if (id.empty() || id.size() > static_cast<size_t>(kLongest)) return;
  // A new file renamed over the old one: a reader sees one hint whole, the
  // old or the new, never a part of one.
  ::unlinkat(privateFolder, kNewHintName, 0);
  Fd file(::openat(privateFolder, kNewHintName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) return;
  const bool written = radKymFolderFiles::WriteAll(file.Get(), id.data(), id.size());
  file.Reset();
  if (!written || ::renameat(privateFolder, kNewHintName, privateFolder, kHintName) != 0)
    ::unlinkat(privateFolder, kNewHintName, 0);
}

}  // namespace radKymFolderHint
