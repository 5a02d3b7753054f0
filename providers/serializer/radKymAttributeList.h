// The stored form of one RADIUS attribute with all its values
// (PackedAttributeList) and its conversion to and from the in-memory form
// (UnpackedAttributeList, common/UnpackedAttributeList.h).
#ifndef SERIALIZER_RADKYMATTRIBUTELIST_H
#define SERIALIZER_RADKYMATTRIBUTELIST_H

#include <cstddef>
#include <cstdint>

#include "common/UnpackedAttributeList.h"
#include "common/radStoredLayout.h"

// valueCount and a reserved word, then per value valueType, valueLength and
// flags (16-bit each, host byte order) and the value bytes. A value of type
// 6 with length 128 carries the 132 bytes of a whole ScrambledValue.
struct PackedAttributeList {
  static constexpr uint32_t kMaxSize = 65535;
  static constexpr uint32_t kListHeaderSize = 4;
  static constexpr uint32_t kValueHeaderSize = 6;
  // A stored value shorter than this is not a list.
  static constexpr uint32_t kMinimumSize = 5;
  static constexpr uint16_t kScrambledType = UnpackedAttributeList::kScrambledType;
  static constexpr uint16_t kScrambledLength = UnpackedAttributeList::kScrambledLength;
  static constexpr uint32_t kScrambledSize = UnpackedAttributeList::kScrambledSize;

  static uint16_t PackedGetUInt16(const uint8_t* at) { return UnpackedAttributeList::GetUInt16(at); }
  static void PackedPutUInt16(uint8_t* at, uint16_t value) { UnpackedAttributeList::PutUInt16(at, value); }

  // The bytes that a value of this type and length carries.
  static uint32_t CarriedSize(uint16_t valueType, uint16_t valueLength) {
    return UnpackedAttributeList::CarriedSize(valueType, valueLength);
  }

  // Unpacks `length` stored bytes into area (UnpackedAttributeList::kAreaSize
  // bytes, cleared first). False, with the area cleared, when the bytes are
  // not a list: under 5 bytes, a value that runs past the stored length, or
  // a list that does not fit the area. Nothing is read outside the stored
  // bytes.
  static bool Unpack(const uint8_t* stored, size_t length, uint8_t* area);
  // As Unpack, but writes only the list it unpacks and, on refusal, a value
  // count of 0: for readers that walk the list by its count and unpack many
  // lists into one area, which then need not be cleared for each.
  static bool UnpackValues(const uint8_t* stored, size_t length, uint8_t* area);
  // As UnpackValues, and refused too when bytes follow the last value or
  // the reserved word is not 0: a reader that shows the list whole must not
  // pass over them. Fault::none when the list was unpacked.
  static radStoredLayout::Fault UnpackWhole(const uint8_t* stored, size_t length, uint8_t* area);

 private:
  // UnpackValues through the one field reader of stored layouts, which is
  // left behind the last value; reserved is the list's reserved word.
  static bool UnpackValues(radStoredLayout::Reader& reader, uint8_t* area, uint16_t& reserved);

 public:
  // Packs the list in area into packed (kMaxSize bytes, cleared first) and
  // returns the packed length. A list whose values run past the area is
  // refused with zepRangeException.
  static uint32_t Pack(const uint8_t* area, uint8_t* packed);
};

#endif
