// The runtime's own interface identifiers, the standard COM values.
#include "zep/weltSystemIDs.h"

namespace weltSystemIDs {
const weltGuid IUnknown = weltGuid::FromText("00000000-0000-0000-C000-000000000046");
const weltGuid IClassFactory = weltGuid::FromText("00000001-0000-0000-C000-000000000046");
}  // namespace weltSystemIDs
