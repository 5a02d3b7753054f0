// Bytes as plain hexadecimal text, two lower-case digits a byte, and back.
#ifndef PROVIDERS_COMMON_RADHEXTEXT_H
#define PROVIDERS_COMMON_RADHEXTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace radHexText {

std::string Encode(const void* bytes, size_t count);
inline std::string Encode(const std::string& bytes) { return Encode(bytes.data(), bytes.size()); }

// Encode's digits with a blank before every byte whose index is a non-zero
// multiple of 4, as stored hashes and secrets are shown: 16 bytes give four
// groups of eight digits. No bytes give the empty text.
std::string HexForm(const uint8_t* bytes, size_t count);

// The value of a hexadecimal digit (either case); -1 for any other unit.
int DigitValue(char16_t unit);

// Two digits (either case) a byte, nothing between them; false for any
// other text.
bool Decode(const std::string& text, std::vector<uint8_t>& bytes);
bool Decode(const std::string& text, std::string& bytes);

}  // namespace radHexText

#endif
