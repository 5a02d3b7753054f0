// Conversions between UTF-8 and UTF-16 text over caller-provided storage.
#ifndef ENCODINGS_ZEPUTF_H
#define ENCODINGS_ZEPUTF_H

#include <cstdint>

// The routines but DecodeUtf8 read at most 'length' input elements, write
// at most 'capacity' output elements (at least 1) and always write a
// terminating 0 within them. Their result counts the elements written,
// terminator included. Invalid input never raises anything.
class zepUtf {
 public:
  // The one UTF-8 decoder: count bytes into units, which must hold count
  // units; answers the units written. Every well-formed sequence (RFC 3629)
  // becomes its character, a pair of surrogates above U+FFFF; a byte that
  // begins none (overlong forms, encoded surrogates, values above U+10FFFF,
  // cut sequences, stray continuation bytes) becomes the unit of the same
  // value, so nothing after it is lost and 8-bit text that is not UTF-8
  // reads as each byte widened. A NUL byte is a unit like any other.
  static uint32_t DecodeUtf8(const char* text, uint32_t count, char16_t* units);

  // UTF-8 to UTF-16 by DecodeUtf8's rule, up to the first NUL byte; where
  // the capacity runs out, the text ends before the character that does not
  // fit.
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
