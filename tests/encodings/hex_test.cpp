// Hexadecimal text to bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "encodings/zepHex.h"
#include "strings/zepBuffer.h"
#include "zep/zepException.h"

namespace {

TEST(Hex, ToBytesTable) {
  struct Row {
    const char* input;
    std::string expected;
  };
  const Row rows[] = {
      {"0a FF", std::string("\x0A\xFF", 2)},
      {"\t0123\r\n4567 89aB cDeF", std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8)},
      // An odd digit count drops the last digit.
      {"abc", std::string("\xAB", 1)},
      // A bad character ends the decoding, the pending digit is dropped.
      {"12x4", std::string("\x12", 1)},
      {"1x", std::string()},
      // Only the four listed white-space characters are skipped.
      {"12\v34", std::string("\x12", 1)},
      {"", std::string()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    unsigned char out[16];
    std::memset(out, 0xEE, sizeof out);
    unsigned n =
        zepHex::ToBytes(out, sizeof out, row.input, static_cast<unsigned>(std::strlen(row.input)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), row.expected);
    EXPECT_EQ(out[n], 0xEE);
  }
}

TEST(Hex, TooSmallOutputThrowsBeforeWriting) {
  unsigned char out[3] = {1, 2, 3};
  try {
    zepHex::ToBytes(out, 3, "00112233", 8);
    FAIL() << "no exception";
  } catch (const zepRangeException& e) {
    EXPECT_STREQ(e.GetMessage(0),
                 "output buffer for hex to bytes conversion must be half the size of the input");
  }
  EXPECT_EQ(out[0], 1);
}

TEST(Hex, AssignHexResizesToBytesWritten) {
  zepBuffer<unsigned char> buffer;
  EXPECT_EQ(buffer.AssignHex("de ad be ef", 11), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Data()), buffer.Size()), "\xDE\xAD\xBE\xEF");
  EXPECT_EQ(buffer.AssignHex("0g", 2), 0u);
  EXPECT_EQ(buffer.Size(), 0u);
}

}  // namespace
