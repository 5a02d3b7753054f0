// Reading the host's RADIUS MIB snapshots: holders that release a snapshot
// on every way out, the counters of a NAS client and of a proxy target in
// the order in which the statistics answers list them, and the texts of a
// record's name and address fields.
#ifndef JIX_RADJIXMIBRECORDS_H
#define JIX_RADJIXMIBRECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/jixlibStats.h"

// A server snapshot, released when the holder goes. Info() is null when the
// host gave no handle or no record; then there is nothing to read.
class radJixServerSnapshot {
 public:
  explicit radJixServerSnapshot(bool latest);
  ~radJixServerSnapshot();
  radJixServerSnapshot(const radJixServerSnapshot&) = delete;
  radJixServerSnapshot& operator=(const radJixServerSnapshot&) = delete;

  const _JixMibInfo_t* Info() const { return info; }
  // The number of NAS-client entries; 0 for a count of 0 or less.
  uint32_t ClientCount() const;
  const _NasClientMibEntry_t& Client(uint32_t i) const { return info->nasClients[i]; }
  // Releases the snapshot now; Info() is null afterwards.
  void Release();

 private:
  void* handle;
  const _JixMibInfo_t* info;
};

// The same for the client role towards the proxy targets.
class radJixClientSnapshot {
 public:
  explicit radJixClientSnapshot(bool latest);
  ~radJixClientSnapshot();
  radJixClientSnapshot(const radJixClientSnapshot&) = delete;
  radJixClientSnapshot& operator=(const radJixClientSnapshot&) = delete;

  const _ClientMibInfo_t* Info() const { return info; }
  uint32_t TargetCount() const;
  const _ProxyTargetMibEntry_t& Target(uint32_t i) const { return info->proxyTargets[i]; }
  void Release();

 private:
  void* handle;
  const _ClientMibInfo_t* info;
};

// One counter of an entry: its attribute (and raw column) name and field.
struct radJixNasClientCounter {
  const char* name;
  uint32_t _NasClientMibEntry_t::*field;
};
struct radJixProxyTargetCounter {
  const char* name;
  uint32_t _ProxyTargetMibEntry_t::*field;
};

inline constexpr size_t kNasClientCounterCount = 22;
inline constexpr size_t kProxyTargetCounterCount = 22;
extern const radJixNasClientCounter NasClientCounters[kNasClientCounterCount];
extern const radJixProxyTargetCounter ProxyTargetCounters[kProxyTargetCounterCount];

// The NAS client's name, read no further than its field.
std::string NasClientName(const _NasClientMibEntry_t& entry);
// The proxy target's name; empty when its name object holds no text.
const char* ProxyTargetName(const _ProxyTargetMibEntry_t& entry);
// "%u.%u.%u.%u", the most significant byte first.
std::string FormatIPv4(uint32_t address);
// "%u" of a counter.
std::string FormatCounter(uint32_t value);

#endif
