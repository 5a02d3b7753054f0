// Bytes as hexadecimal text and back: the plain form, the grouped form in
// which stored values are shown, and the digits.
#include "common/radHexText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(HexText, EncodeAndDecode) {
  struct Row {
    std::string bytes;
    const char* hex;
  } rows[] = {
      {"", ""},
      {std::string("\0", 1), "00"},
      {"\x01\xab\xff", "01abff"},
      {std::string("a\0b", 3), "610062"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.hex, radHexText::Encode(row.bytes)) << row.hex;
    std::string back = "kept";
    EXPECT_TRUE(radHexText::Decode(row.hex, back)) << row.hex;
    EXPECT_EQ(row.bytes, back) << row.hex;
    std::vector<uint8_t> bytes{1};
    EXPECT_TRUE(radHexText::Decode(row.hex, bytes)) << row.hex;
    EXPECT_EQ(std::vector<uint8_t>(row.bytes.begin(), row.bytes.end()), bytes) << row.hex;
  }
  std::string bytes;
  EXPECT_TRUE(radHexText::Decode("ABcd", bytes));
  EXPECT_EQ("\xab\xcd", bytes);
}

// Anything but pairs of digits is refused whole, and nothing of it is kept.
TEST(HexText, DecodeRefusesAllButPairsOfDigits) {
  for (const char* text : {"0", "abc", "0g", "g0", " 00", "00 ", "0x00", "00\n", "-1", "\xc3\xa9\xc3\xa9"}) {
    std::string bytes = "kept";
    EXPECT_FALSE(radHexText::Decode(text, bytes)) << text;
    std::vector<uint8_t> list{1};
    EXPECT_FALSE(radHexText::Decode(text, list)) << text;
  }
  std::string bytes;
  EXPECT_FALSE(radHexText::Decode(std::string("00\0" "0", 4), bytes));
}

TEST(HexText, HexFormGroupsFourBytes) {
  struct Row {
    std::vector<uint8_t> bytes;
    const char* expected;
  } rows[] = {
      {{}, ""},
      {{0x0a}, "0a"},
      {{1, 2, 3, 4}, "01020304"},
      {{1, 2, 3, 4, 5}, "01020304 05"},
      {{0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 0xff}, "deadbeef 00010203 ff"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, radHexText::HexForm(row.bytes.data(), row.bytes.size()));
  EXPECT_EQ("", radHexText::HexForm(nullptr, 0));
  std::vector<uint8_t> hash(16, 0xab);
  EXPECT_EQ(35u, radHexText::HexForm(hash.data(), hash.size()).size());
  std::vector<uint8_t> scrambled(132, 0);
  EXPECT_EQ(296u, radHexText::HexForm(scrambled.data(), scrambled.size()).size());
}

// A unit is a digit only as itself: one whose low byte is a digit is none.
TEST(HexText, DigitValue) {
  struct Row {
    char16_t unit;
    int value;
  } rows[] = {
      {u'0', 0},  {u'9', 9},  {u'a', 10}, {u'f', 15}, {u'A', 10}, {u'F', 15}, {u'g', -1}, {u'G', -1},
      {u'/', -1}, {u':', -1}, {u'`', -1}, {u'@', -1}, {0, -1},    {0x0130, -1}, {0xFF10, -1}, {0x0161, -1},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value, radHexText::DigitValue(row.unit)) << static_cast<int>(row.unit);
}

}  // namespace
