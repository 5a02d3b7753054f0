// Growable narrow string.
#include "strings/zepDumbStringImp.h"

#include <cstring>
#include <new>

#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

// The length a string states, measured when it says -1.
int32_t StatedLength(const char* text, int32_t length) {
  // A stated length of -1 means the text ends at its NUL and must be counted; a null text then
  // counts as empty.
  if (length != -1) return length;
  return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
}

}  // namespace

// The default constructor runs first, so the assignment below deletes an m_pText of that state
// rather than an unset pointer.
zepDumbStringImp<char>::zepDumbStringImp(const zepDumbStringImp& other) : zepDumbStringImp() {
  *this = other;
}

zepDumbStringImp<char>& zepDumbStringImp<char>::operator=(const zepDumbStringImp& other) {
  if (&other == this) return *this;
  const int32_t length = StatedLength(other.m_pText, other.m_nLength);
  char* pNew = nullptr;
  // A null or empty source leaves this string null with length 0 rather than holding an allocated
  // empty buffer.
  if (other.m_pText != nullptr && length > 0) {
    pNew = new (std::nothrow) char[static_cast<uint32_t>(length) + 1];
    if (pNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "pNew != NULL");
    std::memcpy(pNew, other.m_pText, static_cast<uint32_t>(length));
    pNew[length] = '\0';
  }
  // The old text is freed only after the copy has been made, so a failed allocation leaves this
  // string as it was.
  delete[] m_pText;
  m_pText = pNew;
  m_nLength = pNew != nullptr ? length : 0;
  // The copy is sized exactly, so the first Append after an assignment always reallocates.
  m_nCapacity = m_nLength;
  return *this;
}

zepDumbStringImp<char>::~zepDumbStringImp() {
  delete[] m_pText;
  m_pText = nullptr;
  m_nLength = 0;
  m_nCapacity = 0;
}

void zepDumbStringImp<char>::Append(const char* text) {
  ZEP_ASSERT(text != NULL);
  const int32_t length = StatedLength(m_pText, m_nLength);
  const size_t added = std::strlen(text);
  // The total plus its terminator must fit in int32_t; with length 10, at most INT32_MAX - 11
  // bytes may be added.
  if (added > static_cast<size_t>(INT32_MAX - 1 - length))
    ZEP_THROW(zepOutOfMemoryException, "added < INT32_MAX - length");
  const int32_t total = length + static_cast<int32_t>(added);
  if (m_pText == nullptr || m_nCapacity < total) {
    // Exactly what is needed: the texts appended are few and short.
    char* pNew = new (std::nothrow) char[static_cast<uint32_t>(total) + 1];
    if (pNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "pNew != NULL");
    if (length != 0) std::memcpy(pNew, m_pText, static_cast<uint32_t>(length));
    // text may lie in the old storage, so that goes last.
    std::memcpy(pNew + length, text, added);
    pNew[total] = '\0';
    delete[] m_pText;
    m_pText = pNew;
    m_nCapacity = total;
  } else {
    // memmove, because text may itself lie inside this string's buffer.
    std::memmove(m_pText + length, text, added);
    m_pText[total] = '\0';
  }
  m_nLength = total;
}

void zepDumbStringImp<char>::SetLength(int32_t n) {
  // -1 re-measures the text up to its first NUL.
  if (n == -1) n = StatedLength(m_pText, -1);
  if (m_pText == nullptr) {
    // Nothing to cut; only an empty length fits.
    ZEP_ASSERT(n == 0);
    m_nLength = 0;
    return;
  }
  // Capacity excludes the terminator, so m_pText[n] stays inside the capacity + 1 bytes allocated.
  ZEP_ASSERT(n >= 0 && n <= m_nCapacity);
  m_pText[n] = '\0';
  m_nLength = n;
}
