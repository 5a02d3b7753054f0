// The URLs on which a provider checks the caller's rights itself: the URL
// it was handed, as it reads it.
#include <gtest/gtest.h>

#include <string>

#include "common/radAccessCheck.h"
#include "welt/weltUnicodeString.h"

namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The full URL is the prefix and the part below it as the provider reads
// that part: a leading run of "?" and "/" is not read, so "/sessions?/delete"
// is checked as the deletion it is.
TEST(RadAccessCheckTest, TheFullUrlIsWhatTheProviderRead) {
  struct Row {
    const char16_t* prefix;
    const char16_t* below;
    const char* full;
  } rows[] = {
      {u"/sessions/", u"delete", "/sessions/delete"},
      {u"/sessions/", u"?/delete", "/sessions/delete"},
      {u"/sessions/", u"/?/?delete", "/sessions/delete"},
      {u"/sessions", u"//delete", "/sessions/delete"},
      {u"/sessions/", u"delete?x", "/sessions/delete?x"},
      {u"/importExport/", u"?export_uri=/a", "/importExport/export_uri=/a"},
      {u"/sessions/", u"", "/sessions/"},
      // Only separators: the provider reads them all, as they are.
      {u"/sessions/", u"?/", "/sessions/?/"},
  };
  for (const Row& row : rows) {
    weltUnicodeString prefix;
    prefix = row.prefix;
    weltUnicodeString below;
    below = row.below;
    EXPECT_EQ(row.full, Narrow(radAccessCheck::FullUrl(prefix.m_str, below.m_str))) << Narrow(row.below);
  }
}

}  // namespace
