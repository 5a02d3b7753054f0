// The framework's thread primitives over POSIX: mutexes, events, gates,
// scoped locks, threads and the counters shared between threads. The
// mutex, the process-wide lock and the thread holder are the runtime's
// (zep/zepThreads.h).
#ifndef THREADS_OS_H
#define THREADS_OS_H

#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include "welt/weltTypes.h"
#include "zep/zepThreads.h"
#include "zep/zepTrace.h"

// One read, store or read-modify-write of a 32-bit value under the
// process-wide lock. The count operations return the value they stored.
inline int32_t os_atomic_get(const int32_t* pl) {
  ZEP_ASSERT(pl != NULL);
  pthread_mutex_lock(_zepLocks::_oAtomicAccessToLong.GetHandle());
  int32_t value = *pl;
  pthread_mutex_unlock(_zepLocks::_oAtomicAccessToLong.GetHandle());
  return value;
}

inline void os_atomic_set(int32_t* pl, int32_t value) {
  ZEP_ASSERT(pl != NULL);
  pthread_mutex_lock(_zepLocks::_oAtomicAccessToLong.GetHandle());
  *pl = value;
  pthread_mutex_unlock(_zepLocks::_oAtomicAccessToLong.GetHandle());
}

inline int32_t os_atomic_increment(int32_t* pl) {
  ZEP_ASSERT(pl != NULL);
  pthread_mutex_lock(_zepLocks::_oAtomicAccessToLong.GetHandle());
  int32_t value = static_cast<int32_t>(static_cast<uint32_t>(*pl) + 1u);
  *pl = value;
  pthread_mutex_unlock(_zepLocks::_oAtomicAccessToLong.GetHandle());
  return value;
}

inline int32_t os_atomic_decrement(int32_t* pl) {
  ZEP_ASSERT(pl != NULL);
  pthread_mutex_lock(_zepLocks::_oAtomicAccessToLong.GetHandle());
  int32_t value = static_cast<int32_t>(static_cast<uint32_t>(*pl) - 1u);
  *pl = value;
  pthread_mutex_unlock(_zepLocks::_oAtomicAccessToLong.GetHandle());
  return value;
}

// Initialises a mutex with the shared attributes; a failure is thrown as the
// zepException that matches the POSIX result.
void os_mutex_init(pthread_mutex_t* mutex);

// The deadline of a wait of ms milliseconds from now (both on the clock that
// the waits use).
inline timespec os_deadline_after(const timespec& now, uint32_t ms) {
  timespec deadline = now;
  if (ms <= 999) {
    deadline.tv_nsec += static_cast<long>(ms) * 1000000L;
  } else {
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    if (ms % 1000 != 0) deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  }
  if (deadline.tv_nsec > 999999999L) {
    deadline.tv_nsec -= 1000000000L;
    deadline.tv_sec += 1;
  }
  return deadline;
}

// The wait without limit.
constexpr uint32_t OS_WAIT_INFINITE = 0xFFFFFFFFu;

// The POSIX parts of an event or gate. Deadlines are taken on the monotonic
// clock, so a change of the wall clock neither shortens nor stretches a wait.
struct os_gate_event_state {
  bool signalled;
  pthread_cond_t condition;
  pthread_condattr_t conditionAttributes;
  pthread_mutex_t mutex;
};

// Sets the state up; throws zepUnavailableResourceException when the mutex
// cannot be created (after reporting why).
void os_gate_event_create(os_gate_event_state* state);
void os_gate_event_destroy(os_gate_event_state* state);
// Sets the flag and wakes one waiter, or all of them.
void os_gate_event_set(os_gate_event_state* state, bool wakeAll);
// Clears the flag.
void os_gate_event_reset(os_gate_event_state* state);
// True when signalled within ms milliseconds; false on time-out or on a failed
// wait, which is reported and never thrown. An auto-reset wait consumes the
// signal.
bool os_gate_event_wait(os_gate_event_state* state, uint32_t ms, bool autoReset) noexcept;

// A flag with a condition variable. With manualReset false it is an event
// whose successful wait clears the flag; with true it is a gate that stays
// open once opened.
template <bool manualReset>
class os_gate_event_base {
 public:
  os_gate_event_base() { os_gate_event_create(&m_state); }
  virtual ~os_gate_event_base() { os_gate_event_destroy(&m_state); }
  os_gate_event_base(const os_gate_event_base&) = delete;
  os_gate_event_base& operator=(const os_gate_event_base&) = delete;

  // ms: 0xFFFFFFFF (-1) waits without limit. Never throws.
  bool Wait(uint32_t ms) noexcept { return os_gate_event_wait(&m_state, ms, !manualReset); }

 protected:
  os_gate_event_state m_state;
};

class os_event : public os_gate_event_base<false> {
 public:
  os_event() = default;
  ~os_event() override = default;
  void Signal() { os_gate_event_set(&m_state, false); }
};

class os_gate : public os_gate_event_base<true> {
 public:
  os_gate() = default;
  ~os_gate() override = default;
  void Open() { os_gate_event_set(&m_state, true); }
  // Closes the gate again, for an owner that starts over; waits from now on
  // block until the next Open.
  void Close() { os_gate_event_reset(&m_state); }
};

// Holds a mutex for the length of a scope, or until Unlock.
class os_scoped_lock {
 public:
  os_scoped_lock(os_mutex* mutex, bool lockNow) : m_mutex(mutex), m_locked(false) {
    if (lockNow) {
      m_locked = true;
      m_mutex->Lock();
    }
  }
  ~os_scoped_lock() { Unlock(); }
  os_scoped_lock(const os_scoped_lock&) = delete;
  os_scoped_lock& operator=(const os_scoped_lock&) = delete;

  void Unlock() {
    if (m_locked) {
      m_mutex->Unlock();
      m_locked = false;
    }
  }

 private:
  os_mutex* m_mutex;
  bool m_locked;
};

#endif
