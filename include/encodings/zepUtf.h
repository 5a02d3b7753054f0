// Conversions between UTF-8 and UTF-16 text over caller-provided storage.
#ifndef ENCODINGS_ZEPUTF_H
#define ENCODINGS_ZEPUTF_H

#include <cstdint>

// Each routine reads at most 'length' input elements, writes at most
// 'capacity' output elements (at least 1) and always writes a terminating 0
// within them. The result counts the elements written, terminator included.
// Invalid input never raises anything: the text simply ends before the first
// invalid sequence, and everything after it is ignored.
class zepUtf {
 public:
  // UTF-8 to UTF-16. Values above U+FFFF become surrogate pairs, values
  // above U+10FFFF the replacement unit U+FFFD; encoded surrogates pass as
  // they are. Overlong forms and missing or wrong continuation bytes are
  // invalid.
  static uint32_t Utf8ToUtf16(const char* source, uint32_t length, char16_t* target,
                              uint32_t capacity);

  // UTF-16 to UTF-8. A 0 unit and an unpaired surrogate end the text.
  static uint32_t Utf16ToUtf8(const char16_t* source, uint32_t length, char* target,
                              uint32_t capacity);

  // Copies the valid prefix of UTF-8 text: every sequence that decodes is
  // copied in the form it has (5- and 6-byte forms and values above U+10FFFF
  // included).
  static uint32_t CopyValidUtf8(const char* source, uint32_t length, char* target,
                                uint32_t capacity);
};

#endif
