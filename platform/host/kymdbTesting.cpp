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
// Every call is counted and checked for a planned failure; most runs plan
// none, so that a call then costs two atomic operations, not a lock.
std::array<std::atomic<uint32_t>, kCallCount> gCallCounts{};
// How many calls have a failure planned (failures other than 0).
std::atomic<uint32_t> gArmed{0};
std::atomic<bool> gKeepNotifications{true};

} // namespace

bool jixhostEnterCall(jixhostCall call)
{
    gCallCounts[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed);
    if (gArmed.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> lock(gMutex);
    CallState& state = gState.calls[static_cast<size_t>(call)];
    if (state.failures == 0)
        return false;
    if (state.skip > 0) {
        --state.skip;
        return false;
    }
    if (state.failures > 0 && --state.failures == 0)
        gArmed.fetch_sub(1, std::memory_order_release);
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
    const bool wasArmed = state.failures != 0;
    state.skip = skip;
    state.failures = times < 0 ? -1 : times;
    const bool armed = state.failures != 0;
    if (armed && !wasArmed)
        gArmed.fetch_add(1, std::memory_order_release);
    else if (!armed && wasArmed)
        gArmed.fetch_sub(1, std::memory_order_release);
}

void jixhostResetTesting()
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gState = TestingState();
        for (std::atomic<uint32_t>& count : gCallCounts)
            count.store(0, std::memory_order_relaxed);
        gArmed.store(0, std::memory_order_release);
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
    return gCallCounts[static_cast<size_t>(call)].load(std::memory_order_relaxed);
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
