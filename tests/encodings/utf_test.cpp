// UTF-8 <-> UTF-16 conversion through the text buffers: valid forms, the
// bytes of no well-formed sequence, and the validating UTF-8 copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/zepBuffer.h"
#include "testSupport/testText.h"

namespace {

// The buffer's units, terminator included.
std::u16string UnitsOf(const zepBuffer<char16_t>& buffer) {
  // Size counts the terminator, so the string ends in a 0 unit and each expected row spells that
  // unit out through an explicit length.
  return std::u16string(buffer.Data(), buffer.Size());
}

// As with UnitsOf, the terminator byte is part of the result.
std::string BytesOf(const zepBuffer<char>& buffer) {
  return std::string(buffer.Data(), buffer.Size());
}

// A const char* input is read as UTF-8 up to its first zero byte. Each well-formed sequence
// becomes one unit, or two for a value above U+FFFF. Any other byte becomes the unit of its own
// value, and decoding goes on at the next byte.
TEST(Utf8ToUtf16, Table) {
  struct Row {
    const char* name;
    const char* input;
    std::u16string expected;  // terminator included
  };
  const Row rows[] = {
      {"ascii", "abc", std::u16string(u"abc", 4)},
      {"two-byte form", "\x68\xC3\xA9", std::u16string(u"\x0068\x00E9", 3)},
      {"three-byte form", "\xE2\x82\xAC", std::u16string(u"\x20AC", 2)},
      {"four-byte form gives a pair", "\xF0\x9F\x98\x80", std::u16string(u"\xD83D\xDE00", 3)},
      {"highest value", "\xF4\x8F\xBF\xBF", std::u16string(u"\xDBFF\xDFFF", 3)},
      // A byte that begins no well-formed sequence is the unit of its value,
      // and the text goes on after it.
      {"encoded surrogate is widened", "\xED\xA0\x80", std::u16string(u"\x00ED\x00A0\x0080", 4)},
      {"above U+10FFFF is widened", "\xF4\x90\x80\x80z", std::u16string(u"\x00F4\x0090\x0080\x0080z", 6)},
      {"five-byte form is widened", "\xF8\x88\x80\x80\x80!",
       std::u16string(u"\x00F8\x0088\x0080\x0080\x0080!", 7)},
      {"cut sequence at the end", "\x41\xE2\x82", std::u16string(u"A\x00E2\x0082", 4)},
      {"overlong NUL", "x\xC0\x80y", std::u16string(u"x\x00C0\x0080y", 5)},
      {"overlong three-byte", "\xE0\x9F\xBF", std::u16string(u"\x00E0\x009F\x00BF", 4)},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", std::u16string(u"\x00F0\x008F\x00BF\x00BF", 5)},
      {"stray continuation byte",
       "ab\x80"
       "cd",
       std::u16string(u"ab\x0080"
                      u"cd",
                      6)},
      {"wrong continuation byte", "a\xC3(b", std::u16string(u"a\x00C3(b", 5)},
      {"lead byte 0xFE", "a\xFE", std::u16string(u"a\x00FE", 3)},
      {"lead byte 0xFF", "\xFF", std::u16string(u"\x00FF", 2)},
      {"a well-formed sequence after a bad byte", "a\x80\xC3\xA9", std::u16string(u"a\x0080\x00E9", 4)},
      {"latin-1 text", "caf\xE9", std::u16string(u"caf\x00E9", 5)},
      {"empty", "", std::u16string(u"", 1)},
      {"long ascii run then two-byte form", "0123456789abcdefghij\xC3\xA9",
       std::u16string(u"0123456789abcdefghij\x00E9", 22)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Building from a narrow pointer is the UTF-8 to UTF-16 direction.
    zepBuffer<char16_t> buffer(row.input);
    EXPECT_EQ(UnitsOf(buffer), row.expected);
  }
}

// A null pointer converts like an empty text, giving just the 0 unit.
TEST(Utf8ToUtf16, NullGivesTerminatorOnly) {
  zepBuffer<char16_t> buffer(static_cast<const char*>(nullptr));
  EXPECT_EQ(UnitsOf(buffer), std::u16string(1, u'\0'));
}

// Two three-byte sequences give 2 units plus the terminator, so Size is 3. Capacity 7 is the six
// input bytes plus one, room for the case where every byte becomes one unit.
TEST(Utf8ToUtf16, ReservesWorstCaseAndKeepsStorage) {
  zepBuffer<char16_t> buffer("\xE2\x82\xAC\xE2\x82\xAC");
  EXPECT_EQ(buffer.Size(), 3u);
  EXPECT_EQ(buffer.Capacity(), 7u);
  // A shorter text reuses the reserved storage, so Capacity stays 7.
  buffer.AssignUtf8("a");
  EXPECT_EQ(UnitsOf(buffer), std::u16string(u"a", 2));
  EXPECT_EQ(buffer.Capacity(), 7u);
}

// A wide pointer is converted to UTF-8 up to the first 0 unit or the first surrogate that is not
// the high half of a pair followed by its low half. Everything before that point is kept, and a
// terminator follows it.
TEST(Utf16ToUtf8, Table) {
  struct Row {
    const char* name;
    std::u16string input;  // the converter stops at its first 0 unit
    std::string expected;  // terminator included
  };
  const Row rows[] = {
      {"ascii", u"abc", std::string("abc", 4)},
      {"two-byte boundary", u"\x007F\x0080\x07FF", std::string("\x7F\xC2\x80\xDF\xBF", 6)},
      {"three-byte boundary", u"\x0800\xFFFF", std::string("\xE0\xA0\x80\xEF\xBF\xBF", 7)},
      {"pair", u"\xD83D\xDE00", std::string("\xF0\x9F\x98\x80", 5)},
      {"highest pair", u"\xDBFF\xDFFF", std::string("\xF4\x8F\xBF\xBF", 5)},
      {"lone low surrogate ends the text",
       u"a\xDC00"
       u"b",
       std::string("a", 2)},
      {"high surrogate without low",
       u"a\xD800"
       u"b",
       std::string("a", 2)},
      {"high surrogate at the end", u"ab\xD800", std::string("ab", 3)},
      {"two high surrogates", u"\xD800\xD800\xDC00", std::string("", 1)},
      {"zero unit ends the text", std::u16string(u"a\0b", 3), std::string("a", 2)},
      {"empty", u"", std::string("", 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zepBuffer<char> buffer(row.input.c_str());
    EXPECT_EQ(BytesOf(buffer), row.expected);
    // Length leaves out the terminator, so it is one less than Size.
    EXPECT_EQ(buffer.Length(), row.expected.size() - 1);
  }
}

// A null wide pointer gives one terminator byte and a Length of 0.
TEST(Utf16ToUtf8, NullGivesTerminatorOnly) {
  zepBuffer<char> buffer(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(buffer.Size(), 1u);
  EXPECT_EQ(buffer.Length(), 0u);
  EXPECT_EQ(buffer.Data()[0], '\0');
}

// Converting to UTF-8 and back must give the same units, plus the terminator the buffer adds.
TEST(Utf16ToUtf8, RoundTripOfEveryScalarValue) {
  const std::u16string all = testSupport::ScalarValuesUtf16();
  zepBuffer<char> utf8(all.c_str());
  zepBuffer<char16_t> back(utf8.Data());
  EXPECT_EQ(UnitsOf(back), all + u'\0');
}

// Building a narrow buffer from a narrow pointer checks each sequence before copying it. Five-byte
// forms, values above U+10FFFF and encoded surrogates are copied as they are. An overlong form or
// a cut sequence ends the copy, and the terminator follows the last byte kept.
TEST(ValidatingUtf8Copy, Table) {
  struct Row {
    const char* name;
    const char* input;
    std::string expected;  // terminator included
  };
  const Row rows[] = {
      {"valid text is copied whole", "h\xC3\xA9\xF0\x9F\x98\x80",
       std::string("h\xC3\xA9\xF0\x9F\x98\x80", 8)},
      {"five-byte form is copied", "\xF8\x88\x80\x80\x80", std::string("\xF8\x88\x80\x80\x80", 6)},
      {"above U+10FFFF is copied", "\xF4\x90\x80\x80", std::string("\xF4\x90\x80\x80", 5)},
      {"encoded surrogate is copied", "\xED\xA0\x80", std::string("\xED\xA0\x80", 4)},
      {"overlong form ends the copy",
       "ab\xC0\x80"
       "cd",
       std::string("ab", 3)},
      {"cut sequence ends the copy", "ab\xE2\x82", std::string("ab", 3)},
      {"empty", "", std::string("", 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zepBuffer<char> buffer(row.input);
    EXPECT_EQ(BytesOf(buffer), row.expected);
  }
  // A null source gives only the terminator, as an empty text does.
  zepBuffer<char> null(static_cast<const char*>(nullptr));
  EXPECT_EQ(BytesOf(null), std::string("", 1));
}

}  // namespace
