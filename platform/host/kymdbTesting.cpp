// Test switches and records of the host stand-in's jixlib_ functions.
#include "host/hostState.h"
#include "host/sessionsTesting.h"
#include "host/statsTesting.h"
#include "host/jixlibTesting.h"
#include "kymdbInternal.h"
#include "host/policyTesting.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace {

// jixhostCall::count_ sizes the per-call arrays below; each call value is used as an index into
// them.
constexpr size_t kCallCount = static_cast<size_t>(jixhostCall::count_);

// The plan for one kind of call: skip calls pass first, then the next failures calls are taken. 0
// means no plan, and -1 never runs out.
struct CallState {
    uint32_t skip = 0;
    int32_t failures = 0; // -1: every call after the skipped ones
};

// An action planned to run before one call.
struct PlannedAction {
    uint32_t skip = 0;
    std::function<void()> action;
};

// Everything here is replaced as a whole by jixhostResetTesting and guarded by gMutex. The call
// counts and the armed counts live in atomics beside it.
struct TestingState {
    std::array<CallState, kCallCount> calls{};
    std::array<PlannedAction, kCallCount> actions{};
    std::array<CallState, kCallCount> drops{};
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
// The same for the calls planned to be dropped, and for planned actions.
std::atomic<uint32_t> gDropsArmed{0};
std::atomic<uint32_t> gActionsArmed{0};

// Runs the action planned for the call when its turn has come, outside the
// lock, so that it may call the host itself.
void RunPlannedAction(jixhostCall call)
{
    // Fast path: with no action planned for any call, return without taking the lock.
    if (gActionsArmed.load(std::memory_order_acquire) == 0)
        return;
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        PlannedAction& planned = gState.actions[static_cast<size_t>(call)];
        if (!planned.action)
            return;
        // skip is counted down on each call first; with skip 2 the action runs before the third
        // call.
        if (planned.skip > 0) {
            --planned.skip;
            return;
        }
        // The action is moved out and its slot emptied, so a planned action runs at most once. It
        // runs after the lock is released, so it can call jixhost functions that take gMutex.
        action.swap(planned.action);
        gActionsArmed.fetch_sub(1, std::memory_order_release);
    }
    action();
}
std::atomic<bool> gKeepNotifications{true};

// Whether the planned call comes now; call it holding gMutex.
bool TakePlanned(CallState& state, std::atomic<uint32_t>& armed)
{
    // 0 means nothing is planned. Skips are used up before any call is taken: with skip 1 and
    // failures 2, call one passes, calls two and three are taken, the armed count drops at the
    // third, and call four passes.
    if (state.failures == 0)
        return false;
    if (state.skip > 0) {
        --state.skip;
        return false;
    }
    // A plan of -1 never reaches zero, so it stays armed and takes every later call until it is
    // replaced or reset.
    if (state.failures > 0 && --state.failures == 0)
        armed.fetch_sub(1, std::memory_order_release);
    return true;
}

void Plan(CallState& state, std::atomic<uint32_t>& armed, uint32_t skip, int32_t times)
{
    // Replanning overwrites skip and the count. The armed counter moves only when a call kind goes
    // from no plan to a plan or back, so it counts call kinds with a plan. times 0 cancels a plan,
    // and any negative times becomes -1.
    const bool wasArmed = state.failures != 0;
    state.skip = skip;
    state.failures = times < 0 ? -1 : times;
    const bool isArmed = state.failures != 0;
    if (isArmed && !wasArmed)
        armed.fetch_add(1, std::memory_order_release);
    else if (!isArmed && wasArmed)
        armed.fetch_sub(1, std::memory_order_release);
}

} // namespace

bool jixhostEnterCall(jixhostCall call)
{
    // The call is counted before anything else, so a call that fails or runs a planned action
    // still shows in jixhostCallCount.
    gCallCounts[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed);
    // The planned action runs before the failure check, so an action can change state that the
    // same call then sees.
    RunPlannedAction(call);
    // With no failure planned anywhere, the call is answered without the lock.
    if (gArmed.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> lock(gMutex);
    return TakePlanned(gState.calls[static_cast<size_t>(call)], gArmed);
}

bool jixhostDropsCall(jixhostCall call)
{
    // Drops have their own plans and armed counter. The call is not counted again here, because
    // jixhostEnterCall already counted it.
    if (gDropsArmed.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> lock(gMutex);
    return TakePlanned(gState.drops[static_cast<size_t>(call)], gDropsArmed);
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
    Plan(gState.calls[static_cast<size_t>(call)], gArmed, skip, times);
}

void jixhostDropCall(jixhostCall call, uint32_t skip, int32_t times)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Plan(gState.drops[static_cast<size_t>(call)], gDropsArmed, skip, times);
}

bool jixhostStoreUnderName(const char* database, const std::string& item, const std::string& property,
                           const std::string& value, std::string* error)
{
    // Builds a single property statement and applies it directly, without the seed parser's name
    // and value checks.
    kymdbSeedStatement statement;
    statement.isProperty = true;
    statement.database = database;
    statement.item = item;
    statement.property = property;
    statement.value = value;
    return kymdbApplySeed({statement}, error);
}

bool jixhostStoreUnchecked(const char* database, const char* item, const std::string& property,
                           const std::string& value, std::string* error)
{
    return jixhostStoreUnderName(database, item, property, value, error);
}

void jixhostBeforeCall(jixhostCall call, std::function<void()> action, uint32_t skip)
{
    std::lock_guard<std::mutex> lock(gMutex);
    PlannedAction& planned = gState.actions[static_cast<size_t>(call)];
    const bool wasArmed = static_cast<bool>(planned.action);
    planned.skip = skip;
    planned.action = std::move(action);
    const bool isArmed = static_cast<bool>(planned.action);
    if (isArmed && !wasArmed)
        gActionsArmed.fetch_add(1, std::memory_order_release);
    else if (!isArmed && wasArmed)
        gActionsArmed.fetch_sub(1, std::memory_order_release);
}

void jixhostResetTesting()
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // Replacing the whole TestingState drops planned failures, drops, actions and the records
        // kept so far. The atomics are zeroed in the same locked section.
        gState = TestingState();
        for (std::atomic<uint32_t>& count : gCallCounts)
            count.store(0, std::memory_order_relaxed);
        gArmed.store(0, std::memory_order_release);
        gDropsArmed.store(0, std::memory_order_release);
        gActionsArmed.store(0, std::memory_order_release);
    }
    // The other subsystems are reset after the lock is released. gKeepNotifications is not touched
    // here and keeps its last setting.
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
    // Returns a copy, so the caller can read it while calls keep recording.
    return gState.notifications;
}

std::vector<jixhostClientSearch> jixhostClientSearches()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gState.searches;
}
