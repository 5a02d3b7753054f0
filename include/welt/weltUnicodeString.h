// The owned 16-bit string (BSTR block) that carries every text crossing an
// interface; also known as CComBSTR.
#ifndef WELT_WELTUNICODESTRING_H
#define WELT_WELTUNICODESTRING_H

#include <cstddef>
#include <cstdint>

#include "welt/weltTypes.h"

// A block holds a 32-bit count of 16-bit units, the units and a 0 unit; m_str
// points at the units, or is null for no string at all. The blocks are those
// of the runtime's SysAllocStringLen: either side frees the other's. The
// object is exactly its text pointer, so its address serves as a BSTR*
// out-parameter.
class weltUnicodeString {
 public:
  // The longest string a block can hold without its byte size wrapping.
  static const uint32_t kMaxLength;

  weltUnicodeString() : m_str(nullptr) {}
  // No string from no string; otherwise a new block with the same units.
  weltUnicodeString(const weltUnicodeString& other);
  weltUnicodeString(weltUnicodeString&& other) noexcept : m_str(other.Detach()) {}
  ~weltUnicodeString() { Free(); }

  // 0-terminated 16-bit text, read up to its first 0 unit; null frees.
  weltUnicodeString& operator=(const OLECHAR* text);
  // Narrow text widened byte by byte, each byte to the unit of the same
  // value (0x00 to 0xFF); null frees. Every 16-bit constant is built so.
  weltUnicodeString& operator=(const char* text);
  weltUnicodeString& operator=(const weltUnicodeString& other);
  weltUnicodeString& operator=(weltUnicodeString&& other) noexcept;
  // No string; spelt out because a null pointer would fit both text forms.
  weltUnicodeString& operator=(std::nullptr_t) {
    Free();
    return *this;
  }

  // The address of the text pointer, for out-parameters that fill an empty
  // string; a string already held is not freed.
  BSTR* operator&() { return &m_str; }

  // Adds the other string's units; S_OK. Raises zepOutOfMemoryException and
  // keeps this string when no block can be had.
  HRESULT Append(const weltUnicodeString& other);
  // Takes over a block without copying. Raises zepUnexpectedCallException
  // when a string is held, and keeps it.
  void Attach(BSTR text);
  // Hands the block out; the object is left without string.
  BSTR Detach() {
    BSTR text = m_str;
    m_str = nullptr;
    return text;
  }
  // A new copy at *pTarget (no string gives an empty one), without freeing
  // what stood there. E_OUTOFMEMORY when no block can be had.
  HRESULT CopyTo(BSTR* pTarget) const;
  // The stored count; 0 without string.
  uint32_t Length() const { return LengthOf(m_str); }
  void Free();
  // Makes the held block exactly length units long (its units unset).
  // Raises zepOutOfMemoryException, and keeps the held block, on failure.
  void Reserve(uint32_t length);
  // Widens the first min(length, held count) bytes of pszFrom into the held
  // block, each byte to the unit of the same value, and terminates there.
  void CopyFromAnsi(const char* pszFrom, uint32_t length);

  // Blocks. AllocateStorage raises zepOutOfMemoryException and returns the
  // start of a block of count length; the rest take and return text pointers.
  static void* AllocateStorage(uint32_t length);
  static BSTR TextOfStorage(void* block);
  static void FreeStorage(BSTR text);
  // Units before the first 0 unit; 0 for null.
  static uint32_t StringLength(const OLECHAR* text);
  // The stored count; 0 for null.
  static uint32_t LengthOf(const OLECHAR* text);
  // A new string of length units copied from source (when not null). Reports
  // an allocation failure to the runtime and answers null.
  static BSTR AllocateCopy(const OLECHAR* source, uint32_t length);

  BSTR m_str;
};

typedef weltUnicodeString CComBSTR;

static_assert(sizeof(weltUnicodeString) == sizeof(BSTR), "a string is its text pointer");

#endif
