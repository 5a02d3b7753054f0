// Configuration-database changes through the host.
#include "common/radKymChange.h"

#include "host/jixlib.h"

namespace {

// A null pointer and an empty string both count as no name.
bool IsName(const char* name) { return name != nullptr && *name != '\0'; }

}  // namespace

// Only set and add carry checks: a set needs a property name and at most kKymMaxValueLength bytes
// (a length of 65536 gives JIXLIB_KYM_TOO_LARGE), an add needs an item name; delete, rename and
// any unknown kind always pass here.
uint16_t KymChangeRefusal(const char* item, const char* property, uint32_t length, int32_t change) {
  switch (change) {
    case kKymSetProperty:
      if (!IsName(property)) return JIXLIB_KYM_INVALID_ARGUMENT;
      return length > kKymMaxValueLength ? JIXLIB_KYM_TOO_LARGE : JIXLIB_KYM_OK;
    case kKymAddItem:
      return IsName(item) ? JIXLIB_KYM_OK : JIXLIB_KYM_INVALID_ARGUMENT;
    default:
      return JIXLIB_KYM_OK;
  }
}

uint16_t ApplyKymChange(const char* database, const char* item, const char* property, const void* value,
                        uint32_t length, int32_t change) {
  const uint16_t refused = KymChangeRefusal(item, property, length, change);
  if (refused != JIXLIB_KYM_OK) return refused;
  // Stays the answer for a kind outside the table, which reaches no host call.
  uint16_t status = JIXLIB_KYM_INVALID_ARGUMENT;
  switch (change) {
    case kKymSetProperty:
      // KymChangeRefusal has already held length to 65535, so the narrowing keeps every value.
      status = jixlib_kymSetPropertyRaw(database, item, property, value, static_cast<uint16_t>(length));
      break;
    case kKymAddItem:
      status = jixlib_kymAdd(database, item, property, value);
      break;
    case kKymDeleteItem:
      status = jixlib_kymDelete(database, item, property, value);
      break;
    case kKymRenameItem:
      status = jixlib_kymRename(database, item, property, value);
      break;
    default:
      break;
  }
  // Also after a failure: the cache then re-reads an item that is as it was.
  jixlib_dbCacheProcessChangedItem(database, item, property, value, change);
  return status;
}
