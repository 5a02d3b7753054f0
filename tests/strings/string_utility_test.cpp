// BSTR helpers: URL and path cutting, comparison, substrings and the
// conversions between C strings and BSTRs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "strings/zepBSTRConstant.h"
#include "strings/zepStringUtility.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace {

// A BSTR holding exactly the given units (which may include 0 units).
weltUnicodeString Bstr(const std::u16string& units) {
  weltUnicodeString s;
  s.Attach(SysAllocStringLen(units.data(), static_cast<uint32_t>(units.size())));
  return s;
}

// The units of a BSTR by its stored count; "(null)" for no string.
std::u16string UnitsOf(BSTR text) {
  if (text == nullptr) return u"(null)";
  // Reads SysStringLen units rather than stopping at a 0, so both the stored count and any
  // embedded zeros are checked.
  return std::u16string(text, SysStringLen(text));
}

TEST(StringUtility, GetUriTail) {
  struct Row {
    const char16_t* input;  // null for no string
    std::u16string expected;
  };
  // The tail starts at whichever of '/' or '?' comes first: "abc/def?x" gives "/def?x" and
  // "abc?x/y" gives "?x/y". With neither, the whole text is kept, and no string stays no string.
  const Row rows[] = {
      {u"abc/def?x", u"/def?x"}, {u"abc?x/y", u"?x/y"}, {u"/", u"/"}, {u"abc", u"abc"}, {u"", u""},
      {nullptr, u"(null)"},
  };
  for (const Row& row : rows) {
    weltUnicodeString src;
    if (row.input != nullptr) src = Bstr(row.input);
    // Only the null row gets a label; every other row traces an empty string.
    SCOPED_TRACE(std::string(row.input ? "" : "null"));
    weltUnicodeString out;
    zepStringUtility::GetUriTail(src.m_str, &out);
    EXPECT_EQ(UnitsOf(out.m_str), row.expected);
    // A copy, never the source itself.
    if (src.m_str != nullptr) {
      EXPECT_NE(out.m_str, src.m_str);
    }
  }
}

TEST(StringUtility, RemoveTrailingSlashes) {
  struct Row {
    const char16_t* input;
    std::u16string expected;
  };
  // Only trailing slashes go: "a/b//" gives "a/b" and "///" gives "", while a leading slash as in
  // "/a" stays.
  const Row rows[] = {
      {u"a/b//", u"a/b"}, {u"///", u""}, {u"a", u"a"},
      {u"/a", u"/a"},     {u"", u""},    {nullptr, u"(null)"},
  };
  for (const Row& row : rows) {
    weltUnicodeString src;
    if (row.input != nullptr) src = Bstr(row.input);
    weltUnicodeString out;
    zepStringUtility::RemoveTrailingSlashes(src.m_str, &out);
    EXPECT_EQ(UnitsOf(out.m_str), row.expected);
    // Any real input, even one cut to nothing, yields a real (possibly empty) BSTR rather than
    // null.
    if (row.input != nullptr) {
      EXPECT_NE(out.m_str, nullptr);
    }
  }
}

TEST(StringUtility, CompareBstr) {
  struct Row {
    const char16_t* x;
    const char16_t* y;
    int expected;
  };
  // Null sorts before the empty string. Otherwise units are compared in order and a shorter prefix
  // comes first, so "b" beats "abc". The case of a letter counts: 'B' (0x42) is below 'a' (0x61).
  const Row rows[] = {
      {nullptr, u"", -1},  {u"", nullptr, 1},    {nullptr, nullptr, 0}, {u"", u"", 0},
      {u"ab", u"abc", -1}, {u"abc", u"ab", 1},   {u"b", u"abc", 1},     {u"B", u"a", -1},
      {u"abc", u"abc", 0}, {u"\xFFFF", u"a", 1},  // units compare unsigned
  };
  for (const Row& row : rows) {
    weltUnicodeString x, y;
    if (row.x != nullptr) x = Bstr(row.x);
    if (row.y != nullptr) y = Bstr(row.y);
    EXPECT_EQ(zepStringUtility::CompareBstr(x.m_str, y.m_str), row.expected)
        << std::string(row.x ? "x" : "null") << " vs " << std::string(row.y ? "y" : "null");
  }
}

