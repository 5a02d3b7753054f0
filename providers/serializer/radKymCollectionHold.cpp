// Which thread holds each request lock through a hold.
#include "serializer/radKymCollectionHold.h"

#include <map>
#include <mutex>
#include <thread>

namespace {

// Kept beside the locks rather than in thread-local storage, which a module
// that the host loads and unloads again would leave behind in every thread.
class Holders {
 public:
  bool HeldBy(const os_mutex* mutex, std::thread::id thread) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = holders.find(mutex);
    return found != holders.end() && found->second == thread;
  }
  void Set(const os_mutex* mutex, std::thread::id thread) {
    std::lock_guard<std::mutex> guard(lock);
    holders[mutex] = thread;
  }
  void Clear(const os_mutex* mutex) {
    std::lock_guard<std::mutex> guard(lock);
    holders.erase(mutex);
  }

 private:
  std::mutex lock;
  std::map<const os_mutex*, std::thread::id> holders;
};

Holders& TheHolders() {
  static Holders holders;
  return holders;
}

}  // namespace

radKymCollectionHold::radKymCollectionHold(os_mutex* mutex) : mutex(mutex) {
  if (mutex == nullptr || HeldHere(mutex)) return;
  // Recorded only once locked, so that a thread waiting here is never taken
  // for the holder.
  mutex->Lock();
  try {
    TheHolders().Set(mutex, std::this_thread::get_id());
  } catch (...) {
    mutex->Unlock();
    throw;
  }
  locked = true;
}

radKymCollectionHold::~radKymCollectionHold() {
  if (!locked) return;
  TheHolders().Clear(mutex);
  mutex->Unlock();
}

bool radKymCollectionHold::HeldHere(const os_mutex* mutex) {
  return TheHolders().HeldBy(mutex, std::this_thread::get_id());
}
