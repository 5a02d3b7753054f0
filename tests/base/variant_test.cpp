// Variant: release, copy and the order used by the audit log's groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/zepVariant.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/zepBstr.h"
#include "zep/zepException.h"

namespace {

// A counted object with a second interface part at another address, so that
// identity goes through QueryInterface rather than the pointer value.
class Counted : public IUnknown {
 public:
  // Other forwards every call to its owner, so it sits at a different address but shares the
  // owner's identity and counter. InterfacesCompareByIdentity puts the owner in a and &m_other in
  // b.
  class Other : public IUnknown {
   public:
    explicit Other(Counted* pOwner) : m_pOwner(pOwner) {}
    // Other answers with the owner's IUnknown pointer, not with itself, which is why the two
    // addresses compare as one identity.
    HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
      return m_pOwner->QueryInterface(riid, ppv);
    }
    uint32_t AddRef() override { return m_pOwner->AddRef(); }
    uint32_t Release() override { return m_pOwner->Release(); }

   private:
    Counted* m_pOwner;
  };

  // Only the IUnknown id is answered; any other id gets E_NOINTERFACE and *ppv is left as it was.
  // A successful query adds a reference that the caller must give back.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltUuidOf<IUnknown>()) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  // The counter only moves and nothing is freed at zero, because the test objects live on the
  // stack and the tests read m_nCount directly.
  uint32_t AddRef() override { return ++m_nCount; }
  uint32_t Release() override { return --m_nCount; }

  // Starts at 1 for the stack owner, which is why the tests expect 1 once every variant holding
  // the object has been cleared.
  uint32_t m_nCount = 1;
  Other m_other{this};
};

// The length comes from the u16string's size, so a zero unit inside the text is kept rather than
// ending the string.
BSTR NewBstr(const std::u16string& units) {
  return SysAllocStringLen(units.data(), static_cast<uint32_t>(units.size()));
}

// A null text gives a kBstr variant with a null string rather than an empty one; CompareStrings
// and CopyStrings treat the two differently.
zepVariant StringVariant(const char16_t* text) {
  zepVariant v;
  v.m_nType = zepVariant::kBstr;
  v.m_value.bstrVal = text != nullptr ? NewBstr(text) : nullptr;
  return v;
}

zepVariant Int32Variant(int32_t value) {
  zepVariant v;
  v.m_nType = zepVariant::kInt32;
  v.m_value.lVal = value;
  return v;
}

// A variant holding an array of count elements of the base type, copied
// from elements.
zepVariant ArrayVariant(uint32_t base, const void* elements, int32_t count, size_t size) {
  zepVariant v;
  v.m_nType = zepVariant::kArray | base;
  // For a count of 0 nothing is allocated and pData stays null, which CopyArrays expects Copy to
  // preserve. Elements are copied bytewise, so for string or interface arrays the variant ends up
  // holding the caller's pointers without any new allocation or reference.
  v.m_value.array.pData = count != 0 ? std::malloc(count * size) : nullptr;
  if (count != 0) std::memcpy(v.m_value.array.pData, elements, count * size);
  v.m_value.array.nCount = count;
  return v;
}

// Only the sign of Compare's result is checked, never its size, so results are folded to -1, 0 or
// 1 before the table is consulted.
int Sign(int n) { return n < 0 ? -1 : (n > 0 ? 1 : 0); }

// Variants of different types order by their type word before any value: kEmpty sorts before kBstr
// and kBstr before kInt32, even for the string "z" against -5. The case flag plays no part here.
TEST(Variant, TypesSortByTypeWord) {
  zepVariant empty, otherEmpty;
  zepVariant text = StringVariant(u"z");
  zepVariant number = Int32Variant(-5);
  EXPECT_EQ(zepVariant::Compare(empty, otherEmpty, true), 0);
  EXPECT_LT(zepVariant::Compare(empty, text, true), 0);
  EXPECT_LT(zepVariant::Compare(text, number, true), 0);
  EXPECT_GT(zepVariant::Compare(number, empty, false), 0);
}