TEST(StringUtility, SubStringFreesTargetFirst) {
  weltUnicodeString src = Bstr(u"hello world");
  BSTR result = SysAllocStringLen(u"old", 3);
  // result already holds "old", which the call replaces. Starting at 6, the 5 units of "hello
  // world" are "world", and the return value is that count.
  EXPECT_EQ(zepStringUtility::SubString(&result, src.m_str, 6, 5), 5);
  EXPECT_EQ(UnitsOf(result), u"world");
  // A count of 0 leaves no string at all rather than an empty one.
  EXPECT_EQ(zepStringUtility::SubString(&result, src.m_str, 2, 0), 0);
  EXPECT_EQ(result, nullptr);
}


// Both widening forms map each byte to the unit of the same value.
TEST(StringUtility, CToBstrWidensWithoutSign) {
  BSTR target = SysAllocStringLen(u"old", 3);
  // On a platform where char is signed, 0xE9 is a negative char. Widening through the byte value
  // gives 0x00E9, not a unit with the high bits set.
  EXPECT_EQ(zepStringUtility::CToBstr(&target, "a\xE9\xFF"), 3u);
  EXPECT_EQ(UnitsOf(target), u"a\x00E9\x00FF");
  // An empty C string gives an allocated BSTR of length 0, but a null one (below) leaves the
  // target null.
  EXPECT_EQ(zepStringUtility::CToBstr(&target, ""), 0u);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(SysStringLen(target), 0u);
  EXPECT_EQ(zepStringUtility::CToBstr(&target, nullptr), 0u);
  EXPECT_EQ(target, nullptr);
}

TEST(StringUtility, CountedCToBstrReusesStringOfSameLength) {
  BSTR target = nullptr;
  // Only the first 3 bytes are read, so "\x80xyz" gives three units and the 'z' is dropped.
  zepStringUtility::CToBstr(&target, "\x80xyz", 3);
  EXPECT_EQ(UnitsOf(target), u"\x0080xy");
  BSTR first = target;
  zepStringUtility::CToBstr(&target, "abc", 3);
  // The same length keeps the same string and overwrites its units.
  EXPECT_EQ(target, first);
  EXPECT_EQ(UnitsOf(target), u"abc");
  zepStringUtility::CToBstr(&target, "ab", 2);
  EXPECT_EQ(UnitsOf(target), u"ab");
  // In the counted form, a null source with count 0 leaves the target as it was, unlike the
  // uncounted form, which nulls it.
  zepStringUtility::CToBstr(&target, nullptr, 0);
  EXPECT_EQ(UnitsOf(target), u"ab");
  // target is a bare BSTR here, so the test frees it itself.
  SysFreeString(target);
}

TEST(BSTRConstant, HoldsWidenedLiteral) {
  zepBSTRConstant constant("Configuration");
  EXPECT_EQ(UnitsOf(constant), u"Configuration");
  // "Configuration" has 13 characters, so the constant holds 13 units.
  EXPECT_EQ(constant.Length(), 13u);
}

}  // namespace

namespace {

// Null targets are programming errors: the process ends without output.
TEST(StringUtilityDeathTest, NullTargetsAbort) {
  weltUnicodeString src = Bstr(u"a/b");
  // Each call runs in a child process, and the empty pattern accepts any output, so only the
  // process's death is checked.
  EXPECT_DEATH(zepStringUtility::GetUriTail(src.m_str, nullptr), "");
  EXPECT_DEATH(zepStringUtility::RemoveTrailingSlashes(src.m_str, nullptr), "");
  EXPECT_DEATH(zepStringUtility::CToBstr(nullptr, "a"), "");
  EXPECT_DEATH(zepStringUtility::CToBstr(nullptr, "a", 1), "");
  EXPECT_DEATH(zepStringUtility::Length(nullptr), "");
}

}  // namespace
