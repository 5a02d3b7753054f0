// Scrambling and unscrambling secrets in their stored form.
#include "common/ScrambledValue.h"

#include <cstring>

#include "zep/zepRuntime.h"

namespace {

constexpr size_t kSaltSize = 4;
constexpr size_t kKeySize = 16;

}  // namespace

ScrambledValue ScrambledValue::Scramble(const void* clear, size_t length) {
  return Scramble(clear, length, zepMonotonicClock::GetClockMs());
}

ScrambledValue ScrambledValue::Scramble(const void* clear, size_t length, uint64_t clockMs) {
  ScrambledValue value;
  // Zeroing first makes every text byte past length a zero, which Unscramble reads as the end of
  // the text.
  std::memset(&value, 0, sizeof(value));
  // Input past 128 bytes is dropped, so a 128-byte secret keeps no zero behind it and reads back
  // through all 128 bytes.
  if (length > kTextSize) length = kTextSize;
  if (length != 0) std::memcpy(value.text, clear, length);

  value.salt = static_cast<uint32_t>(clockMs);
  // A zero salt marks the empty value: a secret scrambled at clock 0 would
  // read back as nothing.
  if (value.salt == 0) value.salt = 1;
  uint8_t key[kKeySize];
  md5_calc(key, &value.salt, kSaltSize);
  // All 128 bytes are XORed, padding included, with the 16-byte key repeated: text byte 17 uses
  // key byte 1.
  for (size_t i = 0; i < kTextSize; ++i) value.text[i] ^= key[i % kKeySize];
  return value;
}

std::string ScrambledValue::Unscramble(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count < kSaltSize) return std::string();
  if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) return std::string();

  uint8_t key[kKeySize];
  md5_calc(key, bytes, kSaltSize);
  // Only the bytes behind the salt are text, capped at 128; a count of exactly 4 leaves n at 0 and
  // gives the empty text.
  size_t n = count - kSaltSize;
  if (n > kTextSize) n = kTextSize;
  char text[kTextSize] = {};
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(bytes[kSaltSize + i] ^ key[i % kKeySize]);
  return std::string(text, strnlen(text, kTextSize));
}
