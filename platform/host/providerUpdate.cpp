// The host stand-in's reload of single configuration files: it keeps a
// record of what it was asked to reload.
#include <mutex>
#include <string>
#include <vector>

#include "host/jixlibPolicy.h"
#include "host/jixlibTesting.h"
#include "host/policyTesting.h"
#include "kymdbInternal.h"

namespace {

// One record for the whole process; the mutex guards the call list across threads.
struct UpdateState {
  std::mutex lock;
  std::vector<jixhostProviderUpdate> calls;
};

UpdateState& State() {
  static UpdateState state;
  return state;
}

}  // namespace

extern "C" int32_t jixlib_radProviderUpdate(const char* name, const char* path) {
  const bool fail = jixhostEnterCall(jixhostCall::radProviderUpdate);
  UpdateState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // The call is recorded even when it is made to fail or an argument is null, a null being stored
  // as empty text.
  state.calls.push_back({name != nullptr ? name : "", path != nullptr ? path : ""});
  // 1 reports failure, when jixhostEnterCall asks for it or either argument is null; 0 reports
  // success.
  return fail || name == nullptr || path == nullptr ? 1 : 0;
}

std::vector<jixhostProviderUpdate> jixhostProviderUpdates() {
  UpdateState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.calls;
}

void jixhostResetProviderUpdates() {
  UpdateState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.calls.clear();
}
