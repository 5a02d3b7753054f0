// The host stand-in's report states: four switches, all off at start.
#include <mutex>
#include <utility>
#include <vector>

#include "host/jixlibReports.h"
#include "host/reportsTesting.h"

namespace {

// Categories 0 to 3 have switches; any other is logged but changes and reports nothing.
constexpr int32_t kCategories = 4;

struct ReportStates {
  std::mutex lock;
  bool enabled[kCategories] = {false, false, false, false};
  std::vector<std::pair<int32_t, bool>> calls;
};

ReportStates& States() {
  static ReportStates states;
  return states;
}

bool Known(int32_t category) { return category >= 0 && category < kCategories; }

}  // namespace

extern "C" void jixlib_setReportState(int32_t category, uint8_t enable) {
  ReportStates& states = States();
  std::lock_guard<std::mutex> guard(states.lock);
  // Every call is logged, unknown categories included, with enable reduced to a bool.
  states.calls.emplace_back(category, enable != 0);
  if (Known(category)) states.enabled[category] = enable != 0;
}

extern "C" uint8_t jixlib_getReportState(int32_t category) {
  ReportStates& states = States();
  std::lock_guard<std::mutex> guard(states.lock);
  // An unknown category reads as off.
  return Known(category) && states.enabled[category] ? 1 : 0;
}

std::vector<std::pair<int32_t, bool>> jixhostReportStateCalls() {
  ReportStates& states = States();
  std::lock_guard<std::mutex> guard(states.lock);
  return states.calls;
}

// Unlike jixlib_setReportState, this sets a switch without logging a call, and answers false for
// an unknown category.
bool jixhostSetReportEnabled(int32_t category, bool enabled) {
  if (!Known(category)) return false;
  ReportStates& states = States();
  std::lock_guard<std::mutex> guard(states.lock);
  states.enabled[category] = enabled;
  return true;
}

void jixhostResetReportStates() {
  ReportStates& states = States();
  std::lock_guard<std::mutex> guard(states.lock);
  // Every switch goes back off and the call log is emptied.
  for (bool& enabled : states.enabled) enabled = false;
  states.calls.clear();
}
