// Helpers of the provider-utility tests: 16-bit strings from literals and
// texts shown whole, with their bytes or units spelt out.
#ifndef TESTS_COMMON_RADPROVIDERTESTTEXT_H
#define TESTS_COMMON_RADPROVIDERTESTTEXT_H

#include <cstdio>
#include <string>

#include "strings/zepBuffer.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace providerTest {

// A counted 16-bit string of exactly these units.
inline CComBSTR Wide(const std::u16string& text) {
  CComBSTR string;
  string.m_str = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return string;
}

// The units of a 16-bit string, "<null>" for none.
inline std::u16string Units(BSTR text) {
  if (text == nullptr) return u"<null>";
  return std::u16string(text, SysStringLen(text));
}

// The UTF-8 form of a 16-bit string, "<null>" for none.
inline std::string Utf8(BSTR text) {
  if (text == nullptr) return "<null>";
  zepBuffer<char> utf8(text);
  return std::string(utf8.Data(), utf8.Length());
}

// Bytes shown as text, those outside printable ASCII as \xHH.
inline std::string ShowBytes(const std::string& bytes) {
  std::string shown;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown.push_back(static_cast<char>(byte));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      shown += code;
    }
  }
  return shown;
}

}  // namespace providerTest

#endif
