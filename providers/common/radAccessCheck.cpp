// The spellings of a URL and the rights on them.
#include "common/radAccessCheck.h"

#include "common/radJixSerializer.h"
#include "strings/zepText.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace radAccessCheck {

namespace {

const char kNoMemory[] = "the URL of an access check";

}  // namespace

std::vector<std::u16string> Spellings(std::u16string_view url) {
  // With neither "?" nor "[", end is npos and the whole URL is the path.
  const size_t end = url.find_first_of(u"?[");
  const std::u16string_view path = url.substr(0, end);
  std::u16string plain(1, u'/');
  for (char16_t unit : path) {
    // A "/" is kept only when the last kept unit is not one; plain starts as "/", so "//users///x"
    // becomes "/users/x".
    if (unit != u'/' || plain.back() != u'/') plain.push_back(unit);
  }
  if (plain.back() != u'/') plain.push_back(u'/');
  // The query or bracket part follows the added slash unchanged, so "/users?a" becomes
  // "/users/?a".
  if (end != std::u16string_view::npos) plain.append(url.substr(end));
  std::vector<std::u16string> spellings{std::u16string(url)};
  // The given spelling is checked first, and the plain one is added only when it differs.
  if (plain != url) spellings.push_back(plain);
  return spellings;
}

std::u16string FullUrl(BSTR prefix, BSTR below) {
  std::u16string full = zepText::Units(prefix);
  while (!full.empty() && full.back() == u'/') full.pop_back();
  weltUnicodeString tail;
  radJixSerializer::UriTail(below, tail);
  return full + u"/" + zepText::Units(tail.m_str);
}

bool Holds(IRadAccessCheck* check, const char* right, const std::vector<std::u16string>& urls) {
  if (check == nullptr) return false;
  weltUnicodeString rightText;
  rightText = right;
  for (const std::u16string& url : urls) {
    for (const std::u16string& spelling : Spellings(url)) {
      weltUnicodeString text;
      text.Attach(weltUnicodeString::AllocateCopy(spelling.data(), static_cast<uint32_t>(spelling.size())));
      // A failed copy throws rather than pass a null URL to the check.
      if (text.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, kNoMemory);
      VARIANT_BOOL granted = VARIANT_FALSE;
      check->CheckAccess(rightText.m_str, text.m_str, 0, &granted);
      // The first refusal ends the search; with no URLs at all, nothing is checked and the right
      // is held.
      if (granted != VARIANT_TRUE) return false;
    }
  }
  return true;
}

}  // namespace radAccessCheck
