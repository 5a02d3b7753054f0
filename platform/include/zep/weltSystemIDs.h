// The identifiers of the two interfaces that the component runtime itself
// defines; every interface map and creator compares against this data.
#ifndef ZEP_WELTSYSTEMIDS_H
#define ZEP_WELTSYSTEMIDS_H

#include "welt/weltGuid.h"

namespace weltSystemIDs {
// 00000000-0000-0000-C000-000000000046
extern const weltGuid IUnknown;
// 00000001-0000-0000-C000-000000000046
extern const weltGuid IClassFactory;
}  // namespace weltSystemIDs

#endif
