// The time form of the attribute XML: local time as "YYYY/MM/DD hh:mm:ss".

// Stored times are unsigned 32-bit seconds, beyond what a 32-bit time_t
// holds; the 64-bit time interfaces make the 32-bit build show the same
// dates as the 64-bit one. It must be defined before the first system header.
#define _TIME_BITS 64

#include <cstdio>
#include <ctime>

#include "common/radAttributeXml.h"

static_assert(sizeof(time_t) == 8, "stored times need a 64-bit time_t");

namespace radProviderUtility {

void FormatTime(char* buffer, size_t size, uint32_t time) {
  if (buffer == nullptr || size == 0) return;
  // The reentrant conversion reads the zone but changes no shared state, so
  // requests on other threads may format times at the same moment.
  const time_t seconds = static_cast<time_t>(time);
  struct tm fields = {};
  if (localtime_r(&seconds, &fields) == nullptr) fields = tm{};
  std::snprintf(buffer, size, "%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

}  // namespace radProviderUtility
