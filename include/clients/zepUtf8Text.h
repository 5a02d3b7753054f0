// 16-bit text written into the narrow (UTF-8) log and audit streams.
#ifndef CLIENTS_ZEPUTF8TEXT_H
#define CLIENTS_ZEPUTF8TEXT_H

#include <ostream>

#include "welt/weltTypes.h"

// The streams carry UTF-8 and decode it back to UTF-16 when they send, so a
// 16-bit text goes in encoded, not cut to its low bytes:
//   zepLogBuffer log(&errorLog);
//   log << "cannot read item " << zepUtf8Text(name) << "\n";
// The text ends at its first 0 unit or before an unpaired surrogate; null
// writes nothing.
class zepUtf8Text {
 public:
  explicit zepUtf8Text(const OLECHAR* text) : text(text) {}

  const OLECHAR* text;
};

std::ostream& operator<<(std::ostream& out, const zepUtf8Text& text);

#endif