TEST(Variant, CompareStrings) {
  struct Row {
    const char16_t* a;  // null for a null string
    const char16_t* b;
    bool caseSensitive;
    int expected;
  };
  // The rows fix the string order. A null string sorts before an empty one and a prefix before the
  // longer string. With folding on, only A to Z fold, so É and é stay distinct.
  const Row rows[] = {
      {u"Audit.Group", u"aUDIT.gROUP", false, 0},
      {u"ABC", u"abc", true, -1},
      {u"abc", u"ABC", true, 1},
      {nullptr, u"", true, -1},
      {nullptr, nullptr, false, 0},
      {u"ab", u"abc", false, -1},
      {u"b", u"A", false, 1},
      // Only ASCII letters fold; "[" lies between "Z" and "a".
      {u"[", u"a", false, -1},
      {u"[", u"A", true, 1},
      {u"\x00C9", u"\x00E9", false, -1},
  };
  for (const Row& row : rows) {
    zepVariant a = StringVariant(row.a);
    zepVariant b = StringVariant(row.b);
    EXPECT_EQ(Sign(zepVariant::Compare(a, b, row.caseSensitive)), row.expected)
        << (row.a ? std::string("a") : "null") << " case " << row.caseSensitive;
  }
}

TEST(Variant, CompareScalars) {
  struct Row {
    uint32_t type;
    int64_t a;
    int64_t b;
    int expected;
  };
  // The kInt16 row puts 300 after -300 and the kUInt8 row puts 0xFF after 1. The kChar row expects
  // -128 to sort before 'a'.
  const Row rows[] = {
      {zepVariant::kInt8, -1, 1, -1},
      {zepVariant::kInt16, 300, -300, 1},
      {zepVariant::kInt32, -7, -7, 0},
      {zepVariant::kInt64, -1, 1, -1},
      {zepVariant::kChar, -128, 'a', -1},
      {zepVariant::kUInt8, 0xFF, 1, 1},
      {0x70, 1, 2, 0},  // copied like numbers, but not ordered
  };
  for (const Row& row : rows) {
    zepVariant a, b;
    a.m_nType = b.m_nType = row.type;
    // Only the union member that matches the type is written. kInt64 and the unordered type fall
    // through to the 64-bit member.
    switch (row.type) {
      case zepVariant::kInt8:
        a.m_value.cVal = static_cast<int8_t>(row.a);
        b.m_value.cVal = static_cast<int8_t>(row.b);
        break;
      case zepVariant::kInt16:
        a.m_value.iVal = static_cast<int16_t>(row.a);
        b.m_value.iVal = static_cast<int16_t>(row.b);
        break;
      case zepVariant::kInt32:
        a.m_value.lVal = static_cast<int32_t>(row.a);
        b.m_value.lVal = static_cast<int32_t>(row.b);
        break;
      case zepVariant::kChar:
        a.m_value.chVal = static_cast<char>(row.a);
        b.m_value.chVal = static_cast<char>(row.b);
        break;
      case zepVariant::kUInt8:
        a.m_value.bVal = static_cast<uint8_t>(row.a);
        b.m_value.bVal = static_cast<uint8_t>(row.b);
        break;
      default:
        a.m_value.llVal = row.a;
        b.m_value.llVal = row.b;
    }
    EXPECT_EQ(Sign(zepVariant::Compare(a, b, true)), row.expected) << "type " << row.type;
  }
}

