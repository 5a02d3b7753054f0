// The answer buffer: block sizes as the text grows, linear growth for large
// writes, and exact text back (NULs included) after any mix of writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "content/radKym_ostringstream.h"

namespace {

// Reads the block bounds that the stream otherwise keeps to itself.
class ProbeBuf : public radKym_stringbuf<char> {
 public:
  explicit ProbeBuf(std::ios_base::openmode mode = std::ios_base::out) : radKym_stringbuf<char>(mode) {}
  // The characters the block holds for output.
  std::ptrdiff_t Capacity() const { return epptr() - pbase(); }
  std::ptrdiff_t Room() const { return epptr() - pptr(); }
  const char* Block() const { return pbase(); }
};

std::string Pattern(size_t n) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>((i * 31 + i / 251) % 256);
  return text;
}

TEST(StringStream, NothingWrittenGivesEmptyText) {
  radKym_ostringstream<char> out(std::ios_base::out);
  EXPECT_EQ(out.str(), "");
  ProbeBuf buf;
  EXPECT_EQ(buf.Capacity(), 0);
}

// One row: the writes in order (a negative size writes that many characters
// one at a time with put), then the block's output capacity and free room.
TEST(StringStream, BlockSizesAsTheTextGrows) {
  struct Row {
    const char* what;
    std::vector<long> writes;
    std::ptrdiff_t capacity;
    std::ptrdiff_t room;
  } rows[] = {
      {"512 single characters fill the first block", {-512}, 512, 0},
      {"the 513th character doubles it", {-513}, 1024, 511},
      {"a first write of 128 goes through the first block", {128}, 512, 384},
      {"a first write of 129 is an exact fit plus 128", {129}, 256, 127},
      {"a first write of 1000 is an exact fit plus 128", {1000}, 1127, 127},
      {"100 free, 228 more: stored through doubling", {100, 312, 228}, 1024, 384},
      {"100 free, 229 more: one reallocation, at least double", {100, 312, 229}, 1023, 382},
      {"a second large write at least doubles", {1000, 1000}, 2253, 253},
      {"a large write far beyond double is an exact fit", {1000, 5000}, 6127, 127},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ProbeBuf buf;
    std::ostream out(&buf);
    std::string expected;
    for (long n : row.writes) {
      const std::string piece = Pattern(static_cast<size_t>(n < 0 ? -n : n));
      if (n < 0) {
        for (char c : piece) out.put(c);
      } else {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      }
      expected += piece;
    }
    EXPECT_TRUE(out.good());
    EXPECT_EQ(buf.Capacity(), row.capacity);
    EXPECT_EQ(buf.Room(), row.room);
    EXPECT_EQ(buf.str(), expected);
  }
}

// Writing N characters in pieces of any size reallocates O(log N) times, so
// the copying stays linear.
TEST(StringStream, ReallocationsGrowLogarithmically) {
  const size_t total = 4u << 20;
  for (size_t piece : {size_t{1}, size_t{100}, size_t{129}, size_t{1000}, size_t{65536}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    ProbeBuf buf;
    std::ostream out(&buf);
    const std::string chunk = Pattern(piece);
    int reallocations = 0;
    const char* block = nullptr;
    for (size_t written = 0; written < total; written += piece) {
      out.write(chunk.data(), static_cast<std::streamsize>(piece));
      if (buf.Block() != block) {
        ++reallocations;
        block = buf.Block();
      }
    }
    EXPECT_LE(reallocations, 24);
    EXPECT_EQ(buf.str().size(), (total + piece - 1) / piece * piece);
  }
}

TEST(StringStream, TextComesBackExactlyWhateverThePieces) {
  const std::string text = Pattern(300000);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{128}, size_t{129}, size_t{300}, size_t{4096}, size_t{70000}}) {
    SCOPED_TRACE(piece);
    radKym_ostringstream<char> out(std::ios_base::out);
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t n = text.size() - at < piece ? text.size() - at : piece;
      out.write(text.data() + at, static_cast<std::streamsize>(n));
    }
    EXPECT_EQ(out.str(), text);
  }
}

TEST(StringStream, StreamOperatorsAndNulCharacters) {
  radKym_ostringstream<char> out(std::ios_base::out);
  out << "<?xml version = \"1.0\"?>" << "<item id=\"" << 42 << "\"/>\r\n";
  out << std::string("a\0b", 3) << '\0' << 'z';
  static const char kExpected[] = "<?xml version = \"1.0\"?><item id=\"42\"/>\r\na\0b\0z";
  EXPECT_EQ(out.str(), std::string(kExpected, sizeof kExpected - 1));
}

TEST(StringStream, StrMayBeCalledAgainAndSeesLaterText) {
  radKym_ostringstream<char> out(std::ios_base::out);
  out << "first";
  EXPECT_EQ(out.str(), "first");
  EXPECT_EQ(out.str(), "first");
  out << ", second";
  EXPECT_EQ(out.str(), "first, second");
}

// tellp answers the text length; overwriting after a seek back keeps the
// text that stood beyond the put position.
TEST(StringStream, SeekingBackOverwritesInPlace) {
  radKym_ostringstream<char> out(std::ios_base::out);
  EXPECT_EQ(out.tellp(), std::streampos(0));
  out << "hello world";
  EXPECT_EQ(out.tellp(), std::streampos(11));
  out.seekp(0);
  out << 'J';
  EXPECT_EQ(out.str(), "Jello world");
  out.seekp(0, std::ios_base::end);
  out << '!';
  EXPECT_EQ(out.str(), "Jello world!");
  out.seekp(-100, std::ios_base::cur);
  EXPECT_TRUE(out.fail());
}

TEST(StringStream, BufferWithoutOutputModeWritesNothing) {
  radKym_stringbuf<char> buf(std::ios_base::in);
  std::ostream out(&buf);
  out << "text";
  EXPECT_TRUE(out.bad());
  out.clear();
  out << std::string(1000, 'x');
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buf.str(), "");
}

}  // namespace
