// The tests' holds on a certificate journal's life.
#include "serializer/radKymJournalSteps.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

namespace radKymJournalSteps {

namespace {

// The longest wait in milliseconds; a test value at or above it is not taken, so the environment
// can only shorten the wait.
constexpr int64_t kLockWaitMs = 20000;

}  // namespace

int64_t LockWaitMs() {
  // Read once, at the first call, and kept for the process. A value counts only when strtoll takes
  // the whole text and it lies in 0..19999: "500" gives 500, while "500ms", "-1" or "30000" give
  // 20000.
  static const int64_t wait = [] {
    const char* given = std::getenv("RADKYM_TEST_FOLDER_WAIT_MS");
    char* end = nullptr;
    const long long value = given != nullptr ? std::strtoll(given, &end, 10) : -1;
    return given != nullptr && end != given && *end == '\0' && value >= 0 && value < kLockWaitMs ? value
                                                                                                : kLockWaitMs;
  }();
  return wait;
}

void HoldAt(Step step) {
  // Parsed once. The text before the first colon must equal a step's name exactly, and its index
  // in kSteps is taken as the Step's value, so the two orders must match. "change-made:m" gives
  // {2, "m"}; no colon or an unknown name gives -1, which matches no step.
  static const std::pair<int, std::string> hold = []() -> std::pair<int, std::string> {
    static const char* const kSteps[] = {"journal-made",   "change-recorded", "change-made", "settle-decided",
                                         "record-removed", "read-noted",      "read-held",   "request-ended"};
    const char* given = std::getenv("RADKYM_TEST_JOURNAL_HOLD");
    const std::string text = given != nullptr ? given : "";
    const size_t colon = text.find(':');
    for (int at = 0; colon != std::string::npos && at < static_cast<int>(std::size(kSteps)); ++at)
      if (text.compare(0, colon, kSteps[at]) == 0) return {at, text.substr(colon + 1)};
    return {-1, std::string()};
  }();
  if (hold.first != static_cast<int>(step)) return;
  // The marker tells the test that the step is reached; if it cannot be made, the wait still runs
  // on the path.
  const int marker = ::open(hold.second.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (marker >= 0) ::close(marker);
  // Checks every 10 ms until the marker is gone.
  const struct timespec pause = {0, 10 * 1000000L};
  while (::access(hold.second.c_str(), F_OK) == 0) ::nanosleep(&pause, nullptr);
}

}  // namespace radKymJournalSteps
