// The runtime's exception sink: keeps every report so tests can read them.
#include <mutex>
#include <string>
#include <vector>

#include "zep/zepRuntime.h"
#include "zep/zepRuntimeTesting.h"

namespace {

std::mutex& ReportsLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

}  // namespace

void zepHandleException(const char* text) {
  try {
    std::lock_guard<std::mutex> guard(ReportsLock());
    Reports().emplace_back(text != nullptr ? text : "");
  } catch (...) {
    // A report that cannot be kept is dropped; the caller relies on a return.
  }
}

std::vector<std::string> zepRuntimeTest_HandledExceptions() {
  std::lock_guard<std::mutex> guard(ReportsLock());
  return Reports();
}

void zepRuntimeTest_ClearHandledExceptions() {
  std::lock_guard<std::mutex> guard(ReportsLock());
  Reports().clear();
}
