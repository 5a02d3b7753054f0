// The statistics tables and the text forms of their readings.
#include "jix/radJixStatisticsTables.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/jixlibStats.h"
#include "zep/zepException.h"

namespace {

// Ends every table; the id is the number of statistic ids.
constexpr StatTableEntry kEnd = {nullptr, JIXLIB_STAT_COUNT, 0};

// Returned by FormatStatisticValue in place of the uptime text when the id 0 reading is not
// positive.
const char kBeforeStart[] = "ERROR - current time is before server start time";

}  // namespace

// Ids are not contiguous and need not be in order, since FillStatTree inserts each row into a tree
// ordered by id. The walk stops at kEnd, whose null name marks the end, so the terminating row is
// never inserted.
const StatTableEntry AuthStatTable[] = {
    {"totalRequestsReceived", 1, 0},
    {"totalAccepts", 2, 0},
    {"totalRejects", 3, 0},
    {"invalidRequests", 4, 0},
    {"silentlyDiscardedRequests", 5, 0},
    {"unknownUserOrBadPasswordRequests", 6, 0},
    {"checkListFailureRequests", 7, 0},
    {"insufficientResourcesRequests", 8, 0},
    {"retriesSent", 9, 0},
    {"retryPacketsSent", 10, 0},
    {"badProxyRequests", 27, 0},
    {"proxyFailuresReceived", 29, 0},
    {"challengesSent", 30, 0},
    {"acceptsCurrent", 72, 0},
    {"acceptsAverage", 73, 0},
    {"acceptsPeak", 74, 0},
    {"rejectsCurrent", 75, 0},
    {"rejectsAverage", 76, 0},
    {"rejectsPeak", 77, 0},
    {"droppedPackets", 115, 0},
    kEnd,
};

const StatTableEntry AcctStatTable[] = {
    {"transactionStarts", 11, 0},
    {"transactionStops", 12, 0},
    {"invalidRequests", 13, 0},
    {"invalidClients", 14, 0},
    {"invalidSharedSecretRequests", 15, 0},
    {"insufficientResources", 16, 0},
    {"retries", 17, 0},
    {"retryPackets", 18, 0},
    {"proxyFailures", 28, 0},
    {"transactionOns", 31, 0},
    {"transactionOffs", 32, 0},
    {"startsCurrent", 78, 0},
    {"startsAverage", 79, 0},
    {"startsPeak", 80, 0},
    {"stopsCurrent", 81, 0},
    {"stopsAverage", 82, 0},
    {"stopsPeak", 83, 0},
    {"interimRequests", 114, 0},
    {"droppedPackets", 116, 0},
    kEnd,
};

const StatTableEntry ProxyStatTable[] = {
    {"authenticationTransactions", 19, 0},
    {"accountingTransactions", 20, 0},
    {"timeOuts", 21, 0},
    {"invalidResponses", 22, 0},
    {"invalidSharedSecretTransactions", 23, 0},
    {"insufficientResourcesTransactions", 24, 0},
    {"retryPackets", 25, 0},
    {"retries", 26, 0},
    {"authenticationRequestsCurrent", 84, 0},
    {"authenticationRequestsAverage", 85, 0},
    {"authenticationRequestsPeak", 86, 0},
    {"accountingRequestsCurrent", 87, 0},
    {"accountingRequestsAverage", 88, 0},
    {"accountingRequestsPeak", 89, 0},
    kEnd,
};

// Holds id 0, the only id that FormatStatisticValue shows as an uptime rather than a plain number.
const StatTableEntry OthersStatTable[] = {
    {"secondsSinceServerStarted", 0, 0},
    {"currentSessions", 61, 0},
    kEnd,
};

// Uses the nothrow form of new so that an allocation failure surfaces as zepOutOfMemoryException
// carrying `what`, not as std::bad_alloc.
void FillStatTree(radJixStatTree& tree, const StatTableEntry* table, const char* what) {
  for (const StatTableEntry* row = table; row->name != nullptr; ++row) {
    radJixStatMap* node = new (std::nothrow) radJixStatMap(row->id, row->name);
    if (node == nullptr) ZEP_THROW(zepOutOfMemoryException, what);
    tree.Insert(node);
  }
}

// Copies with memcpy so that bytes at any alignment can be read; the id is taken in host byte
// order from the first two bytes.
uint16_t StatRecordId(const unsigned char* record) {
  uint16_t id;
  std::memcpy(&id, record, sizeof id);
  return id;
}

// The value starts right after the 2-byte id, at offset 2.
uint32_t StatRecordValue(const unsigned char* record) {
  uint32_t value;
  std::memcpy(&value, record + sizeof(uint16_t), sizeof value);
  return value;
}

std::string FormatStatisticValue(uint16_t id, uint32_t value) {
  char text[64];
  if (id != 0) {
    // A uint32_t has at most 10 decimal digits, so 64 bytes always fit.
    std::snprintf(text, sizeof text, "%" PRIu32, value);
    return text;
  }
  // Reread as signed, a reading of 0 or any reading with its top bit set counts as not positive.
  if (static_cast<int32_t>(value) <= 0) return kBeforeStart;
  // Example: 90061 gives 1 day; 90061 % 86400 = 3661 gives 1 hour; 90061 % 3600 = 61 gives 1
  // minute and 1 second, so the text is "1 Days, 01:01:01".
  const uint32_t days = value / 86400;
  const uint32_t hours = value % 86400 / 3600;
  const uint32_t minutes = value % 3600 / 60;
  const uint32_t seconds = value % 60;
  std::snprintf(text, sizeof text, "%" PRIu32 " Days, %02" PRIu32 ":%02" PRIu32 ":%02" PRIu32, days, hours, minutes,
                seconds);
  return text;
}
