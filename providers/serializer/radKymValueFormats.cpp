// The hex form and the hash value of stored configuration values.
#include "serializer/radKymValueFormats.h"

#include "zep/zepRuntime.h"

namespace radKymValueFormats {

const char kNotScrambledSecret[] = "Invalid Request, a scrambled secret must be given as the hex form of its 132 bytes!";
const char kNotHash[] = "Invalid Request, a hash must be given as the hex form of its 16 bytes!";

void HashValue(const void* text, size_t length, uint8_t digest[kHashSize]) {
  md5_calc(digest, text, static_cast<uint32_t>(length));
}

}  // namespace radKymValueFormats
