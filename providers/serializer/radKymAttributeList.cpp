// Packing and unpacking attribute lists within the bounds of both forms.
#include "serializer/radKymAttributeList.h"

#include <cstring>

#include "zep/zepException.h"

bool PackedAttributeList::Unpack(const uint8_t* stored, size_t length, uint8_t* area) {
  std::memset(area, 0, UnpackedAttributeList::kAreaSize);
  if (UnpackValues(stored, length, area)) return true;
  std::memset(area, 0, UnpackedAttributeList::kAreaSize);
  return false;
}

radStoredLayout::Fault PackedAttributeList::UnpackWhole(const uint8_t* stored, size_t length, uint8_t* area) {
  using radStoredLayout::Fault;
  size_t used = 0;
  Fault fault = Fault::none;
  if (!UnpackValues(stored, length, area, &used))
    fault = Fault::runsPast;
  else if (used != length)
    fault = Fault::bytesAfterEnd;
  // Written back, a list gets a reserved word of 0.
  else if (PackedGetUInt16(stored + 2) != 0)
    fault = Fault::reservedNotZero;
  if (fault != Fault::none) UnpackedAttributeList::PutUInt16(area + UnpackedAttributeList::kValueCountOffset, 0);
  return fault;
}

bool PackedAttributeList::UnpackValues(const uint8_t* stored, size_t length, uint8_t* area) {
  size_t used = 0;
  return UnpackValues(stored, length, area, &used);
}

bool PackedAttributeList::UnpackValues(const uint8_t* stored, size_t length, uint8_t* area, size_t* used) {
  UnpackedAttributeList::PutUInt16(area + UnpackedAttributeList::kValueCountOffset, 0);
  if (stored == nullptr || length < kMinimumSize) return false;

  const uint16_t valueCount = PackedGetUInt16(stored);
  UnpackedAttributeList::PutUInt16(area + UnpackedAttributeList::kValueCountOffset, valueCount);
  UnpackedAttributeList::PutUInt16(area + UnpackedAttributeList::kReservedOffset, PackedGetUInt16(stored + 2));

  size_t source = kListHeaderSize;
  size_t target = UnpackedAttributeList::kListHeaderSize;
  for (uint16_t i = 0; i < valueCount; ++i) {
    // A count beyond the stored bytes makes the list malformed: it is
    // refused whole rather than read past its end.
    if (length - source < kValueHeaderSize) {
      UnpackedAttributeList::PutUInt16(area + UnpackedAttributeList::kValueCountOffset, 0);
      return false;
    }
    const uint16_t valueType = PackedGetUInt16(stored + source);
    const uint16_t valueLength = PackedGetUInt16(stored + source + 2);
    const uint16_t flags = PackedGetUInt16(stored + source + 4);
    const uint32_t carried = CarriedSize(valueType, valueLength);
    if (length - source - kValueHeaderSize < carried ||
        UnpackedAttributeList::kAreaSize - target < UnpackedAttributeList::kValueHeaderSize + carried) {
      UnpackedAttributeList::PutUInt16(area + UnpackedAttributeList::kValueCountOffset, 0);
      return false;
    }
    uint8_t* header = area + target;
    UnpackedAttributeList::PutUInt16(header + UnpackedAttributeList::kValueTypeOffset, valueType);
    UnpackedAttributeList::PutUInt16(header + UnpackedAttributeList::kValueLengthOffset, valueLength);
    UnpackedAttributeList::PutUInt16(header + UnpackedAttributeList::kFlagsOffset, flags);
    UnpackedAttributeList::PutUInt16(header + UnpackedAttributeList::kFlagsOffset + 2, 0);
    std::memcpy(header + UnpackedAttributeList::kValueHeaderSize, stored + source + kValueHeaderSize, carried);
    source += kValueHeaderSize + carried;
    target += UnpackedAttributeList::kValueHeaderSize + carried;
  }
  *used = source;
  return true;
}

uint32_t PackedAttributeList::Pack(const uint8_t* area, uint8_t* packed) {
  std::memset(packed, 0, kMaxSize);
  const uint16_t valueCount = UnpackedAttributeList::GetUInt16(area + UnpackedAttributeList::kValueCountOffset);
  PackedPutUInt16(packed, valueCount);
  PackedPutUInt16(packed + 2, UnpackedAttributeList::GetUInt16(area + UnpackedAttributeList::kReservedOffset));

  uint32_t source = UnpackedAttributeList::kListHeaderSize;
  uint32_t target = kListHeaderSize;
  for (uint16_t i = 0; i < valueCount; ++i) {
    if (UnpackedAttributeList::kAreaSize - source < UnpackedAttributeList::kValueHeaderSize)
      ZEP_THROW(zepRangeException, "attribute list runs past its area");
    const uint8_t* header = area + source;
    const uint16_t valueType = UnpackedAttributeList::GetUInt16(header + UnpackedAttributeList::kValueTypeOffset);
    const uint16_t valueLength = UnpackedAttributeList::GetUInt16(header + UnpackedAttributeList::kValueLengthOffset);
    const uint32_t carried = CarriedSize(valueType, valueLength);
    if (UnpackedAttributeList::kAreaSize - source - UnpackedAttributeList::kValueHeaderSize < carried ||
        kMaxSize - target < kValueHeaderSize + carried)
      ZEP_THROW(zepRangeException, "attribute list runs past its area");
    PackedPutUInt16(packed + target, valueType);
    PackedPutUInt16(packed + target + 2, valueLength);
    PackedPutUInt16(packed + target + 4, UnpackedAttributeList::GetUInt16(header + UnpackedAttributeList::kFlagsOffset));
    std::memcpy(packed + target + kValueHeaderSize, header + UnpackedAttributeList::kValueHeaderSize, carried);
    source += UnpackedAttributeList::kValueHeaderSize + carried;
    target += kValueHeaderSize + carried;
  }
  return target;
}
