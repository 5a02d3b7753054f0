// The stand-in host's statistics: numbered counters, RADIUS MIB snapshots
// and address-pool usage, all as the tests set them (host/statsTesting.h).
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/jixlibStats.h"
#include "host/statsTesting.h"

namespace {

// The length of the per-call arrays, taken from the enum's count_ entry; every call index used
// must be below it.
constexpr int kCallCount = static_cast<int>(jixhostStatsCall::count_);

// The numbered statistics that are no counters.
constexpr uint16_t kSecondsSinceStart = 0;
// Kept by jixlib_statsReset, together with statistic 0.
constexpr uint16_t kCurrentSessions = 61;

// A snapshot owns copies of everything it hands out, so the records stay
// valid and unchanged until it is released, whatever the tests set later.
struct ServerSnapshot {
  // info.nasClients points into clients, so clients must not be resized once the snapshot is
  // built.
  _JixMibInfo_t info;
  std::vector<_NasClientMibEntry_t> clients;
};

struct ClientSnapshot {
  _ClientMibInfo_t info;
  std::vector<_ProxyTargetMibEntry_t> targets;
  // The texts that targets[i].name points into; index i of names belongs to index i of targets.
  std::vector<std::string> names;
};

struct PoolCounts {
  uint32_t total;
  uint32_t available;
};

// All of the statistics state sits behind one mutex. failing and calls are indexed by the call's
// enum value.
struct StatsState {
  std::mutex mutex;
  bool failing[kCallCount] = {};
  uint32_t calls[kCallCount] = {};
  std::vector<jixhostStatistic> records;
  _JixMibInfo_t serverInfo{};
  std::vector<_NasClientMibEntry_t> clients;
  _ClientMibInfo_t clientInfo{};
  std::vector<jixhostProxyTarget> targets;
  // Once set, a snapshot reports nasClientCount and proxyTargetCount instead of the sizes of the
  // vectors, until jixhostStatsReset.
  bool overrideCounts = false;
  int32_t nasClientCount = 0;
  int32_t proxyTargetCount = 0;
  std::map<std::string, PoolCounts> pools;
  // Snapshots made, less those released or dropped by a failed struct call; it never goes below 0.
  uint32_t openSnapshots = 0;
  bool hasStartTime = false;
  int32_t startTime = 0;
};

// A function-local static, built on first use and shared by every call.
StatsState& State() {
  static StatsState state;
  return state;
}

// Counts the call; true when it is to fail. Takes the state's lock itself.
bool Enter(jixhostStatsCall call) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const int i = static_cast<int>(call);
  ++state.calls[i];
  return state.failing[i];
}

// The number of entries a snapshot reports, and how many it holds.
int32_t ReportedCount(bool overrideCounts, int32_t overridden, size_t held) {
  // With the override 5 and 2 entries held, 5 is reported while only 2 entries exist.
  return overrideCounts ? overridden : static_cast<int32_t>(held);
}

uint16_t PoolCount(jixhostStatsCall call, const char* pool, void* value, uint16_t* length, bool total) {
  // Answers 0 on success and 1 for the failure switch, a null argument, room under 4 bytes or an
  // unknown pool. Because Enter runs first, a call with bad arguments is still counted.
  if (Enter(call)) return 1;
  if (pool == nullptr || value == nullptr || length == nullptr || *length < sizeof(uint32_t)) return 1;
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto found = state.pools.find(pool);
  if (found == state.pools.end()) return 1;
  const uint32_t count = total ? found->second.total : found->second.available;
  // Writes the 4-byte count in host byte order and sets *length to 4.
  std::memcpy(value, &count, sizeof count);
  *length = sizeof count;
  return 0;
}

// Statistic 0: the signed seconds since the server started, the second
// under way counted, so that a server asked in the second it started has
// been up for 1 and one whose start lies ahead for 0 or less.
uint32_t SecondsSinceStart(int32_t startTime) {
  // The difference is taken in 64 bits, then narrowed to 32 bits and read as unsigned. With start
  // 1000 and now 1000 the result is 1; now 1009 gives 10; start 1005 and now 1000 gives -4, handed
  // out as its unsigned bit pattern.
  const int64_t seconds = static_cast<int64_t>(std::time(nullptr)) - startTime + 1;
  return static_cast<uint32_t>(static_cast<int32_t>(seconds));
}

bool WriteRecord(unsigned char* out, size_t* written, uint16_t room, uint16_t id, uint32_t value) {
  // A record is written whole or not at all: the id bytes, then the value bytes, advancing by
  // JIXLIB_STAT_RECORD_SIZE.
  if (*written + JIXLIB_STAT_RECORD_SIZE > room) return false;
  std::memcpy(out + *written, &id, sizeof id);
  std::memcpy(out + *written + sizeof id, &value, sizeof value);
  *written += JIXLIB_STAT_RECORD_SIZE;
  return true;
}

// A handle whose record cannot be had is finished by the host itself: its
// callers do not release it.
void Forget(uint32_t& openSnapshots) {
  // Stops at 0 so a stray extra call cannot wrap the count.
  if (openSnapshots > 0) --openSnapshots;
}

}  // namespace

