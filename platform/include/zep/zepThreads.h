// The thread primitives that the component runtime (libzep.so) shares with
// the components it loads: the process's mutex attributes, the mutex class,
// the process-wide lock and the holder of a thread whose start routine the
// runtime provides.
#ifndef ZEP_ZEPTHREADS_H
#define ZEP_ZEPTHREADS_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "welt/weltTypes.h"

// The one mutex attribute object of the process. The pointer is the
// runtime's data; every module creates the object through Get, so whoever
// creates the first mutex makes it, and it is never destroyed.
class _zepMutexAttributes {
 public:
  static pthread_mutexattr_t* Get() {
    pthread_mutexattr_t* attributes = __atomic_load_n(&_pSingleton, __ATOMIC_ACQUIRE);
    if (attributes != nullptr) return attributes;
    pthread_mutexattr_t* made = new pthread_mutexattr_t;
    pthread_mutexattr_init(made);
    // Several threads may create their first mutex at once: one object wins,
    // the others are thrown away.
    if (__atomic_compare_exchange_n(&_pSingleton, &attributes, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return made;
    }
    pthread_mutexattr_destroy(made);
    delete made;
    return attributes;
  }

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

// The process-wide lock of the runtime. It guards every reference count and
// every value handled by the library's atomic operations, and only for one
// read or one read-modify-write, so it never nests with another lock.
class _zepLocks {
 public:
  static os_mutex _oAtomicAccessToLong;
};

// A reference-counted holder of one POSIX thread. The creator holds one
// reference and the running thread another, which the runtime's start
// routine gives up when the thread's function has returned; the last one
// deletes the holder. The thread is joinable: the creator joins it before it
// lets the code that the thread ran go away.
class os_thread {
 public:
  typedef void (*Function)(void* argument);

  os_thread() : m_count(1), m_thread(), m_function(nullptr), m_argument(nullptr), m_joinable(false) {}
  virtual ~os_thread() = default;
  os_thread(const os_thread&) = delete;
  os_thread& operator=(const os_thread&) = delete;

  // Starts a thread that runs function(argument) (library code). Returns
  // S_OK; throws zepUnavailableResourceException when the thread cannot be
  // created. A stack size of 0 keeps the platform's default.
  static HRESULT Create(os_thread* thread, Function function, void* argument, size_t stackSize);

  // The start routine (runtime): runs the stored function, then gives up the
  // thread's reference.
  static void* runThreadFunction(void* thread);

  // Waits until the thread has ended for good, start routine included. A
  // second call, or one for a thread that was never created, returns at
  // once.
  void Join() {
    if (!m_joinable) return;
    m_joinable = false;
    if (pthread_equal(m_thread, pthread_self())) {
      // Ending from its own function: nobody is left to join it.
      pthread_detach(m_thread);
      return;
    }
    pthread_join(m_thread, nullptr);
  }

  void Release() {
    pthread_mutex_lock(_zepLocks::_oAtomicAccessToLong.GetHandle());
    const int32_t count = --m_count;
    pthread_mutex_unlock(_zepLocks::_oAtomicAccessToLong.GetHandle());
    if (count == 0) delete this;
  }

  int32_t GetCount() const {
    pthread_mutex_lock(_zepLocks::_oAtomicAccessToLong.GetHandle());
    const int32_t count = m_count;
    pthread_mutex_unlock(_zepLocks::_oAtomicAccessToLong.GetHandle());
    return count;
  }

 private:
  int32_t m_count;
  pthread_t m_thread;
  Function m_function;
  void* m_argument;
  // Set by Create once the thread exists; cleared by Join.
  bool m_joinable;
};

#endif
