// Test-only controls of the host stand-in's report states: every call of
// jixlib_setReportState as it arrived, and a reset. Never used by the
// library.
#ifndef RADKYM_PLATFORM_HOST_REPORTSTESTING_H
#define RADKYM_PLATFORM_HOST_REPORTSTESTING_H

#include <cstdint>
#include <utility>
#include <vector>

// (category, enable) of each jixlib_setReportState call since the last
// reset, in call order.
std::vector<std::pair<int32_t, bool>> jixhostReportStateCalls();

// Switches report `category` (0 to 3) as the server's configuration does at
// start, without recording a call; false for another category.
bool jixhostSetReportEnabled(int32_t category, bool enabled);

// All four reports off and no calls recorded.
void jixhostResetReportStates();

#endif
