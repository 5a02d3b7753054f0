// One change of the host's configuration database, followed by the host's
// cache notification.
#ifndef COMMON_RADKYMCHANGE_H
#define COMMON_RADKYMCHANGE_H

#include <cstdint>

// The change kinds, shared with the host's cache notification.
enum radKymChangeKind : int32_t {
  kKymSetProperty = 0,  // value and length are the property's new bytes
  kKymAddItem = 1,      // no property, no value
  kKymDeleteItem = 2,   // no property, no value
  kKymRenameItem = 3,   // no property; the value is the new name
};

// The longest value a property holds: the host counts value bytes in 16 bits.
inline constexpr uint32_t kKymMaxValueLength = 65535;

// The host's status for a change that its contract refuses whatever the
// database holds (an empty name for a new item or for a property, a value
// longer than kKymMaxValueLength); JIXLIB_KYM_OK for one it may take.
// ApplyKymChange sends no change that this refuses, so a caller can learn,
// before changing anything, whether a whole series of changes would be
// refused.
[[nodiscard]] uint16_t KymChangeRefusal(const char* item, const char* property, uint32_t length, int32_t change);

// Applies the change through the host and then tells the host's cache about
// it, so the cache hears of every change in the order they were made. Answers
// the host's 16-bit status, JIXLIB_KYM_OK (0) for success; callers answer a
// failure with 500. A value longer than kKymMaxValueLength is refused with
// JIXLIB_KYM_TOO_LARGE before anything is changed or notified, never stored
// cut short; so is every other change that KymChangeRefusal refuses. A kind
// outside the table changes nothing, is still notified,
// and answers JIXLIB_KYM_INVALID_ARGUMENT.
[[nodiscard]] uint16_t ApplyKymChange(const char* database, const char* item, const char* property,
                                      const void* value, uint32_t length, int32_t change);

#endif
