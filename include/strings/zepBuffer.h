// Growable element buffers: raw bytes, UTF-8 text and UTF-16 text.
#ifndef STRINGS_ZEPBUFFER_H
#define STRINGS_ZEPBUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

#include "encodings/zepUtf.h"
#include "zep/zepException.h"

// Three instances are used:
//   zepBuffer<unsigned char>  raw bytes; the size counts the bytes
//   zepBuffer<char>           UTF-8 text; the size counts the terminating NUL
//   zepBuffer<char16_t>       UTF-16 text; the size counts the terminating 0
// The text operations exist only on the instance they belong to.
//
// A request for more storage that cannot be met throws
// zepOutOfMemoryException and leaves the buffer as it was.
template <class T>
class zepBuffer {
  static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");

 public:
  // The largest element count a buffer may hold: sizes are 32-bit and the
  // byte count of an allocation must fit in the address space.
  static constexpr uint32_t kMaxCount = PTRDIFF_MAX / sizeof(T) < UINT32_MAX
                                            ? static_cast<uint32_t>(PTRDIFF_MAX / sizeof(T))
                                            : UINT32_MAX;

  zepBuffer() = default;
  zepBuffer(const zepBuffer& other) { Assign(other.m_pData, other.m_nSize); }
  ~zepBuffer() { Free(); }

  zepBuffer& operator=(const zepBuffer& other) {
    if (&other != this) Assign(other.m_pData, other.m_nSize);
    return *this;
  }

  // UTF-16 text from UTF-8 (zepBuffer<char16_t>) or a validated copy of
  // UTF-8 text (zepBuffer<char>); null gives the empty text.
  explicit zepBuffer(const char* text) {
    static_assert(std::is_same<T, char>::value || std::is_same<T, char16_t>::value,
                  "text buffers only");
    if constexpr (std::is_same<T, char16_t>::value)
      AssignUtf8(text);
    else
      CopyValidUtf8(text);
  }

  // UTF-8 text from UTF-16 text (zepBuffer<char>).
  explicit zepBuffer(const char16_t* text) {
    static_assert(std::is_same<T, char>::value, "UTF-8 buffers only");
    AssignUtf16(text);
  }

  T* Data() const { return m_pData; }
  uint32_t Size() const { return m_nSize; }
  uint32_t Capacity() const { return m_nCapacity; }

  // Element i; i below the size is the caller's duty.
  T* At(uint32_t i) const { return m_pData + i; }

  void Free() {
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    m_nCapacity = 0;
  }

  // Makes room for n elements. The first reservation takes exactly n, later
  // ones double the capacity until it reaches n.
  void Reserve(uint32_t n) {
    if (m_nCapacity >= n) return;
    if (n > kMaxCount) ZEP_THROW(zepOutOfMemoryException, "n <= kMaxCount");
    uint32_t nCapacity = m_nCapacity;
    if (nCapacity == 0) {
      nCapacity = n;
    } else {
      while (nCapacity < n) nCapacity = nCapacity <= kMaxCount / 2 ? nCapacity * 2 : kMaxCount;
    }
    T* pNew = new (std::nothrow) T[nCapacity];
    if (pNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "pNew != NULL");
    if (m_nSize != 0) std::memcpy(pNew, m_pData, m_nSize * sizeof(T));
    delete[] m_pData;
    m_pData = pNew;
    m_nCapacity = nCapacity;
  }

  // Growing leaves the new elements uninitialised; shrinking keeps the
  // storage.
  void Resize(uint32_t n) {
    if (n > m_nSize) Reserve(n);
    m_nSize = n;
  }

  // Like Resize, with the new elements set to fill.
  void Resize(uint32_t n, T fill) {
    const uint32_t nOld = m_nSize;
    Resize(n);
    for (uint32_t i = nOld; i < n; ++i) m_pData[i] = fill;
  }

  void Clear() { Resize(0); }

  void Append(const T* elements, uint32_t n) {
    if (n == 0) return;
    if (n > kMaxCount - m_nSize) ZEP_THROW(zepOutOfMemoryException, "n <= kMaxCount - m_nSize");
    // The elements may lie in this buffer's own storage, which Reserve moves.
    const bool bOwn = Contains(elements);
    const std::ptrdiff_t nOffset = bOwn ? elements - m_pData : 0;
    Reserve(m_nSize + n);
    if (bOwn) elements = m_pData + nOffset;
    std::memmove(m_pData + m_nSize, elements, n * sizeof(T));
    m_nSize += n;
  }

