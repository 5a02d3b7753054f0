// The time form of the attribute XML: local time as "YYYY/MM/DD hh:mm:ss",
// and whether that text names one moment only.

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

namespace {

// The zone's offset from UTC at the moment, in seconds east.
bool LocalOffset(time_t seconds, long& offset) {
  struct tm fields = {};
  if (localtime_r(&seconds, &fields) == nullptr) return false;
  offset = fields.tm_gmtoff;
  return true;
}

}  // namespace

bool TimeNamedAlone(uint32_t time) {
  const time_t seconds = static_cast<time_t>(time);
  long own = 0;
  if (!LocalOffset(seconds, own)) return false;
  // Another moment shows the same local fields only under another offset
  // that the zone keeps near it, at the distance between the two offsets;
  // a zone changes its offset at most once within a day.
  for (const time_t near : {seconds - 86400, seconds + 86400}) {
    long other = 0;
    if (!LocalOffset(near, other) || other == own) continue;
    const time_t twin = seconds + own - other;
    long twinOffset = 0;
    if (LocalOffset(twin, twinOffset) && twinOffset == other) return false;
  }
  return true;
}

}  // namespace radProviderUtility
