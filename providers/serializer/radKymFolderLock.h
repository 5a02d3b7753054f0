// The lock that orders every process's requests on a certificate folder:
// an flock on the private directory itself, which no request makes, moves
// or removes, so that it stays one lock for as long as it is held.
#ifndef SERIALIZER_RADKYMFOLDERLOCK_H
#define SERIALIZER_RADKYMFOLDERLOCK_H

#include <sys/types.h>

#include <cstdint>
#include <string>

// How a take of the lock came out.
enum class radKymLockOutcome {
  held,
  // Another process held it past the deadline.
  busy,
  // No folder under the path: there is nothing to lock.
  missing,
  // The path named another folder each time the lock was had, until the
  // deadline: the folder is being moved or replaced.
  replaced,
  // The folder cannot be opened or locked.
  failed,
};

class radKymFolderLock {
 public:
  radKymFolderLock() = default;
  ~radKymFolderLock() { Release(); }
  radKymFolderLock(const radKymFolderLock&) = delete;
  radKymFolderLock& operator=(const radKymFolderLock&) = delete;

  // Takes the lock of the folder `path`, shared or alone, polling until the
  // monotonic time `untilMs` (a process stopped while it holds the lock
  // must not stop every other one for good). Once had, the path must still
  // name the folder locked: a folder moved or replaced meanwhile is let go
  // and the new one taken. Held already, an exclusive lock serves a shared
  // take, and a shared one becomes exclusive. The cause in `why` unless
  // held.
  radKymLockOutcome Take(const std::string& path, bool shared, int64_t untilMs, std::string& why);
  // Whether the path still names the folder whose lock is held: false once
  // it was removed, moved or replaced, when whatever was vouched for under
  // the lock since no longer holds. The cause in `why` when not.
  bool Intact(std::string& why) const;
  void Release();
  // Why the folder `path` could not be opened (errno `error`): a request
  // that reads and one that writes name it alike.
  static std::string OpenFailure(const std::string& path, int error);
  // The monotonic time, in ms, that `untilMs` counts in.
  static int64_t NowMs();
  bool Held() const { return fd_ >= 0; }
  bool Shared() const { return shared_; }

 private:
  int fd_ = -1;
  bool shared_ = false;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

#endif
