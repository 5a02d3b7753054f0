// Creation of the library's threads.
#include "threads/os.h"
#include "zep/zepException.h"

HRESULT os_thread::Create(os_thread* thread, Function function, void* argument, size_t stackSize) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
  // Joinable: whoever started the thread joins it, so no thread is still in
  // the library's code when the library is unloaded.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);

  thread->m_function = function;
  thread->m_argument = argument;
  // The new thread's reference; no lock needed, the thread does not exist yet
  // and the caller holds the only other reference.
  ++thread->m_count;

  int result = pthread_create(&thread->m_thread, &attributes, &os_thread::runThreadFunction, thread);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    thread->Release();
    ZEP_THROW(zepUnavailableResourceException, "thread create failed");
  }
  thread->m_joinable = true;
  return S_OK;
}
