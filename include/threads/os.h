// The framework's thread primitives over POSIX: mutexes, events, gates,
// scoped locks, detached threads and the counters shared between threads.
#ifndef THREADS_OS_H
#define THREADS_OS_H

#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include "welt/weltTypes.h"
#include "zep/zepTrace.h"

// The one mutex attribute object of the process, kept by the runtime library.
// Every mutex that the library creates is initialised with it.
class _zepMutexAttributes {
 public:
  // Creates the attribute object on first use (safe when several threads
  // create their first mutex at once); it is never destroyed.
  static pthread_mutexattr_t* Get();

  static pthread_mutexattr_t* _pSingleton;
};

class os_mutex {
 public:
  // The POSIX results are not checked: a default mutex cannot fail to
  // initialise or lock on the platforms the library runs on.
  os_mutex() { pthread_mutex_init(&m_mutex, _zepMutexAttributes::Get()); }
  virtual ~os_mutex() { pthread_mutex_destroy(&m_mutex); }
  os_mutex(const os_mutex&) = delete;
  os_mutex& operator=(const os_mutex&) = delete;

  void Lock() { pthread_mutex_lock(&m_mutex); }
  void Unlock() { pthread_mutex_unlock(&m_mutex); }

  pthread_mutex_t* GetHandle() { return &m_mutex; }

 private:
  pthread_mutex_t m_mutex;
};

// The process-wide lock of the runtime library. It guards every reference
// count and every value handled by the atomic operations below, and only for
// one read or one read-modify-write, so it never nests with another lock.
// The runtime never destroys it: a detached thread may still give up its
// references while the process ends.
class _zepLocks {
 public:
  static os_mutex& _oAtomicAccessToLong;
};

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

// A reference-counted holder of one detached POSIX thread. The creator holds
// one reference and the running thread another, which the runtime gives up
// when the thread's function has returned; the last one deletes the holder.
class os_thread {
 public:
  typedef void (*Function)(void* argument);

  os_thread() : m_count(1), m_thread(), m_function(nullptr), m_argument(nullptr) {}
  virtual ~os_thread() = default;
  os_thread(const os_thread&) = delete;
  os_thread& operator=(const os_thread&) = delete;

  // Starts a detached thread that runs function(argument). Returns S_OK;
  // throws zepUnavailableResourceException when the thread cannot be created.
  // A stack size of 0 keeps the platform's default.
  static HRESULT Create(os_thread* thread, Function function, void* argument, size_t stackSize);

  // The start routine (runtime library): runs the stored function, then gives
  // up the thread's reference.
  static void* runThreadFunction(void* thread);

  void Release() {
    if (os_atomic_decrement(&m_count) == 0) delete this;
  }

  int32_t GetCount() const { return os_atomic_get(&m_count); }

 private:
  int32_t m_count;
  pthread_t m_thread;
  Function m_function;
  void* m_argument;
};

#endif
