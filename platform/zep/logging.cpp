// The runtime's slot for the host's logging manager: the host fills it when it
// starts, components read it through zepGetLoggingMgr.
#include <mutex>

#include "zep/logging.h"

namespace {

// Constant-initialised and never destroyed: the host empties the slot while
// it unloads, and nothing here may call into an object after that.
std::mutex slotLock;
IUnknown* installed = nullptr;

}  // namespace

HRESULT zepGetLoggingMgr(IUnknown** manager) {
  if (manager == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(slotLock);
  *manager = installed;
  if (installed == nullptr) return S_FALSE;
  installed->AddRef();
  return S_OK;
}

void zepSetLoggingMgr(IUnknown* manager) {
  if (manager != nullptr) manager->AddRef();
  IUnknown* old;
  {
    std::lock_guard<std::mutex> hold(slotLock);
    old = installed;
    installed = manager;
  }
  // Released outside the lock, so a Release that reaches back into the
  // runtime cannot deadlock.
  if (old != nullptr) old->Release();
}
