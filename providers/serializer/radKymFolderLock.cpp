// The certificate folder's lock: an flock on the private directory, checked
// after it is had against what the path names, as robust lock files are.
#include "serializer/radKymFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "common/radLogText.h"

namespace {

// Pause between non-blocking lock attempts. A deadline 1000 ms away allows about 200 attempts, not
// counting the time each attempt takes.
constexpr int kLockStepMs = 5;

using radProviderUtility::ErrorText;
using radProviderUtility::Quoted;

void Pause() {
  // The 5 ms step becomes 5,000,000 ns. tv_nsec must stay below one second, so the step must stay
  // under 1000 ms.
  const struct timespec step = {0, kLockStepMs * 1000000L};
  ::nanosleep(&step, nullptr);
}

}  // namespace

radKymLockOutcome radKymFolderLock::Take(const std::string& path, bool shared, int64_t untilMs, std::string& why) {
  // A lock held on another path is let go first. The same path keeps its open descriptor and the
  // lock already had on it.
  if (fd_ >= 0 && path != path_) Release();
  // An exclusive lock answers any take, and a shared one answers a shared take. A shared lock
  // asked to become exclusive goes on to flock on the same descriptor.
  if (fd_ >= 0 && (shared || !shared_)) return radKymLockOutcome::held;
  for (;;) {
    if (fd_ < 0) {
      fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd_ < 0) {
        const int error = errno;
        why = OpenFailure(path, error);
        return error == ENOENT ? radKymLockOutcome::missing : radKymLockOutcome::failed;
      }
      path_ = path;
    }
    // Non-blocking, so that the deadline is kept by polling instead of waiting in the kernel.
    if (::flock(fd_, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (error == EWOULDBLOCK && NowMs() < untilMs) {
        Pause();
        continue;
      }
      // The descriptor is closed on any failure. A shared lock held before an exclusive take that
      // fails is lost with it.
      Release();
      if (error == EWOULDBLOCK) return radKymLockOutcome::busy;
      why = "the private folder " + Quoted(path) + " cannot be locked (" + ErrorText(error) + ")";
      return radKymLockOutcome::failed;
    }
    struct stat locked {};
    if (::fstat(fd_, &locked) != 0) {
      why = "the private folder " + Quoted(path) + " cannot be examined (" + ErrorText(errno) + ")";
      Release();
      return radKymLockOutcome::failed;
    }
    // These are what Intact compares the path against.
    device_ = locked.st_dev;
    inode_ = locked.st_ino;
    shared_ = shared;
    std::string moved;
    if (Intact(moved)) return radKymLockOutcome::held;
    // The lock of a folder that the path no longer names orders nothing:
    // the one it names now is taken instead.
    Release();
    // Until the deadline the loop opens whatever the path names now and locks that.
    if (NowMs() >= untilMs) {
      why = moved;
      return radKymLockOutcome::replaced;
    }
  }
}

bool radKymFolderLock::Intact(std::string& why) const {
  if (fd_ < 0) {
    why = "the private folder " + Quoted(path_) + " is not locked";
    return false;
  }
  struct stat now {};
  // A path that cannot be examined, being removed for instance, counts as moved.
  if (::stat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) return true;
  why = "the private folder " + Quoted(path_) + " was moved or replaced while it was locked";
  return false;
}

std::string radKymFolderLock::OpenFailure(const std::string& path, int error) {
  return "the private folder " + Quoted(path) +
         (error == ENOENT ? std::string(" is missing") : " cannot be opened (" + ErrorText(error) + ")");
}

void radKymFolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  shared_ = false;
}

int64_t radKymFolderLock::NowMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, 12 s and 345,678,901 ns give 12345 ms.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
