// The providers' clock and its test seam.
#include "jix/radJixClock.h"

#include <atomic>
#include <ctime>

namespace radJixClock {

namespace {

// Set by tests only; read by requests on any thread.
std::atomic<bool> g_set{false};
std::atomic<int64_t> g_seconds{0};

}  // namespace

int64_t Now() {
  if (g_set.load(std::memory_order_acquire)) return g_seconds.load(std::memory_order_relaxed);
  return static_cast<int64_t>(::time(nullptr));
}

void SetForTesting(int64_t seconds) {
  g_seconds.store(seconds, std::memory_order_relaxed);
  g_set.store(true, std::memory_order_release);
}

void ClearForTesting() { g_set.store(false, std::memory_order_release); }

}  // namespace radJixClock
