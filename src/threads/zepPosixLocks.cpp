// Mutex initialisation and the waits of events and gates.
#include <errno.h>

#include "threads/os.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

// Maps each pthread_mutex_init result to its own exception class: 0 returns, EFAULT, EINVAL and
// ENOSYS each get a class, and any other code is reported as an unknown result. The attributes
// come from _zepMutexAttributes::Get().
void os_mutex_init(pthread_mutex_t* mutex) {
  switch (pthread_mutex_init(mutex, _zepMutexAttributes::Get())) {
    case 0:
      return;
    case EFAULT:
      ZEP_THROW(zepTargetDoesNotExistException, "trying to pthread_mutex_init something that is not a mutex");
    case EINVAL:
      ZEP_THROW(zepRangeException, "invalid mutex attributes in pthread_mutex_init");
    case ENOSYS:
      ZEP_THROW(zepUnsupportedPlatformException, "POSIX pthread_mutex_init() is not supported on this platform.");
    default:
      ZEP_THROW(zepUnsupportedPlatformException, "unknown result code from POSIX pthread_mutex_init()");
  }
}

// The condition variable runs on CLOCK_MONOTONIC, the same clock WaitLocked reads to build its
// deadlines, so changes to the wall clock do not move a timed wait. The state starts unsignalled.
void os_gate_event_create(os_gate_event_state* state) {
  state->signalled = false;
  pthread_condattr_init(&state->conditionAttributes);
  pthread_condattr_setclock(&state->conditionAttributes, CLOCK_MONOTONIC);
  pthread_cond_init(&state->condition, &state->conditionAttributes);
  // Only the mutex initialisation is guarded here. The second lambda destroys the condition and
  // its attributes, so that a mutex failure can be undone. created is false when the reporting
  // handler caught that failure.
  bool created = ZEP_REPORTING_HANDLER([&] {
    zepPassingHandler(__FILE__, __LINE__, "tried to clean up condition variable",
                      [&] { os_mutex_init(&state->mutex); },
                      [&] {
                        pthread_cond_destroy(&state->condition);
                        pthread_condattr_destroy(&state->conditionAttributes);
                      });
  });
  if (!created) {
    ZEP_THROW(zepUnavailableResourceException,
              "could not create os_gate_event_base through the POSIX implementation");
  }
}

// Tears down in the reverse of creation order. No thread may still be waiting, since POSIX leaves
// destroying a condition variable that has waiters undefined.
void os_gate_event_destroy(os_gate_event_state* state) {
  pthread_cond_destroy(&state->condition);
  pthread_condattr_destroy(&state->conditionAttributes);
  pthread_mutex_destroy(&state->mutex);
}

void os_gate_event_set(os_gate_event_state* state, bool wakeAll) {
  // The flag is set before anyone is woken, so a wait that starts after this
  // call returns at once.
  pthread_mutex_lock(&state->mutex);
  state->signalled = true;
  // wakeAll wakes every waiter through a broadcast, as for a gate. Otherwise at most one waiter is
  // woken, as for an event whose waits auto-reset.
  if (wakeAll) {
    pthread_cond_broadcast(&state->condition);
  } else {
    pthread_cond_signal(&state->condition);
  }
  pthread_mutex_unlock(&state->mutex);
}

// Clears the flag under the mutex, so it cannot interleave with a waiter's check and clear in
// WaitLocked.
void os_gate_event_reset(os_gate_event_state* state) {
  pthread_mutex_lock(&state->mutex);
  state->signalled = false;
  pthread_mutex_unlock(&state->mutex);
}

namespace {

// Throws the exception that matches a failed condition wait.
[[noreturn]] void ThrowWaitFailure(int result) {
  // EINVAL is the one result given its own class. Every other nonzero result is reported as
  // unknown.
  if (result == EINVAL) {
    ZEP_THROW(zepSequenceException, "pthread_cond_timedwait returned EINVAL (see errno.h)");
  }
  ZEP_THROW(zepUnsupportedPlatformException, "POSIX pthread_cond_wait returned unknown result code");
}

// Waits with the mutex held; unlocks it on every way out.
bool WaitLocked(os_gate_event_state* state, uint32_t ms, bool autoReset) {
  // Both branches loop on the flag rather than on the wake-up, because condition waits may return
  // spuriously. A flag that is already set skips the wait entirely.
  if (ms == OS_WAIT_INFINITE) {
    while (!state->signalled) {
      int result = pthread_cond_wait(&state->condition, &state->mutex);
      if (result != 0) {
        pthread_mutex_unlock(&state->mutex);
        ThrowWaitFailure(result);
      }
    }
  } else {
    // The absolute deadline is fixed once, before the loop, so a spurious wake-up that loops again
    // does not stretch the total wait beyond ms.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec deadline = os_deadline_after(now, ms);
    while (!state->signalled) {
      int result = pthread_cond_timedwait(&state->condition, &state->mutex, &deadline);
      // A time-out returns false without looking at the flag again.
      if (result == ETIMEDOUT) {
        pthread_mutex_unlock(&state->mutex);
        return false;
      }
      if (result != 0) {
        pthread_mutex_unlock(&state->mutex);
        ThrowWaitFailure(result);
      }
    }
  }
  // With autoReset the signal is consumed, so one set releases one wait. Without it the flag stays
  // set, and every later wait passes until os_gate_event_reset.
  if (autoReset) state->signalled = false;
  pthread_mutex_unlock(&state->mutex);
  return true;
}

}  // namespace

// The lock is taken here and handed to WaitLocked, which releases it on every return and throw.
// signalled stays false if the handler caught a failure.
bool os_gate_event_wait(os_gate_event_state* state, uint32_t ms, bool autoReset) noexcept {
  pthread_mutex_lock(&state->mutex);
  bool signalled = false;
  // A failed wait counts as a time-out: callers treat false as "not yet" and
  // must not be thrown at from a wait.
  ZEP_REPORTING_HANDLER([&] { signalled = WaitLocked(state, ms, autoReset); });
  return signalled;
}