TEST(Variant, CompareArrays) {
  const int16_t small[] = {1, 2};
  const int16_t longer[] = {1, 2, 0};
  const int16_t other[] = {1, 0x0100};
  // Element size 2 matches int16_t. a against b differ only in length: the two arrays agree on
  // their first two elements, and b has a third.
  zepVariant a = ArrayVariant(zepVariant::kInt16, small, 2, 2);
  zepVariant b = ArrayVariant(zepVariant::kInt16, longer, 3, 2);
  zepVariant c = ArrayVariant(zepVariant::kInt16, other, 2, 2);
  EXPECT_LT(zepVariant::Compare(a, b, true), 0);  // the shorter first
  // Stored bytes decide, not values: 2 is stored 02 00, 0x100 as 00 01.
  EXPECT_GT(zepVariant::Compare(a, c, true), 0);

  // With case folding on, char arrays compare as ASCII-folded text, so "ABC" equals "abc". With it
  // off, 'A' (0x41) sorts before 'a' (0x61).
  zepVariant upper = ArrayVariant(zepVariant::kChar, "ABC", 3, 1);
  zepVariant lower = ArrayVariant(zepVariant::kChar, "abc", 3, 1);
  EXPECT_EQ(zepVariant::Compare(upper, lower, false), 0);
  EXPECT_LT(zepVariant::Compare(upper, lower, true), 0);

  // Arrays of strings are not ordered.
  BSTR texts[] = {NewBstr(u"a"), NewBstr(u"b")};
  BSTR others[] = {NewBstr(u"c")};
  // The bytewise copy makes x and y hold the only pointers to these strings. Compare reports 0
  // even though the contents differ.
  zepVariant x = ArrayVariant(zepVariant::kBstr, texts, 2, sizeof(BSTR));
  zepVariant y = ArrayVariant(zepVariant::kBstr, others, 1, sizeof(BSTR));
  EXPECT_EQ(zepVariant::Compare(x, y, true), 0);
}

// By-reference variants compare the cells they point to, here 1 against 2. A null reference sorts
// before a non-null one.
TEST(Variant, CompareByReference) {
  int32_t one = 1, two = 2;
  zepVariant a, b, none;
  a.m_nType = b.m_nType = none.m_nType = zepVariant::kByRef | zepVariant::kInt32;
  a.m_value.pRef = &one;
  b.m_value.pRef = &two;
  none.m_value.pRef = nullptr;
  EXPECT_LT(zepVariant::Compare(a, b, true), 0);
  EXPECT_LT(zepVariant::Compare(none, a, true), 0);
  // Borrowed cells: not ours to release.
  a.m_nType = b.m_nType = none.m_nType = zepVariant::kEmpty;
}

TEST(Variant, InterfacesCompareByIdentity) {
  Counted object, another;
  zepVariant a, b, c;
  a.m_nType = b.m_nType = c.m_nType = zepVariant::kUnknown;
  a.m_value.punkVal = &object;
  b.m_value.punkVal = &object.m_other;
  c.m_value.punkVal = &another;
  // Each variant gives back one reference when cleared. So object takes two extra references, for
  // a and b, and another takes one, on top of their starting count of 1.
  object.AddRef();
  object.AddRef();
  another.AddRef();
  // Equality comes from querying both sides for IUnknown, not from the raw pointers, which differ
  // between a and b.
  EXPECT_EQ(zepVariant::Compare(a, b, true), 0);
  EXPECT_NE(zepVariant::Compare(a, c, true), 0);
  // The order between two different identities is not fixed by the test, but it must be
  // antisymmetric.
  EXPECT_EQ(Sign(zepVariant::Compare(a, c, true)), -Sign(zepVariant::Compare(c, a, true)));
  // The identities' references are given back.
  EXPECT_EQ(object.m_nCount, 3u);
  // Clear releases one reference per variant: object goes from 3 to 1 and another from 2 to 1.
  a.Clear();
  b.Clear();
  c.Clear();
  EXPECT_EQ(object.m_nCount, 1u);
  EXPECT_EQ(another.m_nCount, 1u);
}

