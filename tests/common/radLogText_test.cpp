/*
 * Checks that radProviderUtility::LogText writes control bytes such as CR, LF, tab, NUL, bell and
 * DEL, and the backslash, as visible escapes, so input can never start a new log line, while the
 * UTF-8 é passes unchanged.
 */
#include "common/radLogText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogText, ControlCharactersCannotBreakTheLine) {
  struct Row {
    std::string in;
    std::string out;
  } rows[] = {
      {"", ""},
      {"/users/alice", "/users/alice"},
      {"a\r\nFAKE line", "a\\r\\nFAKE line"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"bell\a del\x7f", "bell\\x07 del\\x7f"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},
      {"n\xc3\xa9", "n\xc3\xa9"},
  };
  for (const Row& row : rows) {
    std::string got = radProviderUtility::LogText(row.in);
    EXPECT_EQ(got, row.out) << "input: " << row.in;
    EXPECT_EQ(got.find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace
