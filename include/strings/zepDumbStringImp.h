// Growable narrow string that appends NUL-terminated texts; base of CPathString.
#ifndef STRINGS_ZEPDUMBSTRINGIMP_H
#define STRINGS_ZEPDUMBSTRINGIMP_H

#include <cstdint>

template <class CHAR>
class zepDumbStringImp;

// The host hands out records that embed objects of this exact layout and
// reads their text through the pointers, so the fields keep their order: the
// table pointer, an inline empty text, a pointer to it, the text (null while
// there is none), the length and the capacity (characters, not counting the
// terminator).
template <>
class zepDumbStringImp<char> {
 public:
  zepDumbStringImp() = default;
  zepDumbStringImp(const zepDumbStringImp& other);
  zepDumbStringImp& operator=(const zepDumbStringImp& other);
  virtual ~zepDumbStringImp();

  const char* c_str() const { return m_pText != nullptr ? m_pText : m_pEmpty; }
  int32_t Length() const { return m_nLength; }

  // Appends text (not null). Storage grows to exactly what is needed; a text
  // that cannot be stored raises zepOutOfMemoryException and leaves the
  // string as it was.
  void Append(const char* text);

  // Cuts the text at n characters (n at most the capacity); -1 measures the
  // text up to its first NUL.
  void SetLength(int32_t n);

 protected:
  char m_szEmpty[4] = {};
  char* m_pEmpty = m_szEmpty;
  char* m_pText = nullptr;
  // -1: up to the first NUL of the text.
  int32_t m_nLength = 0;
  int32_t m_nCapacity = 0;
};

#if defined(__i386__)
static_assert(sizeof(zepDumbStringImp<char>) == 24, "the host's records embed this layout");
#endif

#endif
