// The library's one set of text conversions (zepText): each form of 16-bit
// text in every narrow form, and back, over one table of awkward texts.
#include <gtest/gtest.h>

#include <string>

#include "strings/zepText.h"
#include "testSupport/testText.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex.append({kDigits[c >> 4], kDigits[c & 15], ' '});
  return hex;
}

std::string Hex(const std::u16string& units) {
  std::string hex;
  char one[8];
  for (char16_t unit : units) {
    std::snprintf(one, sizeof one, "%04x ", static_cast<unsigned>(unit));
    hex += one;
  }
  return hex;
}

// 16-bit text in each narrow form.
TEST(TextFromUnits, Table) {
  struct Row {
    const char* name;
    std::u16string units;
    std::string utf8;       // ends at a 0 unit or an unpaired surrogate
    std::string utf8Whole;  // every unit
    std::string lowBytes;
  };
  const Row rows[] = {
      {"ascii", u"abc", "abc", "abc", "abc"},
      {"empty", u"", "", "", ""},
      {"latin-1 and CJK", u"caf\u00e9-\u4e2d", "caf\xc3\xa9-\xe4\xb8\xad", "caf\xc3\xa9-\xe4\xb8\xad",
       "caf\xe9--"},
      {"boundaries", u"\u007f\u0080\u07ff\u0800\uffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf",
       "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf", std::string("\x7f\x80\xff\x00\xff", 5)},
      {"non-BMP pair", u"a\U0001F600b", "a\xf0\x9f\x98\x80" "b", "a\xf0\x9f\x98\x80" "b", std::string("a=\0b", 4)},
      {"highest pair", u"\U0010FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xff\xff"},
      {"lone high surrogate", std::u16string(u"a\xd800" u"b"), "a", "a\xed\xa0\x80" "b", std::string("a\0b", 3)},
      {"lone low surrogate", std::u16string(u"a\xdc00" u"b"), "a", "a\xed\xb0\x80" "b", std::string("a\0b", 3)},
      {"high surrogate at the end", std::u16string(u"ab\xdbff"), "ab", "ab\xed\xaf\xbf", "ab\xff"},
      {"reversed pair", std::u16string(u"\xde00\xd83d"), "", "\xed\xb8\x80\xed\xa0\xbd", std::string("\0=", 2)},
      {"embedded NUL", std::u16string(u"a\0b", 3), "a", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const weltUnicodeString bstr = zepText::Bstr(row.units);
    EXPECT_EQ(Hex(zepText::Units(bstr)), Hex(row.units));
    EXPECT_EQ(Hex(zepText::Utf8(row.units)), Hex(row.utf8));
    EXPECT_EQ(Hex(zepText::Utf8(bstr.m_str)), Hex(row.utf8));
    EXPECT_EQ(Hex(zepText::Utf8Whole(row.units)), Hex(row.utf8Whole));
    EXPECT_EQ(Hex(zepText::LowBytes(row.units)), Hex(row.lowBytes));
    EXPECT_EQ(Hex(zepText::LowBytes(bstr)), Hex(row.lowBytes));
  }
}

// Narrow UTF-8 as 16-bit text: a byte of no well-formed sequence is the unit
// of its value, as in every buffer and content event.
TEST(TextFromUtf8, Table) {
  struct Row {
    const char* name;
    std::string utf8;
    std::u16string units;
  };
  const Row rows[] = {
      {"ascii", "abc", u"abc"},
      {"empty", "", u""},
      {"latin-1 and CJK", "caf\xc3\xa9-\xe4\xb8\xad", u"caf\u00e9-\u4e2d"},
      {"non-BMP gives a pair", "a\xf0\x9f\x98\x80", u"a\U0001F600"},
      {"encoded surrogate is widened", "\xed\xa0\x80", u"\u00ed\u00a0\u0080"},
      {"above U+10FFFF is widened", "\xf4\x90\x80\x80z", u"\u00f4\u0090\u0080\u0080z"},
      {"embedded NUL ends the text", std::string("a\0b", 3), u"a"},
      {"stray continuation byte", "ab\x80" "cd", u"ab\u0080cd"},
      {"latin-1 byte", "caf\xe9-", u"caf\u00e9-"},
      {"overlong form", "x\xc0\x80y", u"x\u00c0\u0080y"},
      {"cut sequence", "ab\xe4\xb8", u"ab\u00e4\u00b8"},
      {"lead byte 0xFF", "a\xff", u"a\u00ff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(zepText::Utf16(row.utf8)), Hex(row.units));
    EXPECT_EQ(Hex(zepText::Utf16(row.utf8.c_str())), Hex(row.units));
    EXPECT_EQ(Hex(zepText::Units(zepText::BstrFromUtf8(row.utf8))), Hex(row.units));
  }
}

TEST(TextNull, EveryFormGivesTheEmptyText) {
  EXPECT_EQ(zepText::Utf8(static_cast<const OLECHAR*>(nullptr)), "");
  EXPECT_EQ(zepText::Utf8Whole(static_cast<const OLECHAR*>(nullptr)), "");
  EXPECT_EQ(zepText::Utf16(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(zepText::Units(static_cast<BSTR>(nullptr)), u"");
  EXPECT_EQ(zepText::LowBytes(static_cast<BSTR>(nullptr)), "");
  // A string is always made, if only an empty one.
  const weltUnicodeString empty = zepText::BstrFromUtf8(static_cast<const char*>(nullptr));
  ASSERT_NE(empty.m_str, nullptr);
  EXPECT_EQ(empty.Length(), 0u);
}

// Every scalar value survives UTF-8 and back.
TEST(TextRoundTrip, EveryScalarValue) {
  const std::u16string all = testSupport::ScalarValuesUtf16();
  EXPECT_EQ(zepText::Utf16(zepText::Utf8(all)), all);
  EXPECT_EQ(zepText::Utf8Whole(all), zepText::Utf8(all));
}

// The host's 8-bit text: bytes widened either way, and back only where a
// unit stands for a byte.
TEST(TextBytes, Table) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string byteUnits;
    std::u16string signExtended;
  };
  const Row rows[] = {
      {"ascii", "ab", u"ab", u"ab"},
      {"high bytes", "\x80\xe9\xff", u"\u0080\u00e9\u00ff", u"\uff80\uffe9\uffff"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(zepText::ByteUnits(row.bytes)), Hex(row.byteUnits));
    EXPECT_EQ(Hex(zepText::Units(zepText::BstrOfBytes(row.bytes))), Hex(row.byteUnits));
    EXPECT_EQ(Hex(zepText::SignExtended(row.bytes)), Hex(row.signExtended));
    std::string back;
    EXPECT_TRUE(zepText::ExactBytes(row.byteUnits, back));
    EXPECT_EQ(Hex(back), Hex(row.bytes));
    EXPECT_TRUE(zepText::ExactBytes(row.signExtended, back));
    EXPECT_EQ(Hex(back), Hex(row.bytes));
    EXPECT_TRUE(zepText::ByteText(row.byteUnits, back));
    EXPECT_EQ(Hex(back), Hex(row.bytes));
  }
  // A unit that stands for no byte would narrow to another character.
  std::string bytes = "kept";
  EXPECT_FALSE(zepText::ExactBytes(u"\u0161", bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(zepText::ExactBytes(u"a\uff7f", bytes));
  EXPECT_FALSE(zepText::ExactBytes(u"\u4e2d", bytes));
  // ByteUnits never gives a sign-extended unit, so none comes back as a byte.
  for (const std::u16string& units : {std::u16string(u"a\u0100"), std::u16string(u"\uff80"), std::u16string(u"\u4e2d")}) {
    bytes = "kept";
    EXPECT_FALSE(zepText::ByteText(units, bytes)) << Hex(units);
    EXPECT_EQ(bytes, "");
  }
}

}  // namespace
