// The wall clock of the server-state providers, with a seam that tests set
// so that no answer depends on the second in which it was made.
#ifndef JIX_RADJIXCLOCK_H
#define JIX_RADJIXCLOCK_H

#include <cstdint>

namespace radJixClock {

// Seconds since 1970-01-01 UTC: the C library's time, or the time that a
// test has set.
int64_t Now();

// Every later Now() answers seconds, until ClearForTesting.
void SetForTesting(int64_t seconds);
void ClearForTesting();

}  // namespace radJixClock

#endif
