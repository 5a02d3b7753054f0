// Key comparison for trees keyed by 16-bit strings (CComBSTR).
#ifndef COLLECTIONS_ZEPBBTCOMPAREBSTR_H
#define COLLECTIONS_ZEPBBTCOMPAREBSTR_H

#include "collections/zepBBT.h"
#include "strings/zepStringUtility.h"
#include "welt/weltUnicodeString.h"

// Unit by unit as unsigned numbers, case-sensitive; a prefix sorts before
// its extensions and a null string before every string, the empty one
// included.
template <>
struct zepBBTCompare<CComBSTR> {
  static int Compare(const CComBSTR& a, const CComBSTR& b) {
    return zepStringUtility::CompareBstr(a.m_str, b.m_str);
  }
};

#endif
