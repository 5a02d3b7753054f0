// What the component runtime library (libzep.so) offers the library besides
// the object layer: exception reports, the clock, directory searches and MD5.
#ifndef ZEP_ZEPRUNTIME_H
#define ZEP_ZEPRUNTIME_H

#include <cstddef>
#include <cstdint>

// Receives the formatted text of every exception that a handler takes over.
// Accepts calls from any thread and always returns.
void zepHandleException(const char* text);

class zepMonotonicClock {
 public:
  // Milliseconds of a clock that never goes back; its origin is unspecified.
  static uint64_t GetClockMs();
};

// One directory entry as a search reports it. Callers reserve its full size.
struct weltFindResultStruct {
  static constexpr uint8_t kDirectory = 0x01;

  uint8_t attributes;  // bit 0: the entry is a directory
  uint8_t reserved[19];
  char name[268];  // NUL-terminated
};
static_assert(sizeof(weltFindResultStruct) == 288, "callers reserve 288 bytes");
static_assert(offsetof(weltFindResultStruct, name) == 20, "the name follows the attributes");

class weltDirectory {
 public:
  // Starts a search and fills the first entry. The last path component may
  // hold the wildcards * and ?; "*.*" names every entry of a directory.
  // Returns the search handle, or -1 when nothing matches (errno set).
  static int32_t FindFirst(const char* pattern, weltFindResultStruct* result);
  // 0 when another entry was filled in, non-zero at the end or on error.
  static int32_t FindNext(int32_t handle, weltFindResultStruct* result);
  static int32_t FindClose(int32_t handle);
  // 0 on success, non-zero on failure with errno set (EEXIST when it exists).
  static int32_t MakeDir(const char* path, uint32_t mode);
};

// The MD5 digest (16 bytes) of length bytes at data.
void md5_calc(uint8_t* digest, const void* data, uint32_t length);

#endif
