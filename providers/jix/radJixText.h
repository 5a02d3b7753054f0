// Text from requests on its way to 8-bit names. The server-state providers
// keep ids, names and paths as bytes and widen a byte by sign extension, so
// a 16-bit unit stands for a byte only when it is one (up to 0xFF) or a
// widened one (0xFF80 and up). Any other unit would narrow to a different
// character (U+0161 to "a"), so a name holding one matches nothing.
#ifndef JIX_RADJIXTEXT_H
#define JIX_RADJIXTEXT_H

#include <cstddef>
#include <string>

namespace radJixText {

// The byte that the unit stands for; false when it stands for none.
inline bool UnitByte(char16_t unit, char& byte) {
  if (unit > 0xFF && unit < 0xFF80) return false;
  byte = static_cast<char>(unit & 0xFF);
  return true;
}

// The bytes that the units stand for; false, with text cleared, when a unit
// stands for none.
inline bool NarrowExact(const char16_t* units, size_t count, std::string& text) {
  text.clear();
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char byte;
    if (!UnitByte(units[i], byte)) {
      text.clear();
      return false;
    }
    text += byte;
  }
  return true;
}

inline bool NarrowExact(const std::u16string& units, std::string& text) {
  return NarrowExact(units.data(), units.size(), text);
}

}  // namespace radJixText

#endif
