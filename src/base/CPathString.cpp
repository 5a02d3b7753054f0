// Joining of path parts.
#include "base/CPathString.h"

#include <cstring>

CPathString& CPathString::Append(const char* part) {
  const char* text = c_str();
  const size_t length = std::strlen(text);
  // A '/' is added unless the text already ends in '/' or '\\'. "dir" or "dir/" with "x" both give
  // "dir/x", and empty text gives "/x".
  if (length == 0 || (text[length - 1] != '/' && text[length - 1] != '\\')) {
    zepDumbStringImp<char>::Append("/");
  }
  zepDumbStringImp<char>::Append(part);
  return *this;
}
