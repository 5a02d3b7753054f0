// File and directory access with error numbers.

#include "base/CFio.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

// errno is cleared before each call into the system, so that LastError
// reports that call's reason and never a stale one.

CFio::~CFio() {
  // The destructor gives back both the open descriptor and any open directory search, so an object
  // dropped while a file is open or a search is running releases them.
  Close();
  FindClose();
}

// A call that fails without setting errno gives the caller's fallback instead of 0, which callers
// would read as success: Open uses -1, FindFirst uses ENOENT and Write uses ENOSPC.
int CFio::LastError(int fallback) { return errno != 0 ? errno : fallback; }

int CFio::Open(const char* path, int flags) {
  // Opening again closes any earlier descriptor first, so one object holds at most one open file.
  Close();
  errno = 0;
  m_descriptor = open(path, flags);
  return m_descriptor == -1 ? LastError(-1) : 0;
}

int CFio::Open(const char* path, int flags, mode_t mode) {
  Close();
  errno = 0;
  m_descriptor = open(path, flags, mode);
  return m_descriptor == -1 ? LastError(-1) : 0;
}

// Returns -1 with no open file and EINVAL for a negative size. On success *count, if given, gets
// the bytes actually read, which can be fewer than size and is 0 at end of file.
int CFio::Read(void* buffer, int size, int* count) {
  if (m_descriptor == -1) return -1;
  if (size < 0) return EINVAL;
  errno = 0;
  ssize_t got = read(m_descriptor, buffer, static_cast<size_t>(size));
  if (got == -1) return LastError(-1);
  if (count != nullptr) *count = static_cast<int>(got);
  return 0;
}

int CFio::Write(const void* buffer, int size) {
  if (m_descriptor == -1) return -1;
  if (size < 0) return EINVAL;
  const char* next = static_cast<const char*>(buffer);
  size_t left = static_cast<size_t>(size);
  // write may take fewer bytes than asked, so this loops until all are written. An interrupted
  // call is retried, and a call that writes nothing without errno reports ENOSPC.
  while (left > 0) {
    errno = 0;
    ssize_t written = write(m_descriptor, next, left);
    if (written == -1 && errno == EINTR) continue;
    if (written <= 0) return LastError(ENOSPC);
    next += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

int CFio::GetSize(uint32_t* size) {
  if (m_descriptor == -1) return -1;
  struct stat status;
  errno = 0;
  if (fstat(m_descriptor, &status) != 0) return LastError(-1);
  // A size of 4 GiB or more does not fit in uint32_t; it gives EOVERFLOW and leaves *size
  // untouched.
  if (static_cast<uint64_t>(status.st_size) > UINT32_MAX) return EOVERFLOW;
  *size = static_cast<uint32_t>(status.st_size);
  return 0;
}

int CFio::Close() {
  if (m_descriptor != -1) {
    close(m_descriptor);
    // With -1 stored, later calls see no open file and a second Close does nothing.
    m_descriptor = -1;
  }
  return 0;
}

int CFio::FindFirst(const char* pattern, weltFindResultStruct* result) {
  // Starting a search ends any earlier one, so the object tracks a single search handle.
  FindClose();
  errno = 0;
  int32_t handle = weltDirectory::FindFirst(pattern, result);
  if (handle == -1) return LastError(ENOENT);
  m_search = handle;
  return 0;
}

int CFio::FindNext(weltFindResultStruct* result) {
  if (m_search == -1) return -1;
  errno = 0;
  if (weltDirectory::FindNext(m_search, result) != 0) {
    int error = LastError(ENOENT);
    // At the end of the entries or on failure, the search is closed so m_search is -1 again and a
    // further FindNext returns -1.
    FindClose();
    return error;
  }
  return 0;
}

int CFio::FindClose() {
  if (m_search != -1) {
    weltDirectory::FindClose(m_search);
    m_search = -1;
  }
  return 0;
}

int CFio::Delete(const char* path) {
  errno = 0;
  return unlink(path) == 0 ? 0 : LastError(-1);
}
