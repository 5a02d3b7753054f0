// Snapshot holders and the counter tables of the MIB entries.
#include "jix/radJixMibRecords.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Asks the host for the current server MIB handle (latest is passed through), then for its record;
// the length the host reports is not kept. With no handle, info stays null, so Info() is null and
// ClientCount() gives 0.
radJixServerSnapshot::radJixServerSnapshot(bool latest) : handle(jixlib_GetCurrentMibInfo(latest)), info(nullptr) {
  if (handle == nullptr) return;
  uint32_t length = 0;
  info = jixlib_GetMibStruct(handle, &length);
  // A handle without a record is the host's to keep: it is not released.
  if (info == nullptr) handle = nullptr;
}

// Releasing in the destructor frees the handle on every way out of the holder's scope, an
// exception's unwinding included.
radJixServerSnapshot::~radJixServerSnapshot() { Release(); }

// The count is tested for 0 or less before the cast, so a count of -1 gives 0 rather than
// 4294967295. Client(i) is only meant for i below this value, where the array is known to be
// present.
uint32_t radJixServerSnapshot::ClientCount() const {
  if (info == nullptr || info->nasClientCount <= 0 || info->nasClients == nullptr) return 0;
  return static_cast<uint32_t>(info->nasClientCount);
}

// Clearing both pointers makes a second call do nothing, so a Release() followed by the destructor
// releases the handle once. Client() must not be called afterwards, since it indexes info without
// a check.
void radJixServerSnapshot::Release() {
  if (handle != nullptr) jixlib_ReleaseMibInfo(handle);
  handle = nullptr;
  info = nullptr;
}

// Built the same way as the server snapshot, through the host's client MIB calls.
radJixClientSnapshot::radJixClientSnapshot(bool latest)
    : handle(jixlib_GetCurrentClientMibInfo(latest)), info(nullptr) {
  if (handle == nullptr) return;
  uint32_t length = 0;
  info = jixlib_GetClientMibStruct(handle, &length);
  // As in the server snapshot, a handle that gives no record is dropped without being released.
  if (info == nullptr) handle = nullptr;
}

radJixClientSnapshot::~radJixClientSnapshot() { Release(); }

// Same guard as ClientCount(): no record, a count of 0 or less, or a null array gives 0.
uint32_t radJixClientSnapshot::TargetCount() const {
  if (info == nullptr || info->proxyTargetCount <= 0 || info->proxyTargets == nullptr) return 0;
  return static_cast<uint32_t>(info->proxyTargetCount);
}

// Releases once and clears both pointers, as the server snapshot does.
void radJixClientSnapshot::Release() {
  if (handle != nullptr) jixlib_ReleaseClientMibInfo(handle);
  handle = nullptr;
  info = nullptr;
}

// Each entry pairs an attribute name with a pointer to a uint32_t member, read as
// entry.*NasClientCounters[k].field. The array size is fixed at 22. A longer list fails to
// compile, and a shorter one leaves trailing entries with a null name and field.
const radJixNasClientCounter NasClientCounters[kNasClientCounterCount] = {
    {"authenticationRequestsReceived", &_NasClientMibEntry_t::authAccessRequests},
    {"authenticationRequestsDuplicatesReceived", &_NasClientMibEntry_t::authDupAccessRequests},
    {"authenticationAcceptsSent", &_NasClientMibEntry_t::authAccessAccepts},
    {"authenticationRejectsSent", &_NasClientMibEntry_t::authAccessRejects},
    {"authenticationChallengesSent", &_NasClientMibEntry_t::authAccessChallenges},
    {"authenticationRequestsBadAuthenticatorsDiscarded", &_NasClientMibEntry_t::authBadAuthenticators},
    {"authenticationRequestsMalformedDiscarded", &_NasClientMibEntry_t::authMalformedAccessRequests},
    {"authenticationRequestsInvalidRequestTypesDiscarded", &_NasClientMibEntry_t::authUnknownTypes},
    {"authenticationPacketsDropped", &_NasClientMibEntry_t::authPacketsDropped},
    {"accountingRequestsReceived", &_NasClientMibEntry_t::acctRequests},
    {"accountingStartsReceived", &_NasClientMibEntry_t::acctStarts},
    {"accountingStopsReceived", &_NasClientMibEntry_t::acctStops},
    {"accountingInterimsReceived", &_NasClientMibEntry_t::acctInterims},
    {"accountingOnsReceived", &_NasClientMibEntry_t::acctOns},
    {"accountingOffsReceived", &_NasClientMibEntry_t::acctOffs},
    {"accountingDuplicatesReceived", &_NasClientMibEntry_t::acctDupRequests},
    {"accountingAcknowledgementsSent", &_NasClientMibEntry_t::acctResponses},
    {"accountingRequestsNotRecorded", &_NasClientMibEntry_t::acctNotRecorded},
    {"accountingRequestsBadAuthenticatorDiscarded", &_NasClientMibEntry_t::acctBadAuthenticators},
    {"accountingRequestsMalformedDiscarded", &_NasClientMibEntry_t::acctMalformedRequests},
    {"accountingRequestsInvalidRequestTypeDiscarded", &_NasClientMibEntry_t::acctUnknownTypes},
    {"accountingPacketsDropped", &_NasClientMibEntry_t::acctPacketsDropped},
};