TEST(Variant, CopyStrings) {
  zepVariant emptyText = StringVariant(u"");
  zepVariant nullText = StringVariant(nullptr);
  zepVariant text = StringVariant(u"key");
  zepVariant copyOfEmpty(emptyText), copyOfNull(nullText), copyOfText(text);
  // Copying an empty string allocates a new zero-length string distinct from the source. A null
  // string copies as null and keeps its kBstr type.
  ASSERT_NE(copyOfEmpty.m_value.bstrVal, nullptr);
  EXPECT_NE(copyOfEmpty.m_value.bstrVal, emptyText.m_value.bstrVal);
  EXPECT_EQ(SysStringLen(copyOfEmpty.m_value.bstrVal), 0u);
  EXPECT_EQ(copyOfNull.m_nType, zepVariant::kBstr);
  EXPECT_EQ(copyOfNull.m_value.bstrVal, nullptr);
  EXPECT_NE(copyOfText.m_value.bstrVal, text.m_value.bstrVal);
  EXPECT_EQ(std::u16string(copyOfText.m_value.bstrVal), u"key");
}

TEST(Variant, CopyArrays) {
  zepVariant empty = ArrayVariant(zepVariant::kInt32, nullptr, 0, 4);
  zepVariant emptyCopy;
  // Copying an empty array keeps the array type and leaves pData null and the count 0.
  zepVariant::Copy(emptyCopy, empty);
  EXPECT_EQ(emptyCopy.m_nType, zepVariant::kArray | zepVariant::kInt32);
  EXPECT_EQ(emptyCopy.m_value.array.pData, nullptr);
  EXPECT_EQ(emptyCopy.m_value.array.nCount, 0);

  Counted objects[3];
  IUnknown* pointers[3] = {&objects[0], &objects[1], &objects[2]};
  // These references belong to source, which gives them back when it is destroyed at the end of
  // the block.
  for (Counted& object : objects) object.AddRef();  // the source's references
  {
    zepVariant source = ArrayVariant(zepVariant::kUnknown, pointers, 3, sizeof(IUnknown*));
    // The copy gets its own element block and adds one reference per element, so each count
    // reaches 3. Leaving the block releases both variants' references and returns every count to
    // 1.
    zepVariant copy(source);
    EXPECT_NE(copy.m_value.array.pData, source.m_value.array.pData);
    EXPECT_EQ(copy.m_value.array.nCount, 3);
    for (Counted& object : objects) EXPECT_EQ(object.m_nCount, 3u);
  }
  for (Counted& object : objects) EXPECT_EQ(object.m_nCount, 1u);

  const int64_t values[] = {1, -2};
  zepVariant numbers = ArrayVariant(zepVariant::kInt64, values, 2, 8);
  zepVariant numbersCopy;
  // DeepCopy of a plain number array reproduces the bytes exactly, and the copy compares equal to
  // its source.
  zepVariant::DeepCopy(numbersCopy, numbers);
  EXPECT_EQ(std::memcmp(numbersCopy.m_value.array.pData, values, sizeof values), 0);
  EXPECT_EQ(zepVariant::Compare(numbers, numbersCopy, true), 0);
}

TEST(Variant, DeepCopyOfUnsupportedTypeThrowsAndLeavesTarget) {
  // The same base type is tried under both flags. Each attempt must throw a zepRangeException with
  // E_INVALIDARG.
  for (uint32_t flag : {zepVariant::kArray, zepVariant::kByRef}) {
    int32_t cell = 0;
    zepVariant source;
    source.m_nType = flag | 3;
    if (flag == zepVariant::kArray) {
      source.m_value.array.pData = &cell;
      source.m_value.array.nCount = 1;
    } else {
      source.m_value.pRef = &cell;
    }
    // The target holds an int32 of 42 beforehand, so the test can see that a failed DeepCopy
    // changes neither its type nor its value.
    zepVariant target = Int32Variant(42);
    try {
      zepVariant::DeepCopy(target, source);
      ADD_FAILURE() << "no exception";
    } catch (const zepRangeException& e) {
      EXPECT_STREQ(e.GetMessage(0), "invalid or unsupported variant type encountered");
      EXPECT_EQ(zepReportedResult(e), E_INVALIDARG);
    }
    EXPECT_EQ(target.m_nType, zepVariant::kInt32);
    EXPECT_EQ(target.m_value.lVal, 42);
    source.m_nType = zepVariant::kEmpty;  // borrowed storage
  }
}

