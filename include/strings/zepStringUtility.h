// Small routines on 16-bit strings (BSTRs) and C strings: cutting URLs and
// paths, comparing, substrings and conversions between the two forms.
#ifndef STRINGS_ZEPSTRINGUTILITY_H
#define STRINGS_ZEPSTRINGUTILITY_H

#include <cstddef>
#include <cstdint>

#include "welt/weltTypes.h"

// Routines that hand out a new string store it in the out-parameter without
// freeing what stood there, unless they say otherwise. Allocation failures
// raise zepOutOfMemoryException.
class zepStringUtility {
 public:
  // The part of src from its first "?" or "/" on, separator included; a copy
  // of src when it has neither (null for null).
  static void GetUriTail(BSTR src, BSTR* pTarget);

  // src without its trailing "/" characters; a string of nothing but "/"
  // gives an empty string, not null.
  static void RemoveTrailingSlashes(BSTR src, BSTR* pTarget);

  // -1, 0 or 1, comparing the units as unsigned numbers up to the first 0
  // unit; a prefix sorts first and null sorts before every string.
  static int CompareBstr(const OLECHAR* x, const OLECHAR* y);

  // Frees *pResult, then stores a new string of count units from
  // src + index (null for count 0) and returns count. The caller keeps
  // index + count within src.
  static int SubString(BSTR* pResult, const OLECHAR* src, int index, int count);

  static size_t Length(const char* szC);

  // Replaces *pbstrToBstr (freeing it) with the widened C string, each byte
  // becoming the unit of the same value; null gives no string. Returns the
  // new string's count.
  static uint32_t CToBstr(BSTR* pbstrToBstr, const char* s);

  // The counted form: n bytes of s, each becoming the unit of the same value.
  // A held string of n units is reused. Nothing happens for n = 0.
  static void CToBstr(BSTR* pbstrToBstr, const char* s, unsigned n);
};

#endif
