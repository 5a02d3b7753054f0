// The in-memory layout of one attribute's values (check and reply items)
// while a list is built from XML or rendered as XML.
#ifndef PROVIDERS_COMMON_UNPACKEDATTRIBUTELIST_H
#define PROVIDERS_COMMON_UNPACKEDATTRIBUTELIST_H

#include <cstdint>
#include <cstring>

// An area of kAreaSize bytes: valueCount and a reserved word, then per value
// an 8-byte header (valueType, valueLength, flags, 2 unused bytes) followed by
// the value bytes; the next value starts right behind them (ValueSpan). A
// value of type 6 and length 128 carries the 132 bytes of a whole
// ScrambledValue, so the next header starts 132 bytes after its own rather
// than overlaying the last 4 bytes of the secret. Fields are 16-bit in host
// byte order and may lie at any alignment, so they are read and written
// through the accessors below.
struct UnpackedAttributeList {
  static constexpr uint32_t kAreaSize = 65535;
  static constexpr uint32_t kListHeaderSize = 4;
  static constexpr uint32_t kValueHeaderSize = 8;

  // Offsets in the list header and in a value header.
  static constexpr uint32_t kValueCountOffset = 0;
  static constexpr uint32_t kReservedOffset = 2;
  static constexpr uint32_t kValueTypeOffset = 0;
  static constexpr uint32_t kValueLengthOffset = 2;
  static constexpr uint32_t kFlagsOffset = 4;

  // Value flags.
  static constexpr uint16_t kFlagWritten = 0x01;
  static constexpr uint16_t kFlagDefault = 0x04;  // check items
  static constexpr uint16_t kFlagEcho = 0x08;     // reply items
  static constexpr uint16_t kFlagCheckItem = 0x10;
  static constexpr uint16_t kFlagReplyItem = 0x20;

  static constexpr uint16_t kScrambledType = 6;
  static constexpr uint16_t kScrambledLength = 128;
  static constexpr uint32_t kScrambledSize = 132;

  // The bytes that a value of this type and length carries.
  static uint32_t CarriedSize(uint16_t valueType, uint16_t valueLength) {
    return valueType == kScrambledType && valueLength == kScrambledLength ? kScrambledSize : valueLength;
  }
  // From a value's header to the next value's header.
  static uint32_t ValueSpan(const uint8_t* header) {
    return kValueHeaderSize + CarriedSize(GetUInt16(header + kValueTypeOffset), GetUInt16(header + kValueLengthOffset));
  }

  static uint16_t GetUInt16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  static void PutUInt16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }
};

// The list kinds that callers pass for check and reply items.
constexpr int32_t kAttributeKindCheck = 16;
constexpr int32_t kAttributeKindReply = 32;

#endif
