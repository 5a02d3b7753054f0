// Owned narrow string.
#include "strings/zepNotBSTRImp.h"

#include <cstring>
#include <new>
#include <string>

#include "strings/zepText.h"
#include "zep/zepBstr.h"
#include "zep/zepException.h"

// Allocates length + 1 chars, lets fill write exactly length of them, then swaps the buffers; a
// length of 0 frees the text instead, so an empty string is held as null.
template <class FILL>
void zepNotBSTRImp<char>::Replace(uint32_t length, FILL fill) {
  if (length == 0) {
    Empty();
    return;
  }
  // Keeps length + 1 from overflowing and the length within m_nLength's int32_t.
  if (length > INT32_MAX - 1) ZEP_THROW(zepOutOfMemoryException, "length < INT32_MAX");
  char* pNew = new (std::nothrow) char[length + 1];
  if (pNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "pNew != NULL");
  // The source may be this string's own text, so it is read before the old
  // text is freed.
  fill(pNew);
  pNew[length] = '\0';
  delete[] m_pText;
  m_pText = pNew;
  m_nLength = static_cast<int32_t>(length);
}

zepNotBSTRImp<char>::zepNotBSTRImp(const char* text) { *this = text; }

zepNotBSTRImp<char>::zepNotBSTRImp(const zepNotBSTRImp& other) { *this = other; }

zepNotBSTRImp<char>& zepNotBSTRImp<char>::operator=(const zepNotBSTRImp& other) {
  if (&other == this) return *this;
  const char* source = other.c_str();
  // A zero-length source empties this string through Replace instead of copying.
  Replace(static_cast<uint32_t>(other.m_nLength),
          [&](char* target) { std::memcpy(target, source, other.m_nLength); });
  return *this;
}

zepNotBSTRImp<char>& zepNotBSTRImp<char>::operator=(const char* text) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length > INT32_MAX - 1) ZEP_THROW(zepOutOfMemoryException, "length < INT32_MAX");
  Replace(static_cast<uint32_t>(length), [&](char* target) { std::memcpy(target, text, length); });
  return *this;
}

zepNotBSTRImp<char>& zepNotBSTRImp<char>::operator=(BSTR text) {
  // Each unit keeps only its low 8 bits, so a unit such as 0x20AC is stored as the byte 0xAC
  // rather than refused.
  const std::string bytes = zepText::LowBytes(text);
  Replace(static_cast<uint32_t>(bytes.size()), [&](char* target) { std::memcpy(target, bytes.data(), bytes.size()); });
  return *this;
}

// The same null state that Replace gives a zero length.
void zepNotBSTRImp<char>::Empty() {
  delete[] m_pText;
  m_pText = nullptr;
  m_nLength = 0;
}
