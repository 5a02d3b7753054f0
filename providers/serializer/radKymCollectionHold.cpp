// The request locks that each thread holds through a hold.
#include "serializer/radKymCollectionHold.h"

#include <algorithm>
#include <vector>

namespace {

// A thread holds a handful at most: the import handler's replacement holds
// one collection, and the provider it calls holds the same one again.
std::vector<const os_mutex*>& HeldByThisThread() {
  thread_local std::vector<const os_mutex*> held;
  return held;
}

}  // namespace

radKymCollectionHold::radKymCollectionHold(os_mutex* mutex) : mutex(mutex) {
  if (mutex == nullptr || HeldHere(mutex)) return;
  // Recorded only once locked, so that a thread waiting here is never taken
  // for a holder.
  mutex->Lock();
  try {
    HeldByThisThread().push_back(mutex);
  } catch (...) {
    mutex->Unlock();
    throw;
  }
  locked = true;
}

radKymCollectionHold::~radKymCollectionHold() {
  if (!locked) return;
  std::vector<const os_mutex*>& held = HeldByThisThread();
  const auto at = std::find(held.rbegin(), held.rend(), mutex);
  if (at != held.rend()) held.erase(std::next(at).base());
  mutex->Unlock();
}

bool radKymCollectionHold::HeldHere(const os_mutex* mutex) {
  const std::vector<const os_mutex*>& held = HeldByThisThread();
  return std::find(held.begin(), held.end(), mutex) != held.end();
}
