// Periodic maintenance on a thread of its own: a work item called once per
// interval until the thread is told to stop.
#ifndef THREADS_ZEPMAINTENANCETHREAD_H
#define THREADS_ZEPMAINTENANCETHREAD_H

#include <cstdint>

#include "threads/os.h"
#include "threads/zepActiveObject.h"

// The work that a maintenance thread runs. It guards its own data: it runs
// concurrently with the owner's other work.
class zepMaintenanceWork {
 public:
  virtual void DoMaintenanceWork() = 0;

 protected:
  ~zepMaintenanceWork() = default;
};

class zepMaintenanceThread : public zepActiveObjectBase<zepMaintenanceThread> {
 public:
  static constexpr int32_t kDefaultIntervalMs = 60000;

  // work is not owned and must outlive the thread.
  explicit zepMaintenanceThread(zepMaintenanceWork* work);
  // A started thread is stopped here (without limit): the gates and the work
  // item must not go away under it.
  ~zepMaintenanceThread();

  // Start: Start(this, &zepMaintenanceThread::Run).
  // Stop: StopGate().Open(), then Stop(limit).
  int32_t Run();
  // The active object's Stop; once a started thread has ended, the stop gate
  // closes again, so the next Start runs its passes as the first did.
  bool Stop(int32_t ms);
  os_gate& StopGate() { return m_stopGate; }

  // Read afresh before every wait, so a change applies from the next one.
  void SetInterval(int32_t ms) { os_atomic_set(&m_interval, ms); }
  int32_t GetInterval() const { return os_atomic_get(&m_interval); }

 private:
  zepMaintenanceWork* m_work;
  os_gate m_stopGate;
  int32_t m_interval;
};

#endif
