// Descriptor counts and a held limit for the tests of report files.
#ifndef RADKYM_TESTS_JIX_DESCRIPTORLIMIT_H
#define RADKYM_TESTS_JIX_DESCRIPTORLIMIT_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>

namespace testSupport {

// The descriptors this process holds.
inline size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.';
    ::closedir(listing);
  }
  return count;
}

// The number the next opened descriptor would get; a limit at it leaves no
// descriptor free.
inline int LowestFreeDescriptor() {
  const int probe = ::open("/dev/null", O_RDONLY);
  if (probe >= 0) ::close(probe);
  return probe;
}

// Holds the soft limit on open descriptors at a number until it goes, so a
// failed assertion cannot leave the rest of the program starved.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    if (::getrlimit(RLIMIT_NOFILE, &old) != 0) return;
    rlimit low = old;
    low.rlim_cur = limit;
    held = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~DescriptorLimit() { Restore(); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  bool Held() const { return held; }
  // Back to the limit before; true when it is (or was never changed).
  bool Restore() {
    if (!held) return true;
    held = false;
    return ::setrlimit(RLIMIT_NOFILE, &old) == 0;
  }

 private:
  rlimit old{};
  bool held = false;
};

}  // namespace testSupport

#endif
