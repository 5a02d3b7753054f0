// Stored value forms: the hex form, the hash value and the packed and
// unpacked attribute lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ScrambledValue.h"
#include "common/radHexText.h"
#include "serializer/radKymAttributeList.h"
#include "serializer/radKymValueFormats.h"
#include "zep/zepException.h"

namespace {

// Writes each 16-bit field low byte first, two bytes apiece, so headers can be given as numbers:
// 0x0111 becomes 0x11, 0x01, and 65530 becomes 0xfa, 0xff.
std::vector<uint8_t> Fields(std::initializer_list<uint16_t> fields) {
  std::vector<uint8_t> bytes;
  for (uint16_t field : fields) {
    bytes.push_back(static_cast<uint8_t>(field & 0xff));
    bytes.push_back(static_cast<uint8_t>(field >> 8));
  }
  return bytes;
}

// HashValue hashes the three characters of "abc" with no terminator into kHashSize bytes. HexForm
// spells them in lowercase hex with a space after every four bytes, as the expected text shows.
TEST(HashValueTest, IsTheMd5OfTheText) {
  uint8_t digest[radKymValueFormats::kHashSize];
  radKymValueFormats::HashValue("abc", 3, digest);
  EXPECT_EQ("90015098 3cd24fb0 d6963f7d 28e17f72", radHexText::HexForm(digest, sizeof digest));
}

// In memory the area starts with a 4-byte list header and an 8-byte value header (six fields, the
// last 0), so "ab\0" starts at offset 12. Stored, the value header keeps only five fields, giving
// 4 + 6 + 3 = 13 bytes. Unpacking those 13 bytes into an area filled with 0xee must give back the
// whole area, including the zeros past the value.
TEST(AttributeListTest, OneStringValuePacksToThirteenBytes) {
  std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize);
  const std::vector<uint8_t> header = Fields({1, 0, 1, 3, 0x11, 0});
  std::memcpy(area.data(), header.data(), header.size());
  std::memcpy(area.data() + 12, "ab", 3);
  std::vector<uint8_t> packed(PackedAttributeList::kMaxSize);
  ASSERT_EQ(13u, PackedAttributeList::Pack(area.data(), packed.data()));
  std::vector<uint8_t> expected = Fields({1, 0, 1, 3, 0x11});
  expected.insert(expected.end(), {'a', 'b', 0});
  EXPECT_EQ(expected, std::vector<uint8_t>(packed.begin(), packed.begin() + 13));

  std::vector<uint8_t> back(UnpackedAttributeList::kAreaSize, 0xee);
  ASSERT_TRUE(PackedAttributeList::Unpack(packed.data(), 13, back.data()));
  EXPECT_EQ(area, back);
}

// The first value "x\0" spans 8 + 2 bytes in memory, so the second value header starts at area + 4
// + 10. Stored, it starts after 4 + 6 + 2 bytes. Packing the unpacked area must give the stored
// bytes back exactly.
TEST(AttributeListTest, SecondValueHeaderMovesByEightInMemoryAndSixStored) {
  std::vector<uint8_t> stored = Fields({2, 0, 1, 2, 0x11});
  stored.insert(stored.end(), {'x', 0});
  const std::vector<uint8_t> second = Fields({1, 1, 0x21});
  stored.insert(stored.end(), second.begin(), second.end());
  stored.push_back(0);
  std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize);
  ASSERT_TRUE(PackedAttributeList::Unpack(stored.data(), stored.size(), area.data()));
  EXPECT_EQ(0x21, UnpackedAttributeList::GetUInt16(area.data() + 4 + 8 + 2 + UnpackedAttributeList::kFlagsOffset));
  std::vector<uint8_t> packed(PackedAttributeList::kMaxSize);
  EXPECT_EQ(stored.size(), PackedAttributeList::Pack(area.data(), packed.data()));
  EXPECT_EQ(stored, std::vector<uint8_t>(packed.begin(), packed.begin() + stored.size()));
}

// With 6 in the third field, a length of 0 brings no value bytes at all. A length of 128 brings
// 132 value bytes, four more than the field names.
TEST(AttributeListTest, ScrambledValuesCarryTheirSalt) {
  // valueLength 0: a 10-byte list with one empty value.
  std::vector<uint8_t> empty = Fields({1, 0, 6, 0, 0x01});
  std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize);
  ASSERT_TRUE(PackedAttributeList::Unpack(empty.data(), empty.size(), area.data()));
  EXPECT_EQ(0, UnpackedAttributeList::GetUInt16(area.data() + 4 + UnpackedAttributeList::kValueLengthOffset));

  // valueLength 128: 142 bytes, the whole 132-byte value unpacked.
  std::vector<uint8_t> whole = Fields({1, 0, 6, 128, 0x01});
  // Fills the 132 value bytes with 1 to 132, so any dropped or shifted byte shows in the memcmp
  // below.
  for (int i = 0; i < 132; ++i) whole.push_back(static_cast<uint8_t>(i + 1));
  ASSERT_EQ(142u, whole.size());
  ASSERT_TRUE(PackedAttributeList::Unpack(whole.data(), whole.size(), area.data()));
  EXPECT_EQ(0, std::memcmp(area.data() + 12, whole.data() + 10, 132));
  std::vector<uint8_t> packed(PackedAttributeList::kMaxSize);
  EXPECT_EQ(142u, PackedAttributeList::Pack(area.data(), packed.data()));
  EXPECT_EQ(whole, std::vector<uint8_t>(packed.begin(), packed.begin() + 142));
}