extern "C" {

uint16_t jixlib_statGetAllStats(void* buffer, uint16_t* size) {
  // On entry *size is the room in buffer; on return it is the bytes written. A truncated result
  // still answers 0.
  if (Enter(jixhostStatsCall::statGetAllStats)) return 1;
  if (buffer == nullptr || size == nullptr) return 1;
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t written = 0;
  bool full = false;
  // A computed statistic 0 is put first only when a start time is set and the records do not list
  // id 0. A listed id 0 instead gets the computed value at its own position.
  if (state.hasStartTime) {
    bool listed = false;
    for (const jixhostStatistic& record : state.records) listed = listed || record.id == 0;
    if (!listed) full = !WriteRecord(out, &written, *size, 0, SecondsSinceStart(state.startTime));
  }
  // All records have one size, so after the first record that does not fit no later one can fit.
  for (size_t i = 0; i < state.records.size() && !full; ++i) {
    const jixhostStatistic& record = state.records[i];
    const uint32_t value =
        record.id == 0 && state.hasStartTime ? SecondsSinceStart(state.startTime) : record.value;
    full = !WriteRecord(out, &written, *size, record.id, value);
  }
  *size = static_cast<uint16_t>(written);
  return 0;
}

void jixlib_statsReset(void) {
  // Counted, but the failure switch has no effect here.
  Enter(jixhostStatsCall::statsReset);
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Counters start again from 0; the time since the start and the number
  // of sessions now open are no counts of what happened, and stay.
  for (jixhostStatistic& record : state.records) {
    if (record.id != kSecondsSinceStart && record.id != kCurrentSessions) record.value = 0;
  }
}

// Hands out an owned ServerSnapshot as an opaque handle. The caller ends it with
// jixlib_ReleaseMibInfo, or it ends when jixlib_GetMibStruct fails.
void* jixlib_GetCurrentMibInfo(bool /*latest*/) {
  if (Enter(jixhostStatsCall::GetCurrentMibInfo)) return nullptr;
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto snapshot = std::make_unique<ServerSnapshot>();
  snapshot->info = state.serverInfo;
  // A start time that was set overrides the one in the stored server info.
  if (state.hasStartTime) snapshot->info.startTime = state.startTime;
  snapshot->clients = state.clients;
  snapshot->info.nasClientCount = ReportedCount(state.overrideCounts, state.nasClientCount, state.clients.size());
  // The pointer is null when the reported count is not positive or no entries are held: an
  // override of 3 with no clients reports 3 and a null pointer.
  const bool hasEntries = snapshot->info.nasClientCount > 0 && !snapshot->clients.empty();
  snapshot->info.nasClients = hasEntries ? snapshot->clients.data() : nullptr;
  ++state.openSnapshots;
  return snapshot.release();
}

_JixMibInfo_t* jixlib_GetMibStruct(void* handle, uint32_t* length) {
  // A null handle returns before Enter, so that call is not counted.
  if (handle == nullptr) return nullptr;
  if (Enter(jixhostStatsCall::GetMibStruct)) {
    // On failure the handle is freed here and must not be used or released again.
    delete static_cast<ServerSnapshot*>(handle);
    StatsState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    Forget(state.openSnapshots);
    return nullptr;
  }
  if (length != nullptr) *length = sizeof(_JixMibInfo_t);
  // Points into the snapshot, valid until it is released.
  return &static_cast<ServerSnapshot*>(handle)->info;
}

void jixlib_ReleaseMibInfo(void* handle) {
  // Counted even for a null handle.
  Enter(jixhostStatsCall::ReleaseMibInfo);
  if (handle == nullptr) return;
  delete static_cast<ServerSnapshot*>(handle);
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.openSnapshots > 0) --state.openSnapshots;
}

void* jixlib_GetCurrentClientMibInfo(bool /*latest*/) {
  if (Enter(jixhostStatsCall::GetCurrentClientMibInfo)) return nullptr;
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto snapshot = std::make_unique<ClientSnapshot>();
  snapshot->info = state.clientInfo;
  snapshot->names.reserve(state.targets.size());
  for (const jixhostProxyTarget& target : state.targets) {
    // The copied entry's name is rebuilt below to point into this snapshot.
    snapshot->targets.push_back(target.entry);
    snapshot->names.push_back(target.name);
  }
  // The name objects point into the snapshot's own texts; an empty name has
  // no text, only the object's inline empty one.
  for (size_t i = 0; i < snapshot->targets.size(); ++i) {
    _JixHostString_t& name = snapshot->targets[i].name;
    name = _JixHostString_t{};
    name.empty = name.emptyText;
    // The name "" gives a null text and length 0; "proxy1" gives the snapshot's copy, length 6 and
    // capacity 6.
    name.text = snapshot->names[i].empty() ? nullptr : snapshot->names[i].c_str();
    name.length = static_cast<int32_t>(snapshot->names[i].size());
    name.capacity = name.length;
  }
  // Same rule as the server snapshot: an override replaces the number of targets held.
  snapshot->info.proxyTargetCount =
      ReportedCount(state.overrideCounts, state.proxyTargetCount, state.targets.size());
  const bool hasEntries = snapshot->info.proxyTargetCount > 0 && !snapshot->targets.empty();
  snapshot->info.proxyTargets = hasEntries ? snapshot->targets.data() : nullptr;
  ++state.openSnapshots;
  return snapshot.release();
}

