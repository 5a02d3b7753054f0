// The component runtime's allocator of 16-bit strings (BSTR blocks).
#ifndef ZEP_ZEPBSTR_H
#define ZEP_ZEPBSTR_H

#include <cstdint>

#include "welt/weltTypes.h"

// A block holds a 32-bit count of 16-bit units, the units and a 0 unit; a
// BSTR points at the units. Blocks from here and from weltUnicodeString are
// one family: either side frees the other's.

// A block of length units, copied from source when it is not null (else
// left for the caller to fill), with its terminator written. Null when no
// storage can be had.
BSTR SysAllocStringLen(const OLECHAR* source, uint32_t length);
// Frees a block; null is ignored.
void SysFreeString(BSTR text);
// The stored count of units; 0 for null.
uint32_t SysStringLen(BSTR text);

#endif
