// The hex form and the hash value of stored configuration values.
#include "serializer/radKymValueFormats.h"

#include "zep/zepRuntime.h"

namespace radKymValueFormats {

const char kNotScrambledSecret[] = "Invalid Request, a scrambled secret must be given as the hex form of its 132 bytes!";
const char kNotHash[] = "Invalid Request, a hash must be given as the hex form of its 16 bytes!";

std::string HexForm(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  if (bytes == nullptr || count == 0) return text;
  text.reserve(count * 2 + count / 4);
  for (size_t i = 0; i < count; ++i) {
    if (i != 0 && i % 4 == 0) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}

void HashValue(const void* text, size_t length, uint8_t digest[kHashSize]) {
  md5_calc(digest, text, static_cast<uint32_t>(length));
}

}  // namespace radKymValueFormats
