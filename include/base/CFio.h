// File and directory access for providers: error numbers instead of
// exceptions, and whatever is open is closed when the object goes.
#ifndef BASE_CFIO_H
#define BASE_CFIO_H

#include <sys/types.h>

#include <cstdint>

#include "zep/zepRuntime.h"

// One file descriptor and one directory search. Every operation answers 0 on
// success or an error number; nothing throws. Used by one thread at a time.
class CFio {
 public:
  CFio() : m_search(-1), m_descriptor(-1) {}
  virtual ~CFio();
  CFio(const CFio&) = delete;
  CFio& operator=(const CFio&) = delete;

  // errno when it is set, else the fallback.
  static int LastError(int fallback);

  // Closes an open file first; on failure no file is open.
  int Open(const char* path, int flags);
  int Open(const char* path, int flags, mode_t mode);
  // One read of at most size bytes; *count (when given) receives the number
  // read, 0 at the end of the file. -1 when no file is open.
  int Read(void* buffer, int size, int* count);
  // Writes all size bytes, going on after short writes and interruptions.
  // -1 when no file is open; ENOSPC when the system gives up without saying why.
  int Write(const void* buffer, int size);
  // The open file's size; *size is left alone when no file is open or on
  // failure (EOVERFLOW for a file of 4 GiB or more).
  int GetSize(uint32_t* size);
  // Always 0.
  int Close();

  // Closes an open search first and fills the first entry; ENOENT when
  // nothing matches and the runtime gives no reason.
  int FindFirst(const char* pattern, weltFindResultStruct* result);
  // -1 when no search is open. The search closes itself after the last entry
  // (or an error), so a listing needs no further call.
  int FindNext(weltFindResultStruct* result);
  // Always 0.
  int FindClose();

  // Removes a file; involves neither the open file nor the search.
  static int Delete(const char* path);

 private:
  int32_t m_search;
  int m_descriptor;
};

#endif
