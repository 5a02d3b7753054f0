// The runtime's share of the thread primitives: the shared mutex attributes,
// the process-wide lock and the start routine of every thread.
#include "zep/zepThreads.h"

pthread_mutexattr_t* _zepMutexAttributes::_pSingleton = nullptr;

os_mutex _zepLocks::_oAtomicAccessToLong;

void* os_thread::runThreadFunction(void* argument) {
  os_thread* thread = static_cast<os_thread*>(argument);
  thread->m_function(thread->m_argument);
  thread->Release();
  return nullptr;
}
