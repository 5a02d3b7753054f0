// Text helpers shared by several test programs: 16-bit strings of exact
// units and bytes spelt out for failure messages.
#ifndef TESTS_TESTSUPPORT_TESTTEXT_H
#define TESTS_TESTSUPPORT_TESTTEXT_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace testSupport {

// A counted 16-bit string of exactly these units (embedded 0 units kept).
inline weltUnicodeString Wide(const std::u16string& text) {
  weltUnicodeString string;
  string.m_str = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return string;
}

// Bytes shown as text, those outside printable ASCII as \xHH; with
// escapeBackslash a backslash too, so that the shown text reads back
// unambiguously.
inline std::string ShowBytes(const char* text, size_t length, bool escapeBackslash) {
  std::string shown;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && !(escapeBackslash && byte == '\\')) {
      shown.push_back(static_cast<char>(byte));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      shown += code;
    }
  }
  return shown;
}

// Scalar values from U+0001 to U+10FFFF in UTF-16 (every one below U+0800,
// then every 97th), surrogate pairs for those above U+FFFF.
inline std::u16string ScalarValuesUtf16() {
  std::u16string all;
  for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 97)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      all.push_back(static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF)));
    }
  }
  return all;
}

}  // namespace testSupport

#endif
