// Configuration-database changes through the host.
#include "common/radKymChange.h"

#include "host/jixlib.h"

uint16_t ApplyKymChange(const char* database, const char* item, const char* property, const void* value,
                        uint32_t length, int32_t change) {
  uint16_t status = JIXLIB_KYM_INVALID_ARGUMENT;
  switch (change) {
    case kKymSetProperty:
      if (length > kKymMaxValueLength) return JIXLIB_KYM_TOO_LARGE;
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
