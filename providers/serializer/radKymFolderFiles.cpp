// Plain file helpers of the certificate folder.
#include "serializer/radKymFolderFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace radKymFolderFiles {

const char kRootFolder[] = "ROOT";
const char kJournalsName[] = "..journals";
const char kEarlierJournalsName[] = ".journals";
const char kJournalFolder[] = ".ROOT-journal";
const char kWitnessPrefix[] = "sha256:";
const char kNoFile[] = "none";

std::string RootOf(const std::string& privateDir) { return privateDir + kRootFolder; }

// Returns the journals' folder as named inside the private folder, matching only at a '/'
// boundary: "/p/ROOT/..journals" gives "ROOT/..journals", but "/p/xROOT/..journals" falls back to
// its last name, "..journals". A path with no '/' comes back whole, since rfind's npos plus one is
// zero.
std::string JournalsWithin(const std::string& path) {
  const std::string root = std::string(kRootFolder) + "/";
  for (const std::string& tail : {root + kJournalsName, root + kEarlierJournalsName, std::string(kJournalFolder)}) {
    if (path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0 &&
        path[path.size() - tail.size() - 1] == '/')
      return tail;
  }
  return path.substr(path.rfind('/') + 1);
}

// Any "..", even inside a longer name such as "a..b", is refused, as are the empty name, ".", '/'
// and NUL.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name.find("..") == std::string::npos &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Closes the held descriptor before taking the new one; Reset() with no argument just closes it.
void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Once ok_ is false, from allocation, init or a later update, Add does nothing and Finish returns
// false without touching the digest.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::Add(const void* data, size_t length) {
  if (ok_ && length > 0) ok_ = EVP_DigestUpdate(context_, data, length) == 1;
}

bool Sha256::Finish(std::string& digest) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (ok_) ok_ = EVP_DigestFinal_ex(context_, value, &length) == 1;
  if (ok_) digest.assign(reinterpret_cast<const char*>(value), length);
  return ok_;
}

// Reads from the descriptor's current position to end of file, retrying reads interrupted by
// signals.
bool DigestOf(int fd, std::string& digest) {
  Sha256 sha;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    sha.Add(buffer, static_cast<size_t>(got));
  }
  return sha.Finish(digest);
}

// On a read error, text keeps whatever was read before it.
bool ReadAll(int fd, std::string& text) {
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<size_t>(got));
  }
}

bool WriteAll(int fd, const void* data, size_t length) {
  const char* at = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t wrote = ::write(fd, at, length);
    if (wrote < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever.
    if (wrote <= 0) return false;
    at += wrote;
    length -= static_cast<size_t>(wrote);
  }
  return true;
}

bool NamesIn(int fd, std::vector<std::string>& names) {
  names.clear();
  // Works on a duplicate because closedir closes the descriptor it wraps, which leaves the
  // caller's fd open. The duplicate shares the directory position, so rewinddir starts the listing
  // at the first entry.
  const int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

bool HoldsAnyName(int fd, bool& any) {
  any = false;
  const int copy = ::dup(fd);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  // readdir returns null both at the end and on error, so errno is cleared first and kept across
  // closedir. A name found counts even if a later error is seen.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return any || error == 0;
}

bool IsDeclaration(int fd, const char* name) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a link under the name count as no declaration.
  return ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

}  // namespace radKymFolderFiles
