// Test switches and records of the host stand-in's jixlib_ functions.
#include "host/hostState.h"
#include "host/sessionsTesting.h"
#include "host/statsTesting.h"
#include "host/jixlibTesting.h"
#include "kymdbInternal.h"
#include "host/policyTesting.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace {

constexpr size_t kCallCount = static_cast<size_t>(jixhostCall::count_);

struct CallState {
    uint32_t calls = 0;
    uint32_t skip = 0;
    int32_t failures = 0; // -1: every call after the skipped ones
};

struct TestingState {
    std::array<CallState, kCallCount> calls{};
    std::vector<jixhostCacheNotification> notifications;
    std::vector<jixhostClientSearch> searches;
};

std::mutex gMutex;
TestingState gState;
std::atomic<bool> gKeepNotifications{true};

} // namespace

bool jixhostEnterCall(jixhostCall call)
{
    std::lock_guard<std::mutex> lock(gMutex);
    CallState& state = gState.calls[static_cast<size_t>(call)];
    ++state.calls;
    if (state.failures == 0)
        return false;
    if (state.skip > 0) {
        --state.skip;
        return false;
    }
    if (state.failures > 0)
        --state.failures;
    return true;
}

bool jixhostKeepsCacheNotifications()
{
    return gKeepNotifications.load(std::memory_order_relaxed);
}

void jixhostKeepCacheNotifications(bool keep)
{
    gKeepNotifications.store(keep, std::memory_order_relaxed);
}

void jixhostRecordNotification(jixhostCacheNotification notification)
{
    if (!jixhostKeepsCacheNotifications())
        return;
    std::lock_guard<std::mutex> lock(gMutex);
    gState.notifications.push_back(std::move(notification));
}

void jixhostRecordClientSearch(jixhostClientSearch search)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gState.searches.push_back(std::move(search));
}

void jixhostFailCall(jixhostCall call, uint32_t skip, int32_t times)
{
    std::lock_guard<std::mutex> lock(gMutex);
    CallState& state = gState.calls[static_cast<size_t>(call)];
    state.skip = skip;
    state.failures = times < 0 ? -1 : times;
}

void jixhostResetTesting()
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gState = TestingState();
    }
    jixhostResetAttributeUse();
    jixhostSetEnumerateStuck(false);
    jixhostSetEnumerateReversed(false);
    jixhostResetHostState();
    jixhostStatsReset();
    jixhostResetSessions();
    jixhostResetProviderUpdates();
}

uint32_t jixhostCallCount(jixhostCall call)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gState.calls[static_cast<size_t>(call)].calls;
}

std::vector<jixhostCacheNotification> jixhostCacheNotifications()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gState.notifications;
}

std::vector<jixhostClientSearch> jixhostClientSearches()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gState.searches;
}
