// Hexadecimal digits, both ways.
#include <gtest/gtest.h>

#include <string>

#include "encodings/zepHex.h"

namespace {

// Each of the 16 values goes to a digit in both letter cases and back, so Digit and DigitValue
// must agree for every value.
TEST(Hex, DigitsBothWays) {
  for (unsigned value = 0; value < 16; ++value) {
    SCOPED_TRACE(value);
    EXPECT_EQ(zepHex::DigitValue(static_cast<unsigned char>(zepHex::Digit(value))), static_cast<int>(value));
    EXPECT_EQ(zepHex::DigitValue(static_cast<unsigned char>(zepHex::Digit(value, zepHex::Letters::upper))),
              static_cast<int>(value));
  }
  // With no Letters argument the digit is lower case, so 10 gives 'a'; Letters::upper gives 'A'.
  EXPECT_EQ(zepHex::Digit(10), 'a');
  EXPECT_EQ(zepHex::Digit(10, zepHex::Letters::upper), 'A');
  // The units just outside each digit range ('/' and ':', '@', '`'), NUL and two units above ASCII
  // must all read as -1.
  for (const char16_t unit : {u'g', u'G', u' ', u'/', u':', u'@', u'`', u'\0', u'\x0130', u'\xFF10'})
    EXPECT_EQ(zepHex::DigitValue(unit), -1) << static_cast<int>(unit);
}

TEST(Hex, PairsAndBytes) {
  struct Row {
    char high;
    char low;
    bool whole;
    unsigned char byte;
  } rows[] = {
      {'0', 'a', true, 0x0A}, {'F', 'f', true, 0xFF}, {'7', 'F', true, 0x7F},
      {'x', '1', false, 0},   {'1', ' ', false, 0},   {'\xC0', '0', false, 0},
  };
  for (const Row& row : rows) {
    // 0xEE marks an untouched output: a refused pair must leave the byte as it was.
    unsigned char byte = 0xEE;
    EXPECT_EQ(zepHex::PairToByte(row.high, row.low, byte), row.whole) << row.high << row.low;
    EXPECT_EQ(byte, row.whole ? row.byte : 0xEE);
  }
  std::string text;
  // AppendByte adds two digits, high nibble first: 0x0A gives "0a" and 0xF3 in upper case gives
  // "F3".
  zepHex::AppendByte(text, 0x0A);
  zepHex::AppendByte(text, 0xF3, zepHex::Letters::upper);
  EXPECT_EQ(text, "0aF3");
}

}  // namespace
