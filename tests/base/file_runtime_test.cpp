// The runtime services that the file helpers and their users rely on:
// directory creation, directory search handles, MD5 and the clock.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "zep/zepRuntime.h"
#include "testSupport/scratchFolder.h"

namespace {

// Writes two lowercase hex digits per byte; for example, bytes 0x0a and 0xff give "0aff".
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// Rows cover empty input, a short string, raw bytes including a zero, and an 80-byte input longer
// than one 64-byte block. The third string is built with an explicit length of 4 so its NUL byte
// is kept.
TEST(RuntimeMd5Test, DigestsMatchTheStandardVectors) {
  struct Row {
    std::string data;
    const char* digest;
  };
  const Row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("\x00\x01\x02\x03", 4), "37b59afd592725f9305e484a5d7f5168"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Row& row : rows) {
    uint8_t digest[16];
    md5_calc(digest, row.data.data(), static_cast<uint32_t>(row.data.size()));
    EXPECT_EQ(row.digest, Hex(digest, sizeof digest));
  }
}

TEST(RuntimeDirectoryTest, MakeDirCreatesOnceWithTheMode) {
  const testSupport::ScratchFolder scratch("radkym-mkdir");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string path = scratch.Path() + "/ROOT";
  // The first MakeDir must create a directory whose permission bits are exactly 0700.
  EXPECT_EQ(0, weltDirectory::MakeDir(path.c_str(), 0700));
  struct stat status;
  ASSERT_EQ(0, stat(path.c_str(), &status));
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(0700u, status.st_mode & 0777);
  // errno is cleared first, so only the second MakeDir can leave EEXIST there.
  errno = 0;
  EXPECT_NE(0, weltDirectory::MakeDir(path.c_str(), 0700));
  EXPECT_EQ(EEXIST, errno);
}

TEST(RuntimeDirectoryTest, UnknownHandlesAreRefused) {
  weltFindResultStruct entry;
  // Both -1 and a handle never issued must be refused by FindNext and FindClose.
  EXPECT_NE(0, weltDirectory::FindNext(-1, &entry));
  EXPECT_NE(0, weltDirectory::FindNext(123456, &entry));
  EXPECT_NE(0, weltDirectory::FindClose(123456));
}

TEST(RuntimeClockTest, NeverGoesBack) {
  uint64_t last = zepMonotonicClock::GetClockMs();
  // 1000 back-to-back readings must never decrease. Equal readings are allowed.
  for (int i = 0; i < 1000; ++i) {
    uint64_t now = zepMonotonicClock::GetClockMs();
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
