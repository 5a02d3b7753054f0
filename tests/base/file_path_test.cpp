// CPathString: joining path parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CPathString.h"

namespace {

// Every part gets a leading "/" unless the path already ends in "/". A backslash does not count, a
// part's own leading "/" is kept, and an empty part still adds the separator. With no parts the
// path stays empty.
TEST(PathStringTest, JoinsPartsWithOneSeparator) {
  struct Row {
    std::vector<const char*> parts;
    const char* path;
  };
  const Row rows[] = {
      {{}, ""},
      {{"part"}, "/part"},
      {{"base", "file.txt"}, "/base/file.txt"},
      {{"base/", "file"}, "/base/file"},
      {{"base\\", "file"}, "/base\\file"},
      {{"base", "/file"}, "/base//file"},
      {{"/"}, "//"},
      {{"/", "x"}, "//x"},
      {{"base", "*.*"}, "/base/*.*"},
      {{"a", ""}, "/a/"},
  };
  for (const Row& row : rows) {
    CPathString path;
    for (const char* part : row.parts) path.Append(part);
    EXPECT_STREQ(row.path, path.c_str());
  }
}

TEST(PathStringTest, AppendReturnsThePathForChaining) {
  CPathString path;
  // Append returns the path itself, so calls can be chained.
  path.Append("usr").Append("lib");
  EXPECT_STREQ("/usr/lib", path.c_str());
}

}  // namespace
