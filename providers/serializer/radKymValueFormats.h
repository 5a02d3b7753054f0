// Stored value forms of the configuration database that are not plain
// numbers or texts: the one-way hash of a text. The hex form in which
// stored bytes are shown is common/radHexText.h, scrambled secrets
// common/ScrambledValue.h.
#ifndef SERIALIZER_RADKYMVALUEFORMATS_H
#define SERIALIZER_RADKYMVALUEFORMATS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/UnpackedAttributeList.h"

namespace radKymValueFormats {

constexpr size_t kHashSize = 16;
// A scrambled secret given in hex is the whole stored form: its salt and
// its 128 scrambled bytes.
constexpr size_t kScrambledSize = UnpackedAttributeList::kScrambledSize;

// The answers to hex text that does not decode to the whole stored form:
// stored as given, it would replace the secret with one that never matches.
extern const char kNotScrambledSecret[];
extern const char kNotHash[];

// The MD5 digest of the text's bytes (no salt, no terminating NUL).
void HashValue(const void* text, size_t length, uint8_t digest[kHashSize]);

}  // namespace radKymValueFormats

#endif
