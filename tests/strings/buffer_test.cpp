// Growable buffers: growth policy, copying, insertion and failures that must
// keep the contents.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "strings/zepBuffer.h"
#include "zep/zepException.h"

namespace {

std::string TextOf(const zepBuffer<char>& buffer) {
  return std::string(buffer.Data(), buffer.Size());
}

TEST(Buffer, EmptyBuffer) {
  zepBuffer<unsigned char> buffer;
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Capacity(), 0u);
  buffer.Append(nullptr, 0);
  buffer.Reserve(0);
  EXPECT_EQ(buffer.Data(), nullptr);
}

TEST(Buffer, ReserveTakesExactFirstThenDoubles) {
  struct Step {
    uint32_t reserve;
    uint32_t capacity;
  };
  const Step steps[] = {{5, 5}, {6, 10}, {50, 80}, {80, 80}, {3, 80}, {81, 160}};
  zepBuffer<unsigned char> buffer;
  for (const Step& step : steps) {
    buffer.Reserve(step.reserve);
    EXPECT_EQ(buffer.Capacity(), step.capacity) << "Reserve(" << step.reserve << ")";
  }
}

TEST(Buffer, ResizeShrinksWithoutFreeing) {
  zepBuffer<char> buffer;
  buffer.Resize(4, 'x');
  EXPECT_EQ(TextOf(buffer), "xxxx");
  buffer.Resize(2);
  EXPECT_EQ(buffer.Capacity(), 4u);
  buffer.Resize(3, 'y');
  EXPECT_EQ(TextOf(buffer), "xxy");
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Capacity(), 4u);
  buffer.Free();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Capacity(), 0u);
}

TEST(Buffer, AppendAssignAndCopy) {
  zepBuffer<unsigned char> buffer;
  buffer.Append(reinterpret_cast<const unsigned char*>("abc"), 3);
  buffer.Append(reinterpret_cast<const unsigned char*>("de"), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Data()), buffer.Size()), "abcde");
  EXPECT_EQ(*buffer.At(3), 'd');

  zepBuffer<unsigned char> copy(buffer);
  zepBuffer<unsigned char> assigned;
  assigned = buffer;
  buffer.Assign(reinterpret_cast<const unsigned char*>("z"), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.Data()), copy.Size()), "abcde");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(assigned.Data()), assigned.Size()), "abcde");
  EXPECT_EQ(buffer.Size(), 1u);

  assigned = *&assigned;  // self-assignment, spelled so the compiler lets it through
  EXPECT_EQ(assigned.Size(), 5u);
  assigned.Assign(nullptr, 0);
  EXPECT_EQ(assigned.Size(), 0u);
}

// Appending a buffer's own elements must survive the storage moving.
TEST(Buffer, AppendFromOwnStorage) {
  zepBuffer<unsigned char> buffer;
  buffer.Append(reinterpret_cast<const unsigned char*>("abcd"), 4);
  ASSERT_EQ(buffer.Capacity(), 4u);
  buffer.Append(buffer.Data() + 1, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Data()), buffer.Size()), "abcdbcd");
  buffer.Assign(buffer.Data() + 2, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Data()), buffer.Size()), "cdb");
}

TEST(Buffer, InsertIntoText) {
  zepBuffer<char> text("ace");
  text.Insert(text.Data() + 1, "b", &"b"[1]);
  EXPECT_EQ(TextOf(text), std::string("abce", 5));
  const char* d = "d";
  text.Insert(text.At(3), d, d + 1);
  EXPECT_EQ(TextOf(text), std::string("abcde", 6));
  // From its own text, while the storage grows.
  text.Insert(text.Data(), text.Data() + 1, text.Data() + 4);
  EXPECT_EQ(TextOf(text), std::string("bcdabcde", 9));
  // Beyond the size, or an empty range: nothing.
  text.Insert(text.Data() + 10, "x", &"x"[1]);
  text.Insert(text.Data(), d, d);
  EXPECT_EQ(TextOf(text), std::string("bcdabcde", 9));

  char* pAt = text.InsertChar(text.Data() + 2, '-');
  EXPECT_EQ(pAt, text.Data() + 2);
  EXPECT_EQ(*pAt, '-');
  EXPECT_EQ(text.InsertChar(text.Data() + 100, '-'), nullptr);
  EXPECT_EQ(TextOf(text), std::string("bc-dabcde", 10));
}

TEST(Buffer, AppendCharBuildsText) {
  zepBuffer<char> text;
  for (char c : std::string("abc")) text.AppendChar(c);
  text.PushBack('\0');
  EXPECT_EQ(TextOf(text), std::string("abc", 4));
  EXPECT_EQ(text.Length(), 3u);
  EXPECT_EQ(text.Capacity(), 4u);
}

// A request that cannot be met throws and leaves the contents as they were;
// the sizes are checked before any arithmetic can wrap.
TEST(Buffer, OversizedRequestThrowsAndKeepsContents) {
  zepBuffer<char> text("keep");
  char c = 'x';
  // Only the size arithmetic is tested: these never reach the allocator.
  // Read at run time, so the compiler does not check the copy that the
  // size test keeps from running against the constant.
  volatile uint32_t huge = UINT32_MAX - 2;
  EXPECT_THROW(text.Append(&c, huge), zepOutOfMemoryException);
  EXPECT_EQ(TextOf(text), std::string("keep", 5));
  // Where the address space is smaller than 32-bit counts of 16-bit units.
  if (zepBuffer<char16_t>::kMaxCount < UINT32_MAX) {
    zepBuffer<char16_t> wide("keep");
    EXPECT_THROW(wide.Reserve(UINT32_MAX), zepOutOfMemoryException);
    EXPECT_EQ(std::u16string(wide.Data(), wide.Size()), std::u16string(u"keep", 5));
  }
}

}  // namespace
