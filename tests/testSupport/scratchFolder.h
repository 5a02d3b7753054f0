// Scratch folders and files of the tests: made under the temporary folder
// ($TMPDIR, /tmp when unset), and removed with everything in them when their
// holder goes, so that a test that fails half-way (an ASSERT's early return)
// leaves nothing behind either.
#ifndef TESTS_TESTSUPPORT_SCRATCHFOLDER_H
#define TESTS_TESTSUPPORT_SCRATCHFOLDER_H

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testSupport {

// $TMPDIR, or /tmp when it is unset or empty.
inline std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Removes `path` and everything below it without following links. A folder
// that a test made unreadable or unwritable is opened up first. True when
// nothing is left.
inline bool RemoveTree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return true;
  if (S_ISDIR(info.st_mode)) {
    // A folder that cannot be listed is opened up but not walked: walk again
    // until none is left (a few rounds at most; each opens one level).
    static int unreadable;
    ::chmod(path.c_str(), 0700);
    for (int round = 0; round < 16; ++round) {
      unreadable = 0;
      ::nftw(
          path.c_str(),
          [](const char* entry, const struct stat*, int kind, struct FTW*) {
            if (kind == FTW_DNR) ++unreadable;
            if (kind == FTW_D || kind == FTW_DNR) ::chmod(entry, 0700);
            return 0;
          },
          16, FTW_PHYS);
      if (unreadable == 0) break;
    }
    ::nftw(
        path.c_str(),
        [](const char* entry, const struct stat*, int kind, struct FTW*) {
          if (kind == FTW_DP) ::rmdir(entry);
          else ::unlink(entry);
          return 0;
        },
        16, FTW_PHYS | FTW_DEPTH);
  } else {
    ::unlink(path.c_str());
  }
  return ::lstat(path.c_str(), &info) != 0;
}

// A new folder NAME-XXXXXX under the temporary folder, removed with what it
// holds when this goes. Path() is empty when it could not be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) {
    std::string pattern = TemporaryFolder() + "/" + name + "-XXXXXX";
    if (::mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A new empty file NAME-XXXXXX under the temporary folder, removed when this
// goes. Path() is empty when it could not be made.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name) {
    std::string pattern = TemporaryFolder() + "/" + name + "-XXXXXX";
    const int descriptor = ::mkstemp(&pattern[0]);
    if (descriptor >= 0) {
      ::close(descriptor);
      path_ = pattern;
    }
  }
  ~ScratchFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testSupport

#endif
