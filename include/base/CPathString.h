// A narrow path that grows part by part, with one separator between parts.
#ifndef BASE_CPATHSTRING_H
#define BASE_CPATHSTRING_H

#include "strings/zepDumbStringImp.h"

class CPathString : public zepDumbStringImp<char> {
 public:
  CPathString() = default;
  ~CPathString() override = default;

  // Adds "/" unless the path already ends in a separator ("/" or a
  // backslash), then the part as it is; an empty path thus starts with "/".
  // A full store raises zepOutOfMemoryException.
  CPathString& Append(const char* part);
};

#endif
