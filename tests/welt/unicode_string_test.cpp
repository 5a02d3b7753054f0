// 16-bit strings: the block layout shared with the runtime, copies,
// widening, appending and the string's own text used as a source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"
#include "zep/zepException.h"
#include "zep/zepRuntimeTesting.h"

namespace {

// Uses the stored length rather than the terminator, so embedded 0 units are kept.
std::u16string Units(const weltUnicodeString& s) {
  return std::u16string(s.m_str, s.Length());
}

// Reads the 32-bit count stored just before the text; these tests expect it to hold units, e.g. 3
// for a three-unit block.
uint32_t StoredCount(BSTR text) {
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<const char*>(text) - 4, 4);
  return count;
}

TEST(UnicodeStringTest, BlocksAreTheRuntimesBlocks) {
  // Runtime block into the string: the string frees it.
  {
    // With no source, the block holds 3 uninitialised units plus a terminator; the copy below
    // fills 6 bytes, that is, three units.
    BSTR text = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(StoredCount(text), 3u);
    EXPECT_EQ(text[3], 0);
    std::memcpy(text, u"abc", 6);
    weltUnicodeString s;
    s.Attach(text);
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(Units(s), u"abc");
  }
  // The string's block out to the runtime: the runtime frees it.
  weltUnicodeString s;
  s = "hello";
  EXPECT_EQ(SysStringLen(s.m_str), 5u);
  EXPECT_EQ(StoredCount(s.m_str), 5u);
  EXPECT_EQ(s.m_str[5], 0);
  // Detach hands the block out and leaves the string null, so only the runtime frees it.
  SysFreeString(s.Detach());
  EXPECT_EQ(s.m_str, nullptr);

  // Only 2 of the 3 source units are copied, and a terminator is added after them.
  BSTR copied = SysAllocStringLen(u"xyz", 2);
  EXPECT_EQ(std::u16string(copied), u"xy");
  SysFreeString(copied);
  SysFreeString(nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // A zero-length block is still non-null and terminated, unlike no string at all.
  BSTR empty = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(UnicodeStringTest, NarrowTextWidensByteForByte) {
  const struct {
    const char* text;
    std::u16string units;
  } rows[] = {
      {"", u""},
      {"ResourceServer", u"ResourceServer"},
      {"\x7F\x80\xE9\xFF", std::u16string({0x7F, 0x80, 0xE9, 0xFF})},
      {"caf\xC3\xA9", std::u16string({'c', 'a', 'f', 0xC3, 0xA9})},
  };
  // Each byte becomes one unit with no decoding: 0xFF gives 0x00FF rather than a sign-extended
  // value, and the bytes 0xC3 0xA9 stay two units.
  for (const auto& row : rows) {
    weltUnicodeString s;
    s = row.text;
    ASSERT_NE(s.m_str, nullptr) << row.text;
    EXPECT_EQ(Units(s), row.units) << row.text;
    EXPECT_EQ(s.m_str[s.Length()], 0);
  }
  weltUnicodeString s;
  s = "abc";
  // Null narrow text frees the held block and leaves the string null.
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.m_str, nullptr);
}

TEST(UnicodeStringTest, CopyFromAnsiStopsAtTheHeldCount) {
  weltUnicodeString s;
  s.Reserve(3);
  // Copying is capped at the 3 reserved units, and Length stays 3 after the shorter copy because
  // only the terminator moves.
  s.CopyFromAnsi("abcdef", 6);
  EXPECT_EQ(std::u16string(s.m_str), u"abc");
  s.CopyFromAnsi("xy", 2);
  EXPECT_EQ(std::u16string(s.m_str), u"xy");
  EXPECT_EQ(s.Length(), 3u);
}

TEST(UnicodeStringTest, AssignFromSixteenBitText) {
  weltUnicodeString s;
  s = u"";
  ASSERT_NE(s.m_str, nullptr);
  EXPECT_EQ(s.Length(), 0u);

  s = u"four";
  BSTR block = s.m_str;
  s = u"five";  // same length: the block is reused
  EXPECT_EQ(s.m_str, block);
  EXPECT_EQ(Units(s), u"five");
  s = u"longer";
  EXPECT_EQ(Units(s), u"longer");

  // Read up to the first 0 unit.
  const char16_t embedded[] = {'a', 'b', 0, 'c', 0};
  s = embedded;
  EXPECT_EQ(Units(s), u"ab");
  s = static_cast<const OLECHAR*>(nullptr);
  EXPECT_EQ(s.m_str, nullptr);
}

// The source lies in the string's own block: nothing may be read after the
// block is freed (the sanitizer build checks).
TEST(UnicodeStringTest, OwnTextAsTheSource) {
  weltUnicodeString s;
  s = u"hello world";
  // The source starts 6 units into the string's own block and must be read before that block is
  // released.
  s = s.m_str + 6;
  EXPECT_EQ(Units(s), u"world");
  s = s.m_str;
  EXPECT_EQ(Units(s), u"world");
  s = *&s;  // self-assignment, spelled so the compiler lets it through
  EXPECT_EQ(Units(s), u"world");
  // The right side is the left string itself, so its text must be taken before the left block is
  // replaced.
  s.Append(s);
  EXPECT_EQ(Units(s), u"worldworld");
  s = s.m_str + s.Length();  // the terminator: an empty string
  ASSERT_NE(s.m_str, nullptr);
  EXPECT_EQ(s.Length(), 0u);
}

TEST(UnicodeStringTest, CopiesKeepTheDifferenceBetweenNoneAndEmpty) {
  weltUnicodeString none;
  weltUnicodeString empty;
  empty = "";
  weltUnicodeString text;
  text = "abc";

  weltUnicodeString copyOfNone(none), copyOfEmpty(empty), copyOfText(text);
  EXPECT_EQ(copyOfNone.m_str, nullptr);
  ASSERT_NE(copyOfEmpty.m_str, nullptr);
  // Copying an empty string allocates a fresh block; only a null source gives a null copy.
  EXPECT_NE(copyOfEmpty.m_str, empty.m_str);
  EXPECT_EQ(copyOfEmpty.Length(), 0u);
  EXPECT_NE(copyOfText.m_str, text.m_str);
  EXPECT_EQ(Units(copyOfText), u"abc");

  weltUnicodeString target;
  target = "xyz";
  BSTR block = target.m_str;
  target = text;  // same length: the block is reused
  EXPECT_EQ(target.m_str, block);
  EXPECT_EQ(Units(target), u"abc");
  target = empty;
  EXPECT_EQ(target.Length(), 0u);
  ASSERT_NE(target.m_str, nullptr);
  target = none;
  EXPECT_EQ(target.m_str, nullptr);

  weltUnicodeString moved(std::move(copyOfText));
  // The move takes the block itself and leaves the source null.
  EXPECT_EQ(copyOfText.m_str, nullptr);
  EXPECT_EQ(Units(moved), u"abc");
}

TEST(UnicodeStringTest, CopyToHandsOutANewString) {
  const struct {
    const char* text;  // null: no string
    std::u16string expected;
  } rows[] = {{nullptr, u""}, {"", u""}, {"abc", u"abc"}};
  for (const auto& row : rows) {
    weltUnicodeString s;
    s = row.text;
    BSTR out = nullptr;
    // For every row, including the null string, CopyTo hands out a new non-null block that the
    // caller must free; a null string comes out empty.
    EXPECT_EQ(s.CopyTo(&out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, s.m_str);
    EXPECT_EQ(std::u16string(out, SysStringLen(out)), row.expected);
    SysFreeString(out);
  }
}

TEST(UnicodeStringTest, Append) {
  const struct {
    const char* left;  // null: no string
    const char* right;
    const char16_t* expected;  // null: no string
  } rows[] = {
      {"ab", "cd", u"abcd"}, {nullptr, "cd", u"cd"}, {"ab", "", u"ab"},
      {"ab", nullptr, u"ab"}, {nullptr, nullptr, nullptr}, {"", "x", u"x"},
  };
  for (const auto& row : rows) {
    weltUnicodeString left, right;
    left = row.left;
    right = row.right;
    BSTR before = left.m_str;
    // Null plus null stays null, while null plus text gives text.
    EXPECT_EQ(left.Append(right), S_OK);
    if (row.expected == nullptr) {
      EXPECT_EQ(left.m_str, nullptr);
      continue;
    }
    EXPECT_EQ(Units(left), row.expected);
    // A null right string also has length 0, so both empty and null right sides leave the left
    // block in place.
    if (right.Length() == 0) {
      EXPECT_EQ(left.m_str, before);  // unchanged
    }
  }
}

TEST(UnicodeStringTest, AttachOnlyToAnEmptyString) {
  weltUnicodeString s;
  s = "held";
  BSTR held = s.m_str;
  BSTR other = SysAllocStringLen(u"other", 5);
  try {
    // Attaching over a held block throws and keeps that block; the refused block stays the
    // caller's to free.
    s.Attach(other);
    ADD_FAILURE() << "no exception";
  } catch (zepUnexpectedCallException& e) {
    EXPECT_STREQ(e.GetMessage(0), "attempt to attach to non-empty string object");
    EXPECT_EQ(zepReportedResult(e), E_ACCESSDENIED);
  }
  EXPECT_EQ(s.m_str, held);
  SysFreeString(other);
}

TEST(UnicodeStringTest, ReserveKeepsOrReplacesTheBlock) {
  weltUnicodeString s;
  s.Reserve(4);
  ASSERT_NE(s.m_str, nullptr);
  EXPECT_EQ(s.Length(), 4u);
  BSTR block = s.m_str;
  // Reserving the held length keeps the same block.
  s.Reserve(4);
  EXPECT_EQ(s.m_str, block);
  s.Reserve(0);
  EXPECT_EQ(s.Length(), 0u);
  s.Free();
  EXPECT_EQ(s.m_str, nullptr);
  // Freeing an already null string does nothing.
  s.Free();
}

TEST(UnicodeStringTest, StaticBlockHelpers) {
  EXPECT_EQ(weltUnicodeString::StringLength(nullptr), 0u);
  EXPECT_EQ(weltUnicodeString::LengthOf(nullptr), 0u);
  const char16_t text[] = {'a', 'b', 0, 'c', 0};
  // StringLength stops at the first 0 unit, while LengthOf reads the stored count.
  EXPECT_EQ(weltUnicodeString::StringLength(text), 2u);

  BSTR empty = weltUnicodeString::AllocateCopy(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(weltUnicodeString::LengthOf(empty), 0u);
  weltUnicodeString::FreeStorage(empty);

  // All 4 units, including the embedded 0, are copied, and a terminator follows at index 4.
  BSTR copy = weltUnicodeString::AllocateCopy(text, 4);  // holds the 0 unit
  EXPECT_EQ(weltUnicodeString::LengthOf(copy), 4u);
  EXPECT_EQ(std::u16string(copy, 4), std::u16string(text, 4));
  EXPECT_EQ(copy[4], 0);
  SysFreeString(copy);

  void* block = weltUnicodeString::AllocateStorage(2);
  BSTR fromBlock = weltUnicodeString::TextOfStorage(block);
  // AllocateStorage returns the start of the block; the text starts 4 bytes later, after the
  // count, and FreeStorage takes the text pointer.
  EXPECT_EQ(reinterpret_cast<char*>(fromBlock) - static_cast<char*>(block), 4);
  EXPECT_EQ(SysStringLen(fromBlock), 2u);
  weltUnicodeString::FreeStorage(fromBlock);
  weltUnicodeString::FreeStorage(nullptr);
}

// Counts that do not fit a block are refused before any size is computed.
TEST(UnicodeStringTest, AppendedCountsDoNotWrap) {
  // A string whose stored count claims nearly 4 Gi units (only its count is
  // read) appended to a short one: the sum does not fit a count.
  struct {
    uint32_t count = 0xFFFFFFF0u;
    char16_t text[2] = {'x', 0};
  } huge;
  weltUnicodeString hugeView;
  // The view points at text placed right after the count in the struct, so that count is read as
  // the stored one: 0xFFFFFFF0 + 20 = 0x100000004, which does not fit in 32 bits.
  hugeView.m_str = huge.text;
  weltUnicodeString s;
  s = "0123456789abcdefghij";
  BSTR before = s.m_str;
  EXPECT_THROW(s.Append(hugeView), zepOutOfMemoryException);
  EXPECT_EQ(s.m_str, before);
  // Detach keeps the string's destructor from freeing memory on the stack.
  hugeView.Detach();
}

// On a 32-bit size_t the byte size of a block must not wrap around.
TEST(UnicodeStringTest, BlockSizesDoNotWrap) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "every 32-bit count fits a block here";
  weltUnicodeString s;
  s = "abc";
  BSTR before = s.m_str;
  // Units plus terminator, times 2 bytes, do not fit a 32-bit size: 0xFFFFFFFF + 1 already wraps,
  // and (0x7FFFFFFF + 1) * 2 wraps to exactly 0, so both requests must return null.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
  try {
    s.Reserve(0xFFFFFFFFu);
    ADD_FAILURE() << "no exception";
  } catch (zepOutOfMemoryException& e) {
    EXPECT_STREQ(e.GetMessage(0), "pStorage != NULL");
  }
  EXPECT_EQ(s.m_str, before);  // kept

  // Clears earlier reports so that the one report checked below comes from this AllocateCopy,
  // which returns null instead of throwing.
  zepRuntimeTest_ClearHandledExceptions();
  EXPECT_EQ(weltUnicodeString::AllocateCopy(nullptr, 0xFFFFFFFFu), nullptr);
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("zepOutOfMemoryException"), std::string::npos);
  EXPECT_NE(reports[0].find("pStorage != NULL"), std::string::npos);
}

TEST(UnicodeStringDeathTest, NullTargetsAndSourcesAbort) {
  weltUnicodeString s;
  // Copying into a null string, copying from a null source and copying to a null out-pointer each
  // abort.
  EXPECT_DEATH(s.CopyFromAnsi("a", 1), "");  // no string held
  s = "a";
  EXPECT_DEATH(s.CopyFromAnsi(nullptr, 1), "");
  EXPECT_DEATH(s.CopyTo(nullptr), "");
}

}  // namespace
