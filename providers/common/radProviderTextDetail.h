// Small text conversions shared by the provider utilities' sources; not for
// use outside providers/common.
#ifndef PROVIDERS_COMMON_RADPROVIDERTEXTDETAIL_H
#define PROVIDERS_COMMON_RADPROVIDERTEXTDETAIL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/radHexText.h"
#include "encodings/zepHex.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

namespace radProviderUtility {
namespace detail {

// Two hexadecimal digits (either case) as one byte; false for anything else.
inline bool HexPairToByte(char high, char low, unsigned char* byte) { return zepHex::PairToByte(high, low, *byte); }

// The length of the well-formed UTF-8 sequence that starts at text[at] and
// encodes a character of XML 1.0 above U+007F, or 0 when none starts there.
// Only the shortest form counts; surrogates, values above U+10FFFF and the
// two non-characters U+FFFE and U+FFFF are refused.
inline size_t XmlCharacterLength(const unsigned char* text, size_t at, size_t size) {
  const unsigned char lead = text[at];
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // shorter forms
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (size - at < length) return 0;
  if (text[at + 1] < low || text[at + 1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (text[at + i] < 0x80 || text[at + i] > 0xBF) return 0;
  if (lead == 0xEF && text[at + 1] == 0xBF && text[at + 2] >= 0xBE) return 0;
  return length;
}

// A new 16-bit string of length units, copied from units unless that is
// null; raises zepOutOfMemoryException.
inline BSTR NewString(const OLECHAR* units, uint32_t length) {
  BSTR text = CComBSTR::TextOfStorage(CComBSTR::AllocateStorage(length));
  if (units != nullptr && length != 0) std::memcpy(text, units, length * sizeof(OLECHAR));
  text[length] = 0;
  return text;
}

}  // namespace detail
}  // namespace radProviderUtility

#endif