// Where an element count times its size exceeds the address space, the copy
// fails as an allocation failure without touching the target's type.
TEST(Variant, DeepCopyOfOversizedArrayFailsAsOutOfMemory) {
  // On a 32-bit size_t, INT32_MAX elements of 8 bytes need about 2^34 bytes, which cannot be
  // expressed. A 64-bit size_t holds that product, so the case cannot arise there.
  if (sizeof(size_t) > 4) GTEST_SKIP() << "needs a 32-bit address space";
  int64_t cell = 0;
  zepVariant source;
  source.m_nType = zepVariant::kArray | zepVariant::kInt64;
  source.m_value.array.pData = &cell;
  // The count claims INT32_MAX elements while pData points at a single cell.
  source.m_value.array.nCount = INT32_MAX;
  zepVariant target;
  try {
    zepVariant::DeepCopy(target, source);
    ADD_FAILURE() << "no exception";
  } catch (const zepRunTimeException& e) {
    EXPECT_STREQ(e.GetMessage(0), "invalid variant encountered");
    EXPECT_EQ(zepReportedResult(e), E_OUTOFMEMORY);
  }
  EXPECT_EQ(target.m_nType, zepVariant::kEmpty);
  source.m_nType = zepVariant::kEmpty;
}

TEST(Variant, ClearReleasesEverything) {
  // The null middle element puts a null string inside the array that Clear must handle.
  BSTR texts[] = {NewBstr(u"a"), nullptr, NewBstr(u"c")};
  zepVariant array = ArrayVariant(zepVariant::kBstr, texts, 3, sizeof(BSTR));
  array.Clear();
  EXPECT_EQ(array.m_nType, zepVariant::kEmpty);
  EXPECT_EQ(array.m_value.array.pData, nullptr);
  EXPECT_EQ(array.m_value.array.nCount, 0);

  Counted object;
  object.AddRef();
  zepVariant byRef;
  byRef.m_nType = zepVariant::kByRef | zepVariant::kUnknown;
  // Clear releases the interface stored in the cell, taking the count from 2 back to 1, and sets
  // pRef to null. The cell comes from malloc, and the test never frees it itself.
  byRef.m_value.pRef = std::malloc(sizeof(IUnknown*));
  *static_cast<IUnknown**>(byRef.m_value.pRef) = &object;
  byRef.Clear();
  EXPECT_EQ(object.m_nCount, 1u);
  EXPECT_EQ(byRef.m_value.pRef, nullptr);

  zepVariant text = StringVariant(u"x");
  text.Clear();
  EXPECT_EQ(text.m_value.bstrVal, nullptr);
  EXPECT_EQ(text.m_nType, zepVariant::kEmpty);
}

TEST(Variant, AssignmentReplacesContent) {
  zepVariant a = StringVariant(u"first");
  zepVariant b = StringVariant(u"second");
  // Assignment copies the string into a new allocation rather than sharing b's pointer.
  a = b;
  EXPECT_EQ(zepVariant::Compare(a, b, true), 0);
  EXPECT_NE(a.m_value.bstrVal, b.m_value.bstrVal);
  a = *&a;  // self-assignment, spelled so the compiler lets it through
  EXPECT_EQ(std::u16string(a.m_value.bstrVal), u"second");
  // Assigning a variant of another type replaces the string with the int32.
  a = Int32Variant(3);
  EXPECT_EQ(a.m_nType, zepVariant::kInt32);
}

}  // namespace
