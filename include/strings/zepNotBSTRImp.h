// Owned narrow string used as a tree key and for texts narrowed from BSTRs.
#ifndef STRINGS_ZEPNOTBSTRIMP_H
#define STRINGS_ZEPNOTBSTRIMP_H

#include <cstdint>

#include "welt/weltTypes.h"

template <class CHAR>
class zepNotBSTRImp;

// Never allocates for an empty text: the text pointer is then null and c_str
// gives an inline empty text. A text that cannot be stored raises
// zepOutOfMemoryException and leaves the string as it was.
template <>
class zepNotBSTRImp<char> {
 public:
  zepNotBSTRImp() = default;
  // Null and "" give the empty string.
  zepNotBSTRImp(const char* text);
  zepNotBSTRImp(const zepNotBSTRImp& other);
  ~zepNotBSTRImp() { Empty(); }

  zepNotBSTRImp& operator=(const zepNotBSTRImp& other);
  zepNotBSTRImp& operator=(const char* text);
  // Keeps the low 8 bits of each of the string's units (a narrowing, not an
  // encoding); null and the empty string give the empty string.
  zepNotBSTRImp& operator=(BSTR text);

  void Empty();

  const char* c_str() const { return m_pText != nullptr ? m_pText : m_szEmpty; }
  operator const char*() const { return c_str(); }
  int32_t Length() const { return m_nLength; }

 private:
  // Replaces the text with a new one of length bytes, filled by fill(target);
  // the old text goes only once the new one is complete.
  template <class FILL>
  void Replace(uint32_t length, FILL fill);

  char* m_pText = nullptr;
  int32_t m_nLength = 0;
  char m_szEmpty[4] = {};
};

#endif
