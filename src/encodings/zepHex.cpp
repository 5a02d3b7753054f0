// Hexadecimal text to bytes.
#include "encodings/zepHex.h"

#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

// The value of a hexadecimal digit, or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

unsigned zepHex::ToBytes(unsigned char* out, unsigned outSize, const char* hex,
                         unsigned hexLength) {
  // Whitespace counts in hexLength, so with spaces the check asks for more room than gets written;
  // 7 characters need 3 bytes.
  if (outSize < hexLength / 2)
    ZEP_THROW(zepRangeException,
              "output buffer for hex to bytes conversion must be half the size of the input");
  unsigned written = 0;
  int high = -1;  // the pending first digit of a pair
  for (unsigned i = 0; i < hexLength; ++i) {
    const char c = hex[i];
    // Whitespace may fall anywhere, even inside a pair: "4 1" yields one byte 0x41.
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    const int digit = DigitValue(c);
    if (digit < 0) {
      zepTrace("bad character encountered in hex string");
      // The first non-hex character ends the conversion and returns the bytes completed so far.
      return written;
    }
    if (high < 0) {
      high = digit;
    } else {
      out[written++] = static_cast<unsigned char>((high << 4) | digit);
      high = -1;
    }
  }
  // A trailing unpaired digit is dropped after the trace.
  if (high >= 0) zepTrace("hexadecimal number must not have odd number of hex digits\n");
  return written;
}