_ClientMibInfo_t* jixlib_GetClientMibStruct(void* handle, uint32_t* length) {
  if (handle == nullptr) return nullptr;
  // As with the server snapshot, a failure frees the handle and leaves the caller nothing to
  // release.
  if (Enter(jixhostStatsCall::GetClientMibStruct)) {
    delete static_cast<ClientSnapshot*>(handle);
    StatsState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    Forget(state.openSnapshots);
    return nullptr;
  }
  if (length != nullptr) *length = sizeof(_ClientMibInfo_t);
  return &static_cast<ClientSnapshot*>(handle)->info;
}

void jixlib_ReleaseClientMibInfo(void* handle) {
  // Counted even for a null handle, like jixlib_ReleaseMibInfo.
  Enter(jixhostStatsCall::ReleaseClientMibInfo);
  if (handle == nullptr) return;
  delete static_cast<ClientSnapshot*>(handle);
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.openSnapshots > 0) --state.openSnapshots;
}

void jixlib_copyRateStatistics(_JixMibInfo_t* info) {
  // Copies only rateInterval and rates into the caller's struct; its other fields are left as they
  // were. The call is counted even for a null pointer.
  Enter(jixhostStatsCall::copyRateStatistics);
  if (info == nullptr) return;
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  info->rateInterval = state.serverInfo.rateInterval;
  std::memcpy(info->rates, state.serverInfo.rates, sizeof info->rates);
}

// These two calls are only counted; they change no state.
void jixlib_RefreshNasClients(void) { Enter(jixhostStatsCall::RefreshNasClients); }

void jixlib_RefreshProxyTargets(void) { Enter(jixhostStatsCall::RefreshProxyTargets); }

uint16_t jixlib_GetAddressesTotal(int32_t /*reserved*/, const char* pool, void* value, uint16_t* length) {
  // reserved is ignored; the work is done in PoolCount.
  return PoolCount(jixhostStatsCall::GetAddressesTotal, pool, value, length, true);
}

uint16_t jixlib_GetAddressesAvailable(int32_t /*reserved*/, const char* pool, void* value, uint16_t* length) {
  return PoolCount(jixhostStatsCall::GetAddressesAvailable, pool, value, length, false);
}

}  // extern "C"

void jixhostStatsFailCall(jixhostStatsCall call, bool fail) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The switch stays set until it is cleared or jixhostStatsReset runs.
  state.failing[static_cast<int>(call)] = fail;
}

uint32_t jixhostStatsCallCount(jixhostStatsCall call) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.calls[static_cast<int>(call)];
}

void jixhostSetStatistics(const std::vector<jixhostStatistic>& records) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The records' order is the order jixlib_statGetAllStats writes them in.
  state.records = records;
}

void jixhostSetServerMib(const _JixMibInfo_t& info, const std::vector<_NasClientMibEntry_t>& clients) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.serverInfo = info;
  // The stored count and pointer are zeroed, because each snapshot computes its own from the held
  // entries or the override.
  state.serverInfo.nasClientCount = 0;
  state.serverInfo.nasClients = nullptr;
  state.clients = clients;
}

void jixhostSetClientMib(const _ClientMibInfo_t& info, const std::vector<jixhostProxyTarget>& targets) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.clientInfo = info;
  // As with the server info, count and pointer are filled in per snapshot.
  state.clientInfo.proxyTargetCount = 0;
  state.clientInfo.proxyTargets = nullptr;
  state.targets = targets;
}

void jixhostOverrideMibCounts(int32_t nasClientCount, int32_t proxyTargetCount) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Applies to both kinds of snapshot, and only to those built after this call.
  state.overrideCounts = true;
  state.nasClientCount = nasClientCount;
  state.proxyTargetCount = proxyTargetCount;
}

void jixhostSetAddressPool(const std::string& pool, uint32_t total, uint32_t available) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Setting a pool name again replaces its counts.
  state.pools[pool] = PoolCounts{total, available};
}

void jixhostSetServerStartTime(int32_t startTime) {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.hasStartTime = true;
  state.startTime = startTime;
}

uint32_t jixhostStatsOpenSnapshots() {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.openSnapshots;
}

void jixhostStatsReset() {
  StatsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (int i = 0; i < kCallCount; ++i) {
    state.failing[i] = false;
    state.calls[i] = 0;
  }
  state.records.clear();
  state.serverInfo = _JixMibInfo_t{};
  state.clients.clear();
  state.clientInfo = _ClientMibInfo_t{};
  state.targets.clear();
  state.overrideCounts = false;
  state.nasClientCount = 0;
  state.proxyTargetCount = 0;
  state.pools.clear();
  // Handles still held stay valid objects, since they own their data, but they no longer count as
  // open.
  state.openSnapshots = 0;
  state.hasStartTime = false;
  state.startTime = 0;
}