// Built like the NAS client table; the two latest-response-time entries are read as uint32_t like
// the counters.
const radJixProxyTargetCounter ProxyTargetCounters[kProxyTargetCounterCount] = {
    {"authenticationMillisecondsLatestResponseTime", &_ProxyTargetMibEntry_t::authRoundTripTime},
    {"authenticationRequestsSent", &_ProxyTargetMibEntry_t::authAccessRequests},
    {"authenticationRequestsRetransmitted", &_ProxyTargetMibEntry_t::authRetransmissions},
    {"authenticationRequestsOutstanding", &_ProxyTargetMibEntry_t::authPendingRequests},
    {"authenticationRequestsTimedOut", &_ProxyTargetMibEntry_t::authTimeouts},
    {"authenticationAcceptsReceived", &_ProxyTargetMibEntry_t::authAccessAccepts},
    {"authenticationRejectsReceived", &_ProxyTargetMibEntry_t::authAccessRejects},
    {"authenticationChallengesReceived", &_ProxyTargetMibEntry_t::authAccessChallenges},
    {"authenticationResponsesInvalidSignatureReceived", &_ProxyTargetMibEntry_t::authBadAuthenticators},
    {"authenticationResponsesMalformedReceived", &_ProxyTargetMibEntry_t::authMalformedResponses},
    {"authenticationResponsesInvalidResponseTypeReceived", &_ProxyTargetMibEntry_t::authUnknownTypes},
    {"authenticationResponsesDropped", &_ProxyTargetMibEntry_t::authPacketsDropped},
    {"accountingMillisecondsLatestResponseTime", &_ProxyTargetMibEntry_t::acctRoundTripTime},
    {"accountingRequestsSent", &_ProxyTargetMibEntry_t::acctRequests},
    {"accountingRequestsRetransmitted", &_ProxyTargetMibEntry_t::acctRetransmissions},
    {"accountingRequestsOutstanding", &_ProxyTargetMibEntry_t::acctPendingRequests},
    {"accountingRequestsTimedOut", &_ProxyTargetMibEntry_t::acctTimeouts},
    {"accountingResponsesReceived", &_ProxyTargetMibEntry_t::acctResponses},
    {"accountingResponsesInvalidSignatureReceived", &_ProxyTargetMibEntry_t::acctBadAuthenticators},
    {"accountingResponsesMalformedReceived", &_ProxyTargetMibEntry_t::acctMalformedResponses},
    {"accountingResponsesInvalidResponseTypeReceived", &_ProxyTargetMibEntry_t::acctUnknownTypes},
    {"accountingResponsesDropped", &_ProxyTargetMibEntry_t::acctPacketsDropped},
};

// strnlen stops at the end of the field, so a name that fills the whole array without a NUL gives
// every byte of it and reads nothing beyond.
std::string NasClientName(const _NasClientMibEntry_t& entry) {
  return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

// Tries text, then the empty member, then a literal, so the result is never null. The pointer
// leads into the entry unless it is the literal, so it lives only as long as the snapshot.
const char* ProxyTargetName(const _ProxyTargetMibEntry_t& entry) {
  if (entry.name.text != nullptr) return entry.name.text;
  return entry.name.empty != nullptr ? entry.name.empty : "";
}

std::string FormatIPv4(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(address >> 24),
                static_cast<unsigned>(address >> 16 & 0xFF), static_cast<unsigned>(address >> 8 & 0xFF),
                static_cast<unsigned>(address & 0xFF));
  return text;
}

std::string FormatCounter(uint32_t value) {
  // The largest uint32_t, 4294967295, has 10 digits, well within 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%" PRIu32, value);
  return text;
}
