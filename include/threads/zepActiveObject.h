// Runs one member function of an owner object on a thread of its own, and
// stops it with a time limit.
#ifndef THREADS_ZEPACTIVEOBJECT_H
#define THREADS_ZEPACTIVEOBJECT_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "threads/os.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

// The thread is never cancelled: a cancelled thread could die holding a lock
// or leave the owner's data half-changed, and the owner would then free what
// the thread still used. Stopping and destruction wait until the member
// function has returned and then join the thread, so no thread of an active
// object is left running library code once its owner is gone and the
// library can be unloaded.
template <class T>
class zepActiveObjectBase {
 public:
  typedef int32_t (T::*MemberFunction)();

  zepActiveObjectBase() : m_thread(nullptr), m_started(false), m_memberFunction(nullptr), m_owner(nullptr) {}
  // A subclass whose data the member function uses stops the thread in its
  // own destructor; this one only makes sure the thread has left.
  ~zepActiveObjectBase() {
    if (m_started) {
      m_finished.Wait(OS_WAIT_INFINITE);
      m_thread->Join();
    }
    ReleaseThread();
  }
  zepActiveObjectBase(const zepActiveObjectBase&) = delete;
  zepActiveObjectBase& operator=(const zepActiveObjectBase&) = delete;

  // Starts owner->*memberFunction on a new thread. A failure is thrown and
  // leaves the object as it was before, not started. After Stop the object
  // may be started again. stackSize 0 keeps the platform's default.
  void Start(T* owner, MemberFunction memberFunction, size_t stackSize = 0) {
    if (m_started) ZEP_THROW(zepSequenceException, "must not start the same zepActiveObjectBase<T> twice");
    ReleaseThread();
    os_thread* pThread = new (std::nothrow) os_thread;
    if (pThread == nullptr) ZEP_THROW(zepOutOfMemoryException, "pThread != NULL");
    SetThread(pThread);
    m_memberFunction = memberFunction;
    m_owner = owner;
    m_finished.Close();
    try {
      os_thread::Create(m_thread, &ThreadEntry, this, stackSize);
    } catch (...) {
      m_owner = nullptr;
      ReleaseThread();
      throw;
    }
    m_started = true;
  }

  // True when the member function returned within ms milliseconds (-1: no
  // limit). When the limit passes, the overrun is reported and Stop goes on
  // waiting for the thread to leave, then answers false. Either way the
  // thread has ended for good when Stop returns.
  bool Stop(int32_t ms) {
    if (!m_started) return false;
    bool inTime = m_finished.Wait(static_cast<uint32_t>(ms));
    if (!inTime) {
      zepRunTimeException overrun(
          "zepActiveObjectBase failed to stop its thread in the specified time, the thread will be "
          "disabled to keep the system from crashing.");
      ZEP_REPORTING_HANDLER([&] { ZEP_THROW_OBJECT(overrun); });
      while (!m_finished.Wait(OS_WAIT_INFINITE)) {
      }
    }
    m_thread->Join();
    m_started = false;
    ReleaseThread();
    return inTime;
  }

  bool IsStarted() const { return m_started; }

 protected:
  // Runs on the new thread. What the member function throws is reported; the
  // finished gate opens either way, and nothing of this object is touched
  // after it: Stop only joins the thread before it may destroy the object.
  static void ThreadEntry(void* object) {
    zepActiveObjectBase* self = static_cast<zepActiveObjectBase*>(object);
    ZEP_REPORTING_HANDLER([&] { (self->m_owner->*self->m_memberFunction)(); });
    self->m_owner = nullptr;
    self->m_finished.Open();
  }

  void ReleaseThread() {
    if (m_thread != nullptr) {
      os_thread* thread = m_thread;
      m_thread = nullptr;
      thread->Release();
    }
  }

  // Adopts the reference that the caller hands over.
  void SetThread(os_thread* thread) {
    ReleaseThread();
    m_thread = thread;
  }

 private:
  os_thread* m_thread;
  bool m_started;
  MemberFunction m_memberFunction;
  T* m_owner;
  os_gate m_finished;
};

#endif
