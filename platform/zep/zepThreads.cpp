// The runtime's share of the thread primitives: the shared mutex attributes,
// the process-wide lock and the start routine of every thread.
#include <cstdlib>
#include <mutex>
#include <new>

#include "threads/os.h"

pthread_mutexattr_t* _zepMutexAttributes::_pSingleton = nullptr;

pthread_mutexattr_t* _zepMutexAttributes::Get() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_mutexattr_t* attributes = new pthread_mutexattr_t;
    pthread_mutexattr_init(attributes);
    _pSingleton = attributes;
  });
  return _pSingleton;
}

namespace {

alignas(os_mutex) unsigned char g_atomicAccessStorage[sizeof(os_mutex)];

}  // namespace

// Built in place and never destroyed (see the declaration).
os_mutex& _zepLocks::_oAtomicAccessToLong = *new (g_atomicAccessStorage) os_mutex;

void* os_thread::runThreadFunction(void* argument) {
  os_thread* thread = static_cast<os_thread*>(argument);
  thread->m_function(thread->m_argument);
  thread->Release();
  return nullptr;
}
