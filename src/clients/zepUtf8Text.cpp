// Encoding 16-bit text into narrow streams.
#include "clients/zepUtf8Text.h"

#include "strings/zepBuffer.h"

std::ostream& operator<<(std::ostream& out, const zepUtf8Text& text) {
  // A null text writes nothing; otherwise the UTF-8 bytes are written by count, not up to a
  // terminator.
  if (text.text == nullptr) return out;
  const zepBuffer<char> utf8(text.text);
  return out.write(utf8.Data(), static_cast<std::streamsize>(utf8.Length()));
}
