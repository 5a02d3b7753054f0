// The runtime's millisecond clock.
#include <time.h>

#include "zep/zepRuntime.h"

uint64_t zepMonotonicClock::GetClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole seconds and the nanosecond remainder both become milliseconds: 2 s and 500000000 ns give
  // 2500.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
