// Small text conversions shared by the provider utilities' sources; not for
// use outside providers/common.
#ifndef PROVIDERS_COMMON_RADPROVIDERTEXTDETAIL_H
#define PROVIDERS_COMMON_RADPROVIDERTEXTDETAIL_H

#include <cstdint>
#include <cstring>
#include <string>

#include "strings/zepBuffer.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

namespace radProviderUtility {
namespace detail {

inline int HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Two hexadecimal digits (either case) as one byte; false for anything else.
inline bool HexPairToByte(char high, char low, unsigned char* byte) {
  const int h = HexDigitValue(high);
  const int l = HexDigitValue(low);
  if (h < 0 || l < 0) return false;
  *byte = static_cast<unsigned char>(h << 4 | l);
  return true;
}

// A new 16-bit string of length units, copied from units unless that is
// null; raises zepOutOfMemoryException.
inline BSTR NewString(const OLECHAR* units, uint32_t length) {
  BSTR text = CComBSTR::TextOfStorage(CComBSTR::AllocateStorage(length));
  if (units != nullptr && length != 0) std::memcpy(text, units, length * sizeof(OLECHAR));
  text[length] = 0;
  return text;
}

// The UTF-8 form of 16-bit text (up to its first 0 unit; an unpaired
// surrogate ends it); null gives the empty text.
inline std::string ToUtf8(const OLECHAR* text) {
  zepBuffer<char> utf8(text);
  return std::string(utf8.Data() != nullptr ? utf8.Data() : "", utf8.Length());
}

// A new 16-bit string decoded from UTF-8 text, which ends at its first NUL
// or its first invalid sequence.
inline BSTR FromUtf8(const char* text) {
  zepBuffer<char16_t> utf16(text);
  const uint32_t length = utf16.Size() != 0 ? utf16.Size() - 1 : 0;
  return NewString(utf16.Data(), length);
}

}  // namespace detail
}  // namespace radProviderUtility

#endif
