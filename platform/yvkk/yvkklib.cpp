// The client library stand-in: it keeps the proxy settings it is handed and
// records every call for the tests.
#include <mutex>
#include <vector>

#include "yvkk/yvkklib.h"
#include "yvkk/yvkklibTesting.h"

namespace {

// Every call is appended to calls; current holds the last accepted one; a non-zero failure is what
// the setter returns instead of 0.
struct ProxyState {
  std::mutex lock;
  std::vector<yvkkProxyCall> calls;
  yvkkProxyCall current;
  int failure = 0;
};

// Built on first use, so the state exists whatever order static data starts in.
ProxyState& State() {
  static ProxyState state;
  return state;
}

}  // namespace

extern "C" int YVKK_SetHTTPProxy(const char* host, unsigned int port, const char* noProxy, bool enabled) {
  yvkkProxyCall call;
  call.host = host != nullptr ? host : "";
  call.port = port;
  call.noProxy = noProxy != nullptr ? noProxy : "";
  call.enabled = enabled;
  ProxyState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.calls.push_back(call);
  // The call is already recorded here, so a refused call still shows in the list while current
  // keeps the earlier settings.
  if (state.failure != 0) return state.failure;
  state.current = call;
  return 0;
}

std::vector<yvkkProxyCall> yvkkProxyCalls() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().calls;
}

void yvkkFailSetHTTPProxy(int code) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().failure = code;
}

yvkkProxyCall yvkkCurrentProxy() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().current;
}

// Back to no calls, a default-constructed current and no failure.
void yvkkResetTesting() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().calls.clear();
  State().current = yvkkProxyCall();
  State().failure = 0;
}
