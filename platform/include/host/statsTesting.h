// Test-only controls of the host stand-in's statistics functions
// (host/jixlibStats.h): what the counters, snapshots and address pools
// hold, calls that fail, call counts and the snapshots still held. Never
// used by the library. Every value starts empty: no statistics records, no
// NAS clients, no proxy targets, no pools.
#ifndef RADKYM_PLATFORM_HOST_STATSTESTING_H
#define RADKYM_PLATFORM_HOST_STATSTESTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/jixlibStats.h"

enum class jixhostStatsCall : int {
  statGetAllStats,          // fails with a non-zero result
  statsReset,               // never fails; sets every numbered statistic
                            // but 0 (the seconds since the start) and 61
                            // (the sessions open now) to 0
  GetCurrentMibInfo,        // fails by answering null
  GetMibStruct,             // fails by answering null; the host then ends
                            // the snapshot itself, and its handle must not
                            // be released
  ReleaseMibInfo,           // counted only
  GetCurrentClientMibInfo,  // fails by answering null
  GetClientMibStruct,       // the same
  ReleaseClientMibInfo,     // counted only
  copyRateStatistics,       // counted only
  RefreshNasClients,        // counted only
  RefreshProxyTargets,      // counted only
  GetAddressesTotal,        // fails with a non-zero result
  GetAddressesAvailable,    // fails with a non-zero result
  count_
};

// While set, every call of `call` fails as its comment says.
void jixhostStatsFailCall(jixhostStatsCall call, bool fail = true);
// Calls made since the last reset, failed ones included.
uint32_t jixhostStatsCallCount(jixhostStatsCall call);

// One numbered statistic as jixlib_statGetAllStats hands it out.
struct jixhostStatistic {
  uint16_t id;
  uint32_t value;
};
// The records of the next readings, in this order; as many as fit the
// caller's room.
void jixhostSetStatistics(const std::vector<jixhostStatistic>& records);

// The server snapshot: the record's own fields (its count and entry pointer
// are ignored) and the NAS clients, in order. jixlib_copyRateStatistics
// copies the record's rate block.
void jixhostSetServerMib(const _JixMibInfo_t& info, const std::vector<_NasClientMibEntry_t>& clients);

// One proxy target: the entry's counters (its name object is ignored) and
// its name; an empty name leaves the name object without a text.
struct jixhostProxyTarget {
  _ProxyTargetMibEntry_t entry;
  std::string name;
};
// The client-role snapshot, as above.
void jixhostSetClientMib(const _ClientMibInfo_t& info, const std::vector<jixhostProxyTarget>& targets);

// Makes later snapshots report this entry count instead of the number of
// entries, with no entries behind a count of 0 or less; resetting clears
// it. For hosts that report a count of none as a negative number.
void jixhostOverrideMibCounts(int32_t nasClientCount, int32_t proxyTargetCount);

// The counts of an address pool; a pool not set here is unknown to the host
// and both its functions fail.
void jixhostSetAddressPool(const std::string& pool, uint32_t total, uint32_t available);

// The time the server started, in seconds since 1970-01-01 UTC: later server
// snapshots carry it whatever jixhostSetServerMib set, and statistic 0 is
// the seconds since then at the time of reading, the second under way
// counted (1 in the start's own second), in place of a record of id 0, or in
// front of the records when they have none. Resetting clears it.
void jixhostSetServerStartTime(int32_t startTime);

// Snapshots handed out and not yet released (server and client role).
uint32_t jixhostStatsOpenSnapshots();

// Clears every value, switch and count above. Snapshots still held stay
// valid until they are released.
void jixhostStatsReset();

#endif
