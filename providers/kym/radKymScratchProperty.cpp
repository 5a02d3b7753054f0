// Hook properties on the scratch item, stored or refused as a whole.
#include "kym/radKymScratchProperty.h"

#include "common/radKymChange.h"
#include "host/jixlib.h"
#include "serializer/radKymSerializer.h"
#include "zep/zepException.h"

namespace {

// The messages of the two exceptions below. Only a value too large is told apart; every other
// refusal by the host shares one text.
const char kTooLarge[] = "The value is longer than the configuration database holds.";
const char kHostRefused[] = "The configuration database refused the change.";

}  // namespace

void radKymStoreScratchProperty(const char* database, const char* property, const void* value, uint32_t length) {
  // The property always goes onto the fixed scratch item of radKymSerializer, in the named
  // database.
  const uint16_t status =
      ApplyKymChange(database, radKymSerializer::ScratchItemName, property, value, length, kKymSetProperty);
  if (status == JIXLIB_KYM_TOO_LARGE) ZEP_THROW(zepRangeException, kTooLarge);
  if (status != JIXLIB_KYM_OK) ZEP_THROW_RESULT(zepRunTimeException, kHostRefused, E_FAIL);
}