// The stored list holds a 132-byte value of that form, then a second string value "ab\0" with
// flags 0x21.
TEST(AttributeListTest, AScrambledValueFollowedByOthersKeepsItsWholeSecret) {
  std::vector<uint8_t> stored = Fields({2, 0, 6, 128, 0x11});
  for (int i = 0; i < 132; ++i) stored.push_back(static_cast<uint8_t>(0x80 + i));
  const std::vector<uint8_t> second = Fields({1, 3, 0x21});
  stored.insert(stored.end(), second.begin(), second.end());
  stored.insert(stored.end(), {'a', 'b', 0});
  std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize);
  ASSERT_TRUE(PackedAttributeList::Unpack(stored.data(), stored.size(), area.data()));
  // 8 + 132 bytes in memory: the next header does not overlay the secret.
  EXPECT_EQ(0, std::memcmp(area.data() + 4 + 8, stored.data() + 4 + 6, 132));
  // ValueSpan gives a value's in-memory span with its header: 8 + 132 = 140 here, not 8 + 128.
  EXPECT_EQ(8u + 132u, UnpackedAttributeList::ValueSpan(area.data() + 4));
  const uint8_t* next = area.data() + 4 + 8 + 132;
  // At that offset the second header reads length 3 and flags 0x21, so no byte of the first
  // value's tail was taken for it.
  EXPECT_EQ(3, UnpackedAttributeList::GetUInt16(next + UnpackedAttributeList::kValueLengthOffset));
  EXPECT_EQ(0x21, UnpackedAttributeList::GetUInt16(next + UnpackedAttributeList::kFlagsOffset));
  std::vector<uint8_t> packed(PackedAttributeList::kMaxSize);
  ASSERT_EQ(stored.size(), PackedAttributeList::Pack(area.data(), packed.data()));
  EXPECT_EQ(stored, std::vector<uint8_t>(packed.begin(), packed.begin() + stored.size()));
  // Unpacked into a used area, the list reads the same.
  std::vector<uint8_t> used(UnpackedAttributeList::kAreaSize, 0xee);
  // UnpackValues writes into an area left full of 0xee. Packing it must still give the stored
  // bytes exactly, so no leftover byte of the area reaches the packed form.
  ASSERT_TRUE(PackedAttributeList::UnpackValues(stored.data(), stored.size(), used.data()));
  EXPECT_EQ(stored.size(), PackedAttributeList::Pack(used.data(), packed.data()));
  EXPECT_EQ(stored, std::vector<uint8_t>(packed.begin(), packed.begin() + stored.size()));
}

// The salt follows the clock's low 32 bits. Clocks 0, 1<<32 and 5<<32 all have a low half of 0 and
// get salt 1, while (1<<32) + 7 gets 7. Unscrambling the whole struct gives back "secret" each
// time.
TEST(ScrambledValueTest, AClockOfZeroNeverGivesTheEmptyMark) {
  for (uint64_t clock : {uint64_t{0}, uint64_t{1} << 32, uint64_t{5} << 32}) {
    const ScrambledValue value = ScrambledValue::Scramble("secret", 6, clock);
    EXPECT_EQ(1u, value.salt) << clock;
    EXPECT_EQ("secret", ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(&value), sizeof value));
  }
  EXPECT_EQ(7u, ScrambledValue::Scramble("x", 1, (uint64_t{1} << 32) + 7).salt);
}

// Each row is shorter than its own header says. The rows are: four bytes with no value header; a
// count of 2 with one value; a length of 200 followed by one byte; and 128 of the 132 bytes of a
// scrambled value.
TEST(AttributeListTest, MalformedStoredListsAreRefusedWithinTheirBounds) {
  struct Row {
    const char* what;
    std::vector<uint8_t> stored;
  } rows[] = {
      {"four bytes", Fields({1, 0})},
      {"count beyond the values", [] {
         std::vector<uint8_t> bytes = Fields({2, 0, 1, 1, 0x11});
         bytes.push_back('a');
         return bytes;
       }()},
      {"length beyond the bytes", [] {
         std::vector<uint8_t> bytes = Fields({1, 0, 1, 200, 0x11});
         bytes.push_back('a');
         return bytes;
       }()},
      {"scrambled value cut short", [] {
         std::vector<uint8_t> bytes = Fields({1, 0, 6, 128, 0x11});
         bytes.resize(bytes.size() + 128);
         return bytes;
       }()},
  };
  // Unpack must return false and leave the area all zero, though the area starts filled with 0xee.
  for (const Row& row : rows) {
    std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize, 0xee);
    EXPECT_FALSE(PackedAttributeList::Unpack(row.stored.data(), row.stored.size(), area.data())) << row.what;
    EXPECT_EQ(std::vector<uint8_t>(UnpackedAttributeList::kAreaSize, 0), area) << row.what;
  }
}

// A value length of 65530 from offset 12 runs past the area, and Pack throws zepRangeException
// instead of copying it.
TEST(AttributeListTest, PackRefusesValuesPastTheArea) {
  std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize);
  const std::vector<uint8_t> header = Fields({1, 0, 1, 65530, 0x11, 0});
  std::memcpy(area.data(), header.data(), header.size());
  std::vector<uint8_t> packed(PackedAttributeList::kMaxSize);
  EXPECT_THROW(PackedAttributeList::Pack(area.data(), packed.data()), zepRangeException);
}

}  // namespace
