// The stored form of a scrambled secret: a 4-byte salt and 128 bytes of
// zero-padded text XORed with the MD5 digest of the salt. A zero salt stands
// for the empty text. There is no stored key: the form hides a secret from
// casual view, it does not protect it.
#ifndef COMMON_SCRAMBLEDVALUE_H
#define COMMON_SCRAMBLEDVALUE_H

#include <cstddef>
#include <cstdint>
#include <string>

struct ScrambledValue {
  static constexpr size_t kTextSize = 128;

  // The salt's bytes as stored, in host byte order.
  uint32_t salt;
  uint8_t text[kTextSize];

  // A value holding the first 128 bytes of the text, salted with the low 32
  // bits of the runtime's millisecond clock (1 when they are 0).
  static ScrambledValue Scramble(const void* clear, size_t length);
  // The same, salted with the low 32 bits of the clock value given.
  static ScrambledValue Scramble(const void* clear, size_t length, uint64_t clockMs);

  // The clear text of stored bytes: the salt, then up to 128 scrambled
  // bytes (fewer bytes than the salt read as none). It ends at its first
  // zero byte, or after 128 bytes. A zero salt gives the empty text.
  static std::string Unscramble(const uint8_t* bytes, size_t count);
};
static_assert(sizeof(ScrambledValue) == 132, "the stored form is 132 bytes");

#endif
