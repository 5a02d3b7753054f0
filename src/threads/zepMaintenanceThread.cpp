// The maintenance thread's loop.
#include "threads/zepMaintenanceThread.h"

zepMaintenanceThread::zepMaintenanceThread(zepMaintenanceWork* work)
    : m_work(work), m_interval(kDefaultIntervalMs) {}

zepMaintenanceThread::~zepMaintenanceThread() {
  if (IsStarted()) {
    m_stopGate.Open();
    Stop(-1);
  }
}

bool zepMaintenanceThread::Stop(int32_t ms) {
  const bool wasStarted = IsStarted();
  const bool inTime = zepActiveObjectBase<zepMaintenanceThread>::Stop(ms);
  if (wasStarted) m_stopGate.Close();
  return inTime;
}

int32_t zepMaintenanceThread::Run() {
  // A failed wait is reported and counts as an interval passed.
  while (!m_stopGate.Wait(static_cast<uint32_t>(GetInterval()))) m_work->DoMaintenanceWork();
  return 1;
}
