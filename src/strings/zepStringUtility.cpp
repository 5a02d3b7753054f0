// 16-bit string and C string routines.
#include "strings/zepStringUtility.h"

#include <cstring>

#include "zep/zepBstr.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

// A new string of count units copied from src; raises on failure, so that a
// copy that could not be made never passes for a missing source.
BSTR NewString(const OLECHAR* src, uint32_t count) {
  BSTR bstrResult = SysAllocStringLen(nullptr, count);
  if (bstrResult == nullptr) ZEP_THROW(zepOutOfMemoryException, "bstrResult != NULL");
  if (count != 0) std::memcpy(bstrResult, src, count * sizeof(OLECHAR));
  bstrResult[count] = 0;
  return bstrResult;
}

// The copy of a whole string: null stays null, an empty string is a new
// empty string.
BSTR CopyOf(BSTR src) {
  if (src == nullptr) return nullptr;
  return NewString(src, SysStringLen(src));
}

}  // namespace

void zepStringUtility::GetUriTail(BSTR src, BSTR* pTarget) {
  ZEP_ASSERT(pTarget != NULL);
  static const OLECHAR kSeparators[] = u"?/";
  const uint32_t length = SysStringLen(src);
  for (uint32_t i = 0; i < length; ++i) {
    if (src[i] == kSeparators[0] || src[i] == kSeparators[1]) {
      *pTarget = NewString(src + i, length - i);
      return;
    }
  }
  *pTarget = CopyOf(src);
}

void zepStringUtility::RemoveTrailingSlashes(BSTR src, BSTR* pTarget) {
  ZEP_ASSERT(pTarget != NULL);
  const uint32_t length = SysStringLen(src);
  uint32_t kept = length;
  while (kept > 0 && src[kept - 1] == u'/') --kept;
  *pTarget = kept == length ? CopyOf(src) : NewString(src, kept);
}

int zepStringUtility::CompareBstr(const OLECHAR* x, const OLECHAR* y) {
  if (y == nullptr) return x != nullptr ? 1 : 0;
  if (x == nullptr) return -1;
  for (;; ++x, ++y) {
    // char16_t is unsigned, so the units compare as unsigned numbers; the
    // end of y (a 0 unit) sorts before any unit of x.
    if (*x != *y) return *x > *y ? 1 : -1;
    if (*x == 0) return 0;
  }
}

int zepStringUtility::SubString(BSTR* pResult, const OLECHAR* src, int index, int count) {
  if (*pResult != nullptr) {
    SysFreeString(*pResult);
    *pResult = nullptr;
  }
  if (count == 0) return 0;
  *pResult = NewString(src + index, static_cast<uint32_t>(count));
  return count;
}

size_t zepStringUtility::Length(const char* szC) {
  ZEP_ASSERT(szC != NULL);
  return std::strlen(szC);
}

uint32_t zepStringUtility::CToBstr(BSTR* pbstrToBstr, const char* s) {
  ZEP_ASSERT(pbstrToBstr != NULL);
  BSTR bstrNew = nullptr;
  uint32_t count = 0;
  if (s != nullptr) {
    const size_t length = std::strlen(s);
    if (length > UINT32_MAX / sizeof(OLECHAR) - 4)
      ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
    count = static_cast<uint32_t>(length);
    bstrNew = SysAllocStringLen(nullptr, count);
    if (bstrNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
    for (uint32_t i = 0; i < count; ++i) bstrNew[i] = static_cast<unsigned char>(s[i]);
    bstrNew[count] = 0;
  }
  SysFreeString(*pbstrToBstr);
  *pbstrToBstr = bstrNew;
  return count;
}

void zepStringUtility::CToBstr(BSTR* pbstrToBstr, const char* s, unsigned n) {
  if (n == 0) return;
  ZEP_ASSERT(pbstrToBstr != NULL);
  if (SysStringLen(*pbstrToBstr) != n) {
    // The new string is taken before the old one goes, so a failure keeps it.
    BSTR bstrNew = SysAllocStringLen(nullptr, n);
    if (bstrNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "*pbstrToBstr != NULL");
    SysFreeString(*pbstrToBstr);
    *pbstrToBstr = bstrNew;
  }
  for (unsigned i = 0; i < n; ++i) (*pbstrToBstr)[i] = static_cast<unsigned char>(s[i]);
  (*pbstrToBstr)[n] = 0;
}
