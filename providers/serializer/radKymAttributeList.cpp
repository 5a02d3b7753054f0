// Packing and unpacking attribute lists within the bounds of both forms.
#include "serializer/radKymAttributeList.h"

#include <cstring>

#include "zep/zepException.h"

// Clears the area before unpacking and again after a refusal, because UnpackValues may already
// have copied some values into it. A refused list therefore leaves no partial bytes behind, not
// just a count of 0.
bool PackedAttributeList::Unpack(const uint8_t* stored, size_t length, uint8_t* area) {
  std::memset(area, 0, UnpackedAttributeList::kAreaSize);
  if (UnpackValues(stored, length, area)) return true;
  std::memset(area, 0, UnpackedAttributeList::kAreaSize);
  return false;
}

radStoredLayout::Fault PackedAttributeList::UnpackWhole(const uint8_t* stored, size_t length, uint8_t* area) {
  using radStoredLayout::Fault;
  radStoredLayout::Reader reader(stored, length);
  uint16_t reserved = 0;
  Fault fault = Fault::none;
  // The checks run in a fixed order: running past the stored bytes, then bytes left after the last
  // value, then a reserved word other than 0. A list with several faults reports only the first of
  // these.
  if (!UnpackValues(reader, area, reserved))
    fault = Fault::runsPast;
  else if (!reader.End())
    fault = reader.Result();
  // Written back, a list gets a reserved word of 0.
  else if (reserved != 0)
    fault = Fault::reservedNotZero;
  // Only the count is reset here. Value bytes already copied stay in the area, but readers that
  // walk the list by its count see it as empty.
  if (fault != Fault::none) UnpackedAttributeList::PutUInt16(area + UnpackedAttributeList::kValueCountOffset, 0);
  return fault;
}

bool PackedAttributeList::UnpackValues(const uint8_t* stored, size_t length, uint8_t* area) {
  radStoredLayout::Reader reader(stored, length);
  uint16_t reserved = 0;
  return UnpackValues(reader, area, reserved);
}

bool PackedAttributeList::UnpackValues(radStoredLayout::Reader& reader, uint8_t* area, uint16_t& reserved) {
  typedef UnpackedAttributeList Unpacked;
  // The count is 0 while values are being copied, so a refusal at any point leaves an empty list.
  // The real count is written only after every value fits.
  Unpacked::PutUInt16(area + Unpacked::kValueCountOffset, 0);
  if (reader.Left() < kMinimumSize) return false;

  uint16_t valueCount = 0;
  reader.UInt16(valueCount);
  reader.UInt16(reserved);
  Unpacked::PutUInt16(area + Unpacked::kReservedOffset, reserved);

  // Each unpacked value's header ends with a zeroed padding word after its flags. The packed
  // header has no such word, so unpacked values take more room than packed ones.
  uint32_t target = Unpacked::kListHeaderSize;
  for (uint16_t i = 0; i < valueCount; ++i) {
    uint16_t valueType = 0;
    uint16_t valueLength = 0;
    uint16_t flags = 0;
    reader.UInt16(valueType);
    reader.UInt16(valueLength);
    reader.UInt16(flags);
    // A count or a length beyond the stored bytes, or a list that does not
    // fit the area, makes the list malformed: it is refused whole rather
    // than read past its end.
    const uint32_t carried = CarriedSize(valueType, valueLength);
    const uint8_t* bytes = reader.Bytes(carried);
    // Written as a subtraction from kAreaSize so that no sum can overflow. Because target grows
    // only after this check passes, it never exceeds kAreaSize.
    if (bytes == nullptr || Unpacked::kAreaSize - target < Unpacked::kValueHeaderSize + carried) {
      Unpacked::PutUInt16(area + Unpacked::kValueCountOffset, 0);
      return false;
    }
    uint8_t* header = area + target;
    Unpacked::PutUInt16(header + Unpacked::kValueTypeOffset, valueType);
    Unpacked::PutUInt16(header + Unpacked::kValueLengthOffset, valueLength);
    Unpacked::PutUInt16(header + Unpacked::kFlagsOffset, flags);
    Unpacked::PutUInt16(header + Unpacked::kFlagsOffset + 2, 0);
    std::memcpy(header + Unpacked::kValueHeaderSize, bytes, carried);
    target += Unpacked::kValueHeaderSize + carried;
  }
  // The count is written last, once all valueCount values have been copied.
  Unpacked::PutUInt16(area + Unpacked::kValueCountOffset, valueCount);
  return true;
}

// The bytes after the returned length stay zero. The returned length is 4 plus 6 and the carried
// bytes for each value; for example, one value carrying 132 bytes gives 4 + 6 + 132 = 142.
uint32_t PackedAttributeList::Pack(const uint8_t* area, uint8_t* packed) {
  std::memset(packed, 0, kMaxSize);
  const uint16_t valueCount = UnpackedAttributeList::GetUInt16(area + UnpackedAttributeList::kValueCountOffset);
  PackedPutUInt16(packed, valueCount);
  PackedPutUInt16(packed + 2, UnpackedAttributeList::GetUInt16(area + UnpackedAttributeList::kReservedOffset));

  uint32_t source = UnpackedAttributeList::kListHeaderSize;
  uint32_t target = kListHeaderSize;
  for (uint16_t i = 0; i < valueCount; ++i) {
    // The header is checked on its own first, so that its type and length are never read from
    // beyond the area.
    if (UnpackedAttributeList::kAreaSize - source < UnpackedAttributeList::kValueHeaderSize)
      ZEP_THROW(zepRangeException, "attribute list runs past its area");
    const uint8_t* header = area + source;
    const uint16_t valueType = UnpackedAttributeList::GetUInt16(header + UnpackedAttributeList::kValueTypeOffset);
    const uint16_t valueLength = UnpackedAttributeList::GetUInt16(header + UnpackedAttributeList::kValueLengthOffset);
    const uint32_t carried = CarriedSize(valueType, valueLength);
    // This subtraction cannot wrap because the check above keeps source plus the header within the
    // area. The same reasoning keeps target within kMaxSize, so the list is refused rather than
    // cut short.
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
