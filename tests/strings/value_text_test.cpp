// Texts read whole as numbers and booleans, or refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "strings/zepValueText.h"

namespace {

using zepValueText::Reading;

TEST(ValueText, NumbersAreReadWholeOrRefused) {
  // Per text: the reading and value as a 32-bit unsigned and signed number, and the reading as a
  // 16-bit unsigned one. Leading whitespace of all six C kinds is accepted, but a trailing blank
  // is not. Signs and leading zeros are accepted. Hex, exponents and doubled signs are not numbers
  // at all. A well-formed number past a bound is outOfRange, while one that ends in a stray letter
  // is notValue however long it is, so form is judged before size.
  struct Row {
    const char* text;
    Reading uint32;
    uint32_t uint32Value;
    Reading int32;
    int32_t int32Value;
    Reading uint16;
  } rows[] = {
      {"0", Reading::whole, 0, Reading::whole, 0, Reading::whole},
      {"8080", Reading::whole, 8080, Reading::whole, 8080, Reading::whole},
      {" \t\n\v\f\r42", Reading::whole, 42, Reading::whole, 42, Reading::whole},
      {"+7", Reading::whole, 7, Reading::whole, 7, Reading::whole},
      {"-0", Reading::whole, 0, Reading::whole, 0, Reading::whole},
      {"007", Reading::whole, 7, Reading::whole, 7, Reading::whole},
      {"65535", Reading::whole, 65535, Reading::whole, 65535, Reading::whole},
      {"65536", Reading::whole, 65536, Reading::whole, 65536, Reading::outOfRange},
      {"-5", Reading::outOfRange, 0, Reading::whole, -5, Reading::outOfRange},
      {"2147483647", Reading::whole, 2147483647u, Reading::whole, INT32_MAX, Reading::outOfRange},
      {"2147483648", Reading::whole, 2147483648u, Reading::outOfRange, 0, Reading::outOfRange},
      {"-2147483648", Reading::outOfRange, 0, Reading::whole, INT32_MIN, Reading::outOfRange},
      {"-2147483649", Reading::outOfRange, 0, Reading::outOfRange, 0, Reading::outOfRange},
      {"4294967295", Reading::whole, UINT32_MAX, Reading::outOfRange, 0, Reading::outOfRange},
      {"99999999999", Reading::outOfRange, 0, Reading::outOfRange, 0, Reading::outOfRange},
      {"99999999999999999999999999", Reading::outOfRange, 0, Reading::outOfRange, 0, Reading::outOfRange},
      // Past every 64-bit bound a number must not wrap back into range:
      // 2^64 + 8080, 2^64 and -(2^64 + 5).
      {"18446744073709559696", Reading::outOfRange, 0, Reading::outOfRange, 0, Reading::outOfRange},
      {"18446744073709551616", Reading::outOfRange, 0, Reading::outOfRange, 0, Reading::outOfRange},
      {"-18446744073709551621", Reading::outOfRange, 0, Reading::outOfRange, 0, Reading::outOfRange},
      {"", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"   ", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"+", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"-", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"many", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"8080x", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"12 ", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"1 2", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"0x10", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"--1", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"1e3", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
      {"99999999999999999999999x", Reading::notValue, 0, Reading::notValue, 0, Reading::notValue},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // 12345 is a sentinel: the output must stay untouched unless the reading is whole.
    uint32_t u32 = 12345;
    EXPECT_EQ(zepValueText::ReadUInt32(row.text, u32), row.uint32);
    EXPECT_EQ(u32, row.uint32 == Reading::whole ? row.uint32Value : 12345u);
    int32_t i32 = 12345;
    EXPECT_EQ(zepValueText::ReadInt32(row.text, i32), row.int32);
    EXPECT_EQ(i32, row.int32 == Reading::whole ? row.int32Value : 12345);
    uint16_t u16 = 123;
    EXPECT_EQ(zepValueText::ReadUInt16(row.text, u16), row.uint16);
    if (row.uint16 == Reading::whole) {
      // Each row that is whole for 16 bits is also whole for 32 bits with the same value, so
      // uint32Value serves as the expected value.
      EXPECT_EQ(u16, row.uint32Value);
    }
    // The 16-bit form reads the same units the same way.
    std::u16string units;
    // Going through unsigned char maps a byte above 0x7F to the unit of the same value instead of
    // a negative one.
    for (const char* c = row.text; *c != '\0'; ++c) units += static_cast<char16_t>(static_cast<unsigned char>(*c));
    uint32_t wide = 12345;
    // The 16-bit overload must give the same reading and the same value for the same text.
    EXPECT_EQ(zepValueText::ReadUInt32(units, wide), row.uint32);
    EXPECT_EQ(wide, row.uint32 == Reading::whole ? row.uint32Value : 12345u);
  }
}

// A unit whose low byte is a digit or a letter is neither.
TEST(ValueText, WideUnitsAreNotTheirLowBytes) {
  uint32_t number = 0;
  // 0x0131's low byte is 0x31, the code of '1', so reading only low bytes would accept "11".
  EXPECT_EQ(zepValueText::ReadUInt32(u"1\x0131", number), Reading::notValue);
  EXPECT_EQ(zepValueText::ReadUInt32(u"\xFF10", number), Reading::notValue);
  bool flag = false;
  // 0x0174's low byte is 0x74, the code of 't', so cutting units to bytes would read "true".
  // 0x00A0 below is a no-break space, which does not count as the leading blank that an ASCII text
  // may have.
  EXPECT_EQ(zepValueText::ReadBoolean(u"\x0174rue", flag), Reading::notValue);
  EXPECT_EQ(zepValueText::ReadBoolean(u"\x00A0true", flag), Reading::notValue);
}

// A field of fixed width is digits only: a blank or a sign in a digit's
// place, which a number may have, makes it no field.
TEST(ValueText, DigitsAreAFieldOfDigitsOnly) {
  struct Row {
    std::u16string text;
    Reading reading;
    uint64_t value;
  };
  const Row rows[] = {
      {u"07", Reading::whole, 7},     {u"12", Reading::whole, 12},        {u"00", Reading::outOfRange, 0},
      {u"13", Reading::outOfRange, 0}, {u"+1", Reading::notValue, 0},     {u"-1", Reading::notValue, 0},
      {u" 1", Reading::notValue, 0},  {u"1 ", Reading::notValue, 0},      {u"", Reading::notValue, 0},
      {u"1x", Reading::notValue, 0},  {u"\xFF11" u"2", Reading::notValue, 0}, {u"\x0131" u"2", Reading::notValue, 0},
  };
  for (const Row& row : rows) {
    uint64_t value = 99;
    // 1 and 12 bound the field's value, so "00" and "13" are well formed but outOfRange, while any
    // unit that is not an ASCII digit makes it notValue. A failure is labelled with the text's
    // length.
    EXPECT_EQ(row.reading, zepValueText::ReadDigits(row.text, 1, 12, value)) << static_cast<int>(row.text.size());
    // 99 must survive every reading that is not whole.
    EXPECT_EQ(row.reading == Reading::whole ? row.value : 99u, value);
  }
}

TEST(ValueText, BooleansAreWordsOrNumbers) {
  struct Row {
    // The words true, yes, on, false, no and off are accepted in any case, after leading blanks
    // but not before trailing ones. Any integer reads as nonzero-is-true with no range check, so a
    // 23-digit number is true. Prefixes such as "t" or "o" and longer words such as "online" are
    // refused.
    const char* text;
    Reading reading;
    bool value;
  } rows[] = {
      {"true", Reading::whole, true},    {"TRUE", Reading::whole, true},   {"Yes", Reading::whole, true},
      {"on", Reading::whole, true},      {" oN", Reading::whole, true},    {"false", Reading::whole, false},
      {"FaLsE", Reading::whole, false},  {"no", Reading::whole, false},    {"OFF", Reading::whole, false},
      {"1", Reading::whole, true},       {"0", Reading::whole, false},     {"-3", Reading::whole, true},
      {"+0", Reading::whole, false},     {"99999999999999999999999", Reading::whole, true},
      {"maybe", Reading::notValue, false}, {"", Reading::notValue, false},   {"yesterday", Reading::notValue, false},
      {"online", Reading::notValue, false}, {"none", Reading::notValue, false}, {"true ", Reading::notValue, false},
      {"1x", Reading::notValue, false},  {"t", Reading::notValue, false},  {"o", Reading::notValue, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Starting from the opposite of the expected value catches a call that reports whole without
    // writing.
    bool value = !row.value;
    EXPECT_EQ(zepValueText::ReadBoolean(row.text, value), row.reading);
    if (row.reading == Reading::whole) {
      EXPECT_EQ(value, row.value);
    }
  }
}

TEST(ValueText, RefusalsNameTheRange) {
  // The message names the bounds it is given, and a whole reading gives an empty message.
  EXPECT_EQ(zepValueText::NumberRefusal(Reading::notValue, 0, 65535), "is not a whole number from 0 to 65535");
  EXPECT_EQ(zepValueText::NumberRefusal(Reading::whole, 0, 65535), "");
  EXPECT_EQ(zepValueText::BooleanRefusal(Reading::notValue), "is not true or false");
}

}  // namespace
