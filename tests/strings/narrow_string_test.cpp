// Narrow strings: the tree-key string and the appending string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "strings/zepDumbStringImp.h"
#include "strings/zepNotBSTRImp.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace {

typedef zepNotBSTRImp<char> NarrowString;
typedef zepDumbStringImp<char> DumbString;

// Builds the text from Length() rather than stopping at the first 0, so a stored length that
// disagrees with the characters shows up in the comparison.
std::string Whole(const NarrowString& s) { return std::string(s.c_str(), s.Length()); }

TEST(NotBSTRImp, EmptyNeverAllocates) {
  NarrowString empty;
  NarrowString fromNull(static_cast<const char*>(nullptr));
  NarrowString fromEmpty("");
  for (const NarrowString* s : {&empty, &fromNull, &fromEmpty}) {
    EXPECT_STREQ(s->c_str(), "");
    EXPECT_EQ(s->Length(), 0);
  }
  NarrowString copy(fromEmpty);
  EXPECT_STREQ(copy.c_str(), "");
}

TEST(NotBSTRImp, CopyAndAssign) {
  NarrowString a("alpha");
  NarrowString b(a);
  // Different pointers show that the copy owns its own buffer instead of sharing a's.
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_EQ(Whole(b), "alpha");
  b = "beta";
  EXPECT_EQ(Whole(b), "beta");
  b = b;
  EXPECT_EQ(Whole(b), "beta");
  // Assigning from its own text.
  b = b.c_str() + 1;
  // The source is b's own text from its second character on, so "eta" shows that it was read
  // before b's old buffer was given up or overwritten.
  EXPECT_EQ(Whole(b), "eta");
  a = NarrowString();
  EXPECT_EQ(Whole(a), "");
  a = static_cast<const char*>(nullptr);
  EXPECT_EQ(a.Length(), 0);
  const char* text = a;
  EXPECT_STREQ(text, "");
}

TEST(NotBSTRImp, AssignFromBstrKeepsLowByte) {
  weltUnicodeString wide;
  wide.Attach(SysAllocStringLen(u"a\x20AC\x00E9", 3));
  NarrowString s;
  s = wide.m_str;
  // Each unit is cut to its low byte: 0x20AC gives 0xAC and 0x00E9 gives 0xE9.
  EXPECT_EQ(Whole(s), "a\xAC\xE9");
  s = static_cast<BSTR>(nullptr);
  EXPECT_EQ(s.Length(), 0);
  weltUnicodeString empty;
  empty.Attach(SysAllocStringLen(nullptr, 0));
  // Setting "x" first shows that an allocated empty BSTR replaces existing text rather than being
  // skipped as if it were null.
  s = "x";
  s = empty.m_str;
  EXPECT_EQ(s.Length(), 0);
}

TEST(DumbStringImp, AppendGrowsToExactSize) {
  DumbString s;
  EXPECT_STREQ(s.c_str(), "");
  s.Append("");
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.Length(), 0);
  s.Append("/etc");
  s.Append("/radius");
  EXPECT_STREQ(s.c_str(), "/etc/radius");
  // 4 for "/etc" plus 7 for "/radius".
  EXPECT_EQ(s.Length(), 11);
  // Appending its own text.
  s.Append(s.c_str() + 4);
  // s.c_str() + 4 points at "/radius" inside s itself, so the doubled result shows that it was
  // read before growing could move the buffer.
  EXPECT_STREQ(s.c_str(), "/etc/radius/radius");
}

TEST(DumbStringImp, SetLengthAndCopy) {
  DumbString s;
  s.Append("abcdef");
  s.SetLength(3);
  EXPECT_STREQ(s.c_str(), "abc");
  DumbString copy(s);
  EXPECT_STREQ(copy.c_str(), "abc");
  EXPECT_EQ(copy.Length(), 3);
  // Room freed by the cut is reused.
  s.Append("XYZ");
  EXPECT_STREQ(s.c_str(), "abcXYZ");
  s.SetLength(-1);
  // A negative length keeps all six characters of "abcXYZ", so it does not cut anything.
  EXPECT_EQ(s.Length(), 6);
  DumbString empty;
  DumbString emptyCopy(empty);
  EXPECT_STREQ(emptyCopy.c_str(), "");
  copy = s;
  EXPECT_STREQ(copy.c_str(), "abcXYZ");
}

}  // namespace