  void Assign(const T* elements, uint32_t n) {
    if (n == 0) {
      Resize(0);
      return;
    }
    // Reserve before dropping the old contents, so that a failure keeps them.
    const bool bOwn = Contains(elements);
    const std::ptrdiff_t nOffset = bOwn ? elements - m_pData : 0;
    Reserve(n);
    if (bOwn) elements = m_pData + nOffset;
    std::memmove(m_pData, elements, n * sizeof(T));
    m_nSize = n;
  }

  // The text length without the terminator (zepBuffer<char>).
  uint32_t Length() const {
    static_assert(std::is_same<T, char>::value, "UTF-8 buffers only");
    return m_nSize != 0 ? m_nSize - 1 : 0;
  }

  // Inserts [first, last) before position, a pointer into the text; nothing
  // happens when the range is empty or position lies beyond the size.
  void Insert(char* position, const char* first, const char* last) {
    static_assert(std::is_same<T, char>::value, "UTF-8 buffers only");
    if (first == last) return;
    const std::ptrdiff_t nPosition = position - m_pData;
    if (nPosition < 0 || static_cast<uint64_t>(nPosition) > m_nSize) return;
    const std::ptrdiff_t nCount = last - first;
    if (nCount < 0 || static_cast<uint64_t>(nCount) > kMaxCount - m_nSize)
      ZEP_THROW(zepOutOfMemoryException, "nCount <= kMaxCount - m_nSize");
    // A range taken from this text must survive the move of the storage and
    // of the tail.
    zepBuffer copy;
    if (Contains(first)) {
      copy.Assign(first, static_cast<uint32_t>(nCount));
      first = copy.m_pData;
    }
    Reserve(m_nSize + static_cast<uint32_t>(nCount));
    char* pInsert = m_pData + nPosition;
    std::memmove(pInsert + nCount, pInsert, m_nSize - static_cast<uint32_t>(nPosition));
    std::memcpy(pInsert, first, static_cast<size_t>(nCount));
    m_nSize += static_cast<uint32_t>(nCount);
  }

  // Inserts one character; returns where it now stands, or null when
  // position lies beyond the size.
  char* InsertChar(char* position, char ch) {
    const std::ptrdiff_t nPosition = position - m_pData;
    const uint32_t nOld = m_nSize;
    Insert(position, &ch, &ch + 1);
    return m_nSize != nOld ? m_pData + nPosition : nullptr;
  }

  void AppendChar(char ch) {
    static_assert(std::is_same<T, char>::value, "UTF-8 buffers only");
    Append(&ch, 1);
  }
  void PushBack(char ch) { AppendChar(ch); }

  // UTF-8 text to UTF-16 (zepBuffer<char16_t>). Null gives the empty text;
  // a byte of no well-formed sequence becomes the unit of its value.
  void AssignUtf8(const char* text) {
    static_assert(std::is_same<T, char16_t>::value, "UTF-16 buffers only");
    const uint32_t n = TextLength(text);
    // At most one unit per byte, plus the terminator.
    Resize(n + 1);
    m_nSize = zepUtf::Utf8ToUtf16(text, n, m_pData, n + 1);
  }

  // UTF-16 text to UTF-8 (zepBuffer<char>), up to its first 0 unit. Null gives
  // the empty text; an unpaired surrogate ends the text before it.
  void AssignUtf16(const char16_t* text) {
    static_assert(std::is_same<T, char>::value, "UTF-8 buffers only");
    uint32_t n = 0;
    if (text != nullptr) {
      while (text[n] != 0) {
        if (n == (kMaxCount - 1) / 4)
          ZEP_THROW(zepOutOfMemoryException, "n <= (kMaxCount - 1) / 4");
        ++n;
      }
    }
    // At most 4 bytes per unit, plus the terminator.
    Resize(4 * n + 1);
    m_nSize = zepUtf::Utf16ToUtf8(text, n, m_pData, 4 * n + 1);
  }

 private:
  // Whether p points into the allocated storage.
  bool Contains(const T* p) const {
    std::less_equal<const T*> lessEqual;
    return m_pData != nullptr && lessEqual(m_pData, p) &&
           std::less<const T*>()(p, m_pData + m_nCapacity);
  }

  // The byte length of a C string (0 for null), refused when the text and
  // its terminator would not fit a buffer.
  static uint32_t TextLength(const char* text) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    if (n >= kMaxCount) ZEP_THROW(zepOutOfMemoryException, "n < kMaxCount");
    return static_cast<uint32_t>(n);
  }

  void CopyValidUtf8(const char* text) {
    const uint32_t n = TextLength(text);
    Resize(n + 1);
    m_nSize = zepUtf::CopyValidUtf8(text, n, m_pData, n + 1);
  }

  T* m_pData = nullptr;
  uint32_t m_nSize = 0;
  uint32_t m_nCapacity = 0;
};

#endif
