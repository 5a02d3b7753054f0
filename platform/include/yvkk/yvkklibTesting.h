// Test-only controls of the client library stand-in (yvkk/yvkklib.h): the
// calls of YVKK_SetHTTPProxy as they arrived, and a failure switch. Never
// used by the library.
#ifndef RADKYM_PLATFORM_YVKK_YVKKLIBTESTING_H
#define RADKYM_PLATFORM_YVKK_YVKKLIBTESTING_H

#include <cstdint>
#include <string>
#include <vector>

// One YVKK_SetHTTPProxy call as the library received it.
struct yvkkProxyCall {
  std::string host;
  uint32_t port = 0;
  std::string noProxy;
  bool enabled = false;
};

// The calls since the last reset, failed ones included, in order.
std::vector<yvkkProxyCall> yvkkProxyCalls();

// The code that later calls answer: 0 lets them succeed; any other code
// makes them fail with it and keep the settings held before.
void yvkkFailSetHTTPProxy(int code);

// The settings the library holds now (none at first: an empty host, port 0,
// not enabled).
yvkkProxyCall yvkkCurrentProxy();

// No calls recorded, no failure, no settings held.
void yvkkResetTesting();

#endif
