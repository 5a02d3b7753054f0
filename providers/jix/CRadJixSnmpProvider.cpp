// The SNMP provider's path grammar and answers.
#include "jix/CRadJixSnmpProvider.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/radHostText.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "host/jixlibStats.h"
#include "jix/radJixClock.h"
#include "jix/radJixMibRecords.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace {


// Element and attribute names shared by the answers: the lists write an snmp element with
// nas_client or server children, and every other answer writes one data element.
const char kData[] = "data";
const char kSnmp[] = "snmp";
const char kNasClient[] = "nas_client";
const char kServer[] = "server";
const char kId[] = "id";

// Exact, case-sensitive match of a token against an ASCII word: each 16-bit unit must equal the
// word's byte, so "Rates" or "rates2" is no match for "rates".
bool Is(const std::u16string& token, const char* word) {
  if (token.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// An index token read whole (zepValueText): leading blanks and a sign, then
// digits and nothing else; no token reads 0. An entry's index is a 32-bit
// number that the lists show unsigned, so -1 and 4294967295 name the same
// entry. Read by its start, "1x" would select entry 1: a token that is not
// wholly a number, or one beyond 32 bits, names no entry and fails the read
// with its cause.
int32_t ReadIndex(const std::vector<std::u16string>& tokens, size_t at) {
  // A path that ends before its index token, such as "nas_clients/auth", asks for entry 0.
  if (at >= tokens.size()) return 0;
  const std::u16string_view text = tokens[at];
  int64_t value = 0;
  // The range admits both the signed and the unsigned spelling of a 32-bit index: "4294967295"
  // reads 4294967295, which is 0xFFFFFFFF as unsigned and -1 as int32_t, the same entry as "-1".
  const zepValueText::Reading read = zepValueText::ReadSigned(text, INT32_MIN, UINT32_MAX, value);
  if (read != zepValueText::Reading::whole) {
    // The cause first: an exception's text has a bound, and the index may
    // be long.
    const std::string problem =
        (read == zepValueText::Reading::outOfRange ? "An index is beyond 32 bits: '" : "An index is not a whole number: '") +
        radProviderUtility::LogText(zepText::Utf8Whole(text)) + "'.";
    ZEP_THROW(zepRangeException, problem.c_str());
  }
  // Going through uint32_t folds the unsigned upper half onto the negative indices, e.g.
  // 2147483648 becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The answer a path names, by its first tokens; the tokens after those are
// not looked at.
enum class SnmpAnswer {
  // none is what an unknown first token leaves, and also auth or acct without server or client
  // after it; KnowsPath answers false for exactly this value.
  none, rates, authServer, authClient, acctServer, acctClient, nasAuth, nasAcct, nasList,
  serverAuth, serverAcct, serverList, serverId, uptime, resetTime, configReset, nasSessions,
};

// The reading of one tail: the chosen answer, every token, and where the index token sits. indexAt
// is 2 for nas_clients and servers and 1 for lorm_clients, and the answers of no single entry
// never read it.
struct SnmpPath {
  SnmpAnswer answer = SnmpAnswer::none;
  std::vector<std::u16string> tokens;
  size_t indexAt = 0;  // the index token, for the answers of one entry
};

SnmpPath ReadSnmpPath(BSTR tail) {
  SnmpPath path;
  // Any run of the delimiters separates tokens: nas_clients/auth/3,
  // nas_clients?auth=3 and nas_clients[auth='3'] are one request.
  path.tokens = radProviderUtility::Tokens(std::u16string_view(tail, weltUnicodeString::LengthOf(tail)),
                                           radProviderUtility::kPathTokenDelimiters);
  const std::vector<std::u16string>& tokens = path.tokens;
  // An empty tail, or one made only of delimiters, names no answer.
  if (tokens.empty()) return path;
  // True only when token i exists and is the word, so a short path is never read past its end.
  const auto at = [&tokens](size_t i, const char* word) { return i < tokens.size() && Is(tokens[i], word); };
  if (at(0, "rates")) {
    path.answer = SnmpAnswer::rates;
  } else if (at(0, "auth") || at(0, "acct")) {
    const bool auth = at(0, "auth");
    if (at(1, "server")) path.answer = auth ? SnmpAnswer::authServer : SnmpAnswer::acctServer;
    if (at(1, "client")) path.answer = auth ? SnmpAnswer::authClient : SnmpAnswer::acctClient;
  } else if (at(0, "nas_clients") || at(0, "servers")) {
    const bool nas = at(0, "nas_clients");
    path.indexAt = 2;
    if (at(1, "auth")) {
      path.answer = nas ? SnmpAnswer::nasAuth : SnmpAnswer::serverAuth;
    } else if (at(1, "acct")) {
      path.answer = nas ? SnmpAnswer::nasAcct : SnmpAnswer::serverAcct;
    } else {
      path.answer = nas ? SnmpAnswer::nasList : SnmpAnswer::serverList;
    }
  } else if (at(0, "serverid")) {
    path.answer = SnmpAnswer::serverId;
  } else if (at(0, "uptime")) {
    path.answer = SnmpAnswer::uptime;
  } else if (at(0, "reset")) {
    path.answer = SnmpAnswer::resetTime;
  } else if (at(0, "configreset")) {
    path.answer = SnmpAnswer::configReset;
  } else if (at(0, "lorm_clients")) {
    path.answer = SnmpAnswer::nasSessions;
    path.indexAt = 1;
  }
  return path;
}

// Start and end tags use the same local and qualified name and no namespace; attributes go between
// Begin and the handler's EndAttributes.
void Begin(zepContentHandler& handler, const char* name) { handler.StartElement(nullptr, name, name); }

void End(zepContentHandler& handler, const char* name) { handler.EndElement(nullptr, name, name); }

void Counter(zepContentHandler& handler, const char* name, uint32_t value) {
  handler.Attribute(name, FormatCounter(value).c_str());
}

void Port(zepContentHandler& handler, const char* name, uint16_t value) {
  // Eight bytes hold the five digits of the largest 16-bit port, 65535, plus the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  handler.Attribute(name, text);
}

// A text field of a record, read no further than the field, as an answer
// carries host text.
std::string FieldText(const char* field, size_t size) {
  // strnlen stops at the field's end, so a field filled to its size without a terminator is read
  // whole and never beyond it.
  return radProviderUtility::HostText(field, strnlen(field, size));
}

// Pairs a published attribute name with a pointer to one 32-bit counter of a record type, so each
// answer is described by a table rather than by a run of calls.
template <class Record>
struct NamedField {
  const char* name;
  uint32_t Record::*field;
};

// Writes the counters in table order, so the order of each table below is the order of the
// attributes in the answer.
template <class Record, size_t N>
void Counters(zepContentHandler& handler, const Record& record, const NamedField<Record> (&fields)[N]) {
  for (const NamedField<Record>& f : fields) Counter(handler, f.name, record.*(f.field));
}

// Server-wide authentication counters; some published names differ from their fields, e.g.
// UnknownSource reads authInvalidRequests.
const NamedField<_JixMibInfo_t> kAuthServerCounters[] = {
    {"AccessRequests", &_JixMibInfo_t::authAccessRequests},
    {"UnknownSource", &_JixMibInfo_t::authInvalidRequests},
    {"DuplicateRequests", &_JixMibInfo_t::authDupAccessRequests},
    {"AccessAccepts", &_JixMibInfo_t::authAccessAccepts},
    {"AccessRejects", &_JixMibInfo_t::authAccessRejects},
    {"AccessChallenges", &_JixMibInfo_t::authAccessChallenges},
    {"BadAuthenticators", &_JixMibInfo_t::authBadAuthenticators},
    {"MalformedAccessRequests", &_JixMibInfo_t::authMalformedAccessRequests},
    {"UnknownTypes", &_JixMibInfo_t::authUnknownTypes},
    {"PacketsDropped", &_JixMibInfo_t::authPacketsDropped},
};

// Server-wide accounting counters, each published with the prefix "Acct"; AcctNoRecords reads
// acctNotRecorded.
const NamedField<_JixMibInfo_t> kAcctServerCounters[] = {
    {"AcctRequests", &_JixMibInfo_t::acctRequests},
    {"AcctUnknownSource", &_JixMibInfo_t::acctInvalidRequests},
    {"AcctStarts", &_JixMibInfo_t::acctStarts},
    {"AcctStops", &_JixMibInfo_t::acctStops},
    {"AcctInterimUpdates", &_JixMibInfo_t::acctInterims},
    {"AcctOns", &_JixMibInfo_t::acctOns},
    {"AcctOffs", &_JixMibInfo_t::acctOffs},
    {"AcctDupRequests", &_JixMibInfo_t::acctDupRequests},
    {"AcctResponses", &_JixMibInfo_t::acctResponses},
    {"AcctBadAuthenticators", &_JixMibInfo_t::acctBadAuthenticators},
    {"AcctMalformedRequests", &_JixMibInfo_t::acctMalformedRequests},
    {"AcctUnknownTypes", &_JixMibInfo_t::acctUnknownTypes},
    {"AcctNoRecords", &_JixMibInfo_t::acctNotRecorded},
    {"AcctPacketsDropped", &_JixMibInfo_t::acctPacketsDropped},
};

// One NAS client's authentication counters; unlike the server-wide table, it has no UnknownSource.
const NamedField<_NasClientMibEntry_t> kNasClientAuthCounters[] = {
    {"AccessRequests", &_NasClientMibEntry_t::authAccessRequests},
    {"DuplicateRequests", &_NasClientMibEntry_t::authDupAccessRequests},
    {"AccessAccepts", &_NasClientMibEntry_t::authAccessAccepts},
    {"AccessRejects", &_NasClientMibEntry_t::authAccessRejects},
    {"AccessChallenges", &_NasClientMibEntry_t::authAccessChallenges},
    {"BadAuthenticators", &_NasClientMibEntry_t::authBadAuthenticators},
    {"MalformedAccessRequests", &_NasClientMibEntry_t::authMalformedAccessRequests},
    {"UnknownTypes", &_NasClientMibEntry_t::authUnknownTypes},
    {"PacketsDropped", &_NasClientMibEntry_t::authPacketsDropped},
};

// One NAS client's accounting counters; its starts, stops, interims, ons and offs are answered
// separately, by kNasClientSessionCounters under lorm_clients.
const NamedField<_NasClientMibEntry_t> kNasClientAcctCounters[] = {
    {"AcctPacketsDropped", &_NasClientMibEntry_t::acctPacketsDropped},
    {"AcctRequests", &_NasClientMibEntry_t::acctRequests},
    {"AcctDupRequests", &_NasClientMibEntry_t::acctDupRequests},
    {"AcctResponses", &_NasClientMibEntry_t::acctResponses},
    {"AcctBadAuthenticators", &_NasClientMibEntry_t::acctBadAuthenticators},
    {"AcctMalformedRequests", &_NasClientMibEntry_t::acctMalformedRequests},
    {"AcctNoRecords", &_NasClientMibEntry_t::acctNotRecorded},
    {"AcctUnknownTypes", &_NasClientMibEntry_t::acctUnknownTypes},
};

const NamedField<_NasClientMibEntry_t> kNasClientSessionCounters[] = {
    {"AcctStarts", &_NasClientMibEntry_t::acctStarts},
    {"AcctStops", &_NasClientMibEntry_t::acctStops},
    {"AcctInterimUpdates", &_NasClientMibEntry_t::acctInterims},
    {"AcctOns", &_NasClientMibEntry_t::acctOns},
    {"AcctOffs", &_NasClientMibEntry_t::acctOffs},
};

// One proxy target's authentication counters, with RoundTripTime first.
const NamedField<_ProxyTargetMibEntry_t> kServerAuthCounters[] = {
    {"RoundTripTime", &_ProxyTargetMibEntry_t::authRoundTripTime},
    {"AccessRequests", &_ProxyTargetMibEntry_t::authAccessRequests},
    {"ClientRetransmissions", &_ProxyTargetMibEntry_t::authRetransmissions},
    {"AccessAccepts", &_ProxyTargetMibEntry_t::authAccessAccepts},
    {"AccessRejects", &_ProxyTargetMibEntry_t::authAccessRejects},
    {"AccessChallenges", &_ProxyTargetMibEntry_t::authAccessChallenges},
    {"BadAuthenticators", &_ProxyTargetMibEntry_t::authBadAuthenticators},
    {"MalformedResponses", &_ProxyTargetMibEntry_t::authMalformedResponses},
    {"PendingRequests", &_ProxyTargetMibEntry_t::authPendingRequests},
    {"Timeouts", &_ProxyTargetMibEntry_t::authTimeouts},
    {"UnknownTypes", &_ProxyTargetMibEntry_t::authUnknownTypes},
    {"PacketsDropped", &_ProxyTargetMibEntry_t::authPacketsDropped},
};

// Accounting counterpart of kServerAuthCounters; its names carry no "Acct" prefix, and the
// responses count is published as "Response".
const NamedField<_ProxyTargetMibEntry_t> kServerAcctCounters[] = {
    {"RoundTripTime", &_ProxyTargetMibEntry_t::acctRoundTripTime},
    {"Requests", &_ProxyTargetMibEntry_t::acctRequests},
    {"ClientRetransmissions", &_ProxyTargetMibEntry_t::acctRetransmissions},
    {"Response", &_ProxyTargetMibEntry_t::acctResponses},
    {"BadAuthenticators", &_ProxyTargetMibEntry_t::acctBadAuthenticators},
    {"MalformedResponses", &_ProxyTargetMibEntry_t::acctMalformedResponses},
    {"PendingRequests", &_ProxyTargetMibEntry_t::acctPendingRequests},
    {"Timeouts", &_ProxyTargetMibEntry_t::acctTimeouts},
    {"UnknownTypes", &_ProxyTargetMibEntry_t::acctUnknownTypes},
    {"PacketsDropped", &_ProxyTargetMibEntry_t::acctPacketsDropped},
};

// The rate names, in the order of the host's rate block.
const char* const kRateWords[JIXLIB_RATE_COUNT] = {
    "AuthRequest",        "AuthAccept",           "AuthReject",         "AcctStart",
    "AcctStop",           "ProxyAuthRequest",     "ProxyAcctRequest",   "ProxyFailTimeout",
    "ProxyFailBadresp",   "ProxyFailBadsecret",   "ProxyFailMissingresr", "ProxyRetries",
    "ProxyAuthRejProxy",  "ProxyAcctFailProxy",   "ProxyAuthRejProxyError",
};

// The first NAS-client entry with the index, or null.
const _NasClientMibEntry_t* FindNasClient(const radJixServerSnapshot& snapshot, int32_t index) {
  // Linear scan in snapshot order, so with duplicate indices the first entry wins; the pointer
  // returned points into the snapshot and is read only before Release.
  for (uint32_t i = 0; i < snapshot.ClientCount(); ++i) {
    if (snapshot.Client(i).index == index) return &snapshot.Client(i);
  }
  return nullptr;
}

// The same search over the proxy targets of a client snapshot.
const _ProxyTargetMibEntry_t* FindProxyTarget(const radJixClientSnapshot& snapshot, int32_t index) {
  for (uint32_t i = 0; i < snapshot.TargetCount(); ++i) {
    if (snapshot.Target(i).index == index) return &snapshot.Target(i);
  }
  return nullptr;
}

// <data> with the entry's address, name and counters; no attributes without
// an entry.
template <size_t N>
void WriteNasClient(zepContentHandler& handler, int32_t index, const NamedField<_NasClientMibEntry_t> (&fields)[N]) {
  // Without server information nothing is written, not even the data element; with it but with no
  // entry of that index, the answer is an empty data element.
  radJixServerSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  // Every field of the entry is read before Release, which comes while the data element is still
  // open for attributes.
  if (const _NasClientMibEntry_t* entry = FindNasClient(snapshot, index)) {
    handler.Attribute("ipaddress", FormatIPv4(entry->ipAddress).c_str());
    handler.Attribute(kId, radProviderUtility::HostText(NasClientName(*entry).c_str()).c_str());
    Counters(handler, *entry, fields);
  }
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

}  // namespace

// Only the path's shape is checked: "nas_clients/auth/x" counts as known here and fails later, in
// ReadIndex, with its cause.
bool CRadJixSnmpProvider::KnowsPath(BSTR tail) {
  // The index is read whole when the answer is written.
  return ReadSnmpPath(tail).answer != SnmpAnswer::none;
}

void CRadJixSnmpProvider::SerializeResource(BSTR tail, zepContentHandler& handler) {
  const SnmpPath path = ReadSnmpPath(tail);
  // The index is read only by the answers of one entry, so a list path never looks at a third
  // token and cannot fail on it.
  const auto index = [&path] { return ReadIndex(path.tokens, path.indexAt); };
  switch (path.answer) {
    // A tail naming no answer writes nothing at all.
    case SnmpAnswer::none: break;
    case SnmpAnswer::rates: WriteRates(handler); break;
    case SnmpAnswer::authServer: WriteAuthServerCounters(handler); break;
    case SnmpAnswer::authClient: WriteAuthClientCounters(handler); break;
    case SnmpAnswer::acctServer: WriteAcctServerCounters(handler); break;
    case SnmpAnswer::acctClient: WriteAcctClientCounters(handler); break;
    case SnmpAnswer::nasAuth: WriteNasClientAuthCounters(handler, index()); break;
    case SnmpAnswer::nasAcct: WriteNasClientAcctCounters(handler, index()); break;
    case SnmpAnswer::nasList: WriteNasClientList(handler); break;
    case SnmpAnswer::serverAuth: WriteServerAuthCounters(handler, index()); break;
    case SnmpAnswer::serverAcct: WriteServerAcctCounters(handler, index()); break;
    case SnmpAnswer::serverList: WriteServerList(handler); break;
    case SnmpAnswer::serverId: WriteServerId(handler); break;
    case SnmpAnswer::uptime: WriteUptime(handler); break;
    case SnmpAnswer::resetTime: WriteResetTime(handler); break;
    case SnmpAnswer::configReset: WriteConfigReset(handler); break;
    case SnmpAnswer::nasSessions: WriteNasClientSessionCounters(handler, index()); break;
  }
}

void CRadJixSnmpProvider::WriteRates(zepContentHandler& handler) {
  _JixMibInfo_t info;
  // Zeroed first, so whatever the copy leaves unset reads 0 rather than leftover stack contents.
  std::memset(&info, 0, sizeof info);
  jixlib_copyRateStatistics(&info);
  Begin(handler, kData);
  // The interval comes first, then the attributes of each rate named from kRateWords: k = 0 gives
  // lormJixRatesAuthRequestCurrentRate, lormJixRatesAuthRequestAverageRate and
  // lormJixRatesAuthRequestPeakRate.
  Counter(handler, "lormJixRatesSecondsPerInterval", info.rateInterval);
  for (int k = 0; k < JIXLIB_RATE_COUNT; ++k) {
    const std::string prefix = std::string("lormJixRates") + kRateWords[k];
    Counter(handler, (prefix + "CurrentRate").c_str(), info.rates[k].current);
    Counter(handler, (prefix + "AverageRate").c_str(), info.rates[k].average);
    // The peak of failures by bad response has never been published.
    if (k != JIXLIB_RATE_PROXY_FAIL_BADRESP) Counter(handler, (prefix + "PeakRate").c_str(), info.rates[k].peak);
  }
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteAuthServerCounters(zepContentHandler& handler) {
  // Without server information the answer is empty; the counters are read from the snapshot before
  // it is released.
  radJixServerSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  Counters(handler, *snapshot.Info(), kAuthServerCounters);
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteAcctServerCounters(zepContentHandler& handler) {
  radJixServerSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  Counters(handler, *snapshot.Info(), kAcctServerCounters);
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteAuthClientCounters(zepContentHandler& handler) {
  // Client-wide values from the client snapshot: the client identifier, read no further than its
  // field, and the count of unknown addresses for authentication.
  radJixClientSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  const _ClientMibInfo_t& info = *snapshot.Info();
  handler.Attribute("ClientIdentifier", FieldText(info.clientIdent, sizeof info.clientIdent).c_str());
  Counter(handler, "UnknownAddresses", info.authInvalidServerAddresses);
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteAcctClientCounters(zepContentHandler& handler) {
  // The same shape as the authentication answer, with the accounting count of unknown addresses
  // under the same name.
  radJixClientSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  const _ClientMibInfo_t& info = *snapshot.Info();
  handler.Attribute("ClientIdentifier", FieldText(info.clientIdent, sizeof info.clientIdent).c_str());
  Counter(handler, "UnknownAddresses", info.acctInvalidServerAddresses);
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteNasClientAuthCounters(zepContentHandler& handler, int32_t index) {
  WriteNasClient(handler, index, kNasClientAuthCounters);
}

void CRadJixSnmpProvider::WriteNasClientAcctCounters(zepContentHandler& handler, int32_t index) {
  WriteNasClient(handler, index, kNasClientAcctCounters);
}

void CRadJixSnmpProvider::WriteNasClientSessionCounters(zepContentHandler& handler, int32_t index) {
  WriteNasClient(handler, index, kNasClientSessionCounters);
}

void CRadJixSnmpProvider::WriteServerAuthCounters(zepContentHandler& handler, int32_t index) {
  radJixClientSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  // With no target of that index, the data element stays without attributes.
  if (const _ProxyTargetMibEntry_t* entry = FindProxyTarget(snapshot, index)) {
    // The index asked for, which is the entry's own.
    Counter(handler, kId, static_cast<uint32_t>(index));
    handler.Attribute("serveraddress", FormatIPv4(entry->ipAddress).c_str());
    // The authentication port; the accounting answer shows acctPort under the same attribute name.
    Port(handler, "ServerPort", entry->authPort);
    Counters(handler, *entry, kServerAuthCounters);
  }
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteServerAcctCounters(zepContentHandler& handler, int32_t index) {
  radJixClientSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  if (const _ProxyTargetMibEntry_t* entry = FindProxyTarget(snapshot, index)) {
    // The entry's own index, equal to the one asked for since FindProxyTarget matched it; an index
    // of -1 shows as 4294967295.
    Counter(handler, kId, static_cast<uint32_t>(entry->index));
    handler.Attribute("serveraddress", FormatIPv4(entry->ipAddress).c_str());
    Port(handler, "ServerPort", entry->acctPort);
    Counters(handler, *entry, kServerAcctCounters);
  }
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteNasClientList(zepContentHandler& handler) {
  // The refresh is asked for before the snapshot is taken, so the list is read after it.
  jixlib_RefreshNasClients();
  radJixServerSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  // The snmp element closes its attributes before its children: one nas_client per snapshot entry,
  // carrying only its index, in snapshot order, with duplicate indices listed as often as they
  // occur.
  Begin(handler, kSnmp);
  handler.EndAttributes();
  for (uint32_t i = 0; i < snapshot.ClientCount(); ++i) {
    Begin(handler, kNasClient);
    Counter(handler, kId, static_cast<uint32_t>(snapshot.Client(i).index));
    handler.EndAttributes();
    End(handler, kNasClient);
  }
  snapshot.Release();
  End(handler, kSnmp);
}

void CRadJixSnmpProvider::WriteServerList(zepContentHandler& handler) {
  // The same list over proxy targets, refreshed first, with one server element per target.
  jixlib_RefreshProxyTargets();
  radJixClientSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kSnmp);
  handler.EndAttributes();
  for (uint32_t i = 0; i < snapshot.TargetCount(); ++i) {
    Begin(handler, kServer);
    Counter(handler, kId, static_cast<uint32_t>(snapshot.Target(i).index));
    handler.EndAttributes();
    End(handler, kServer);
  }
  snapshot.Release();
  End(handler, kSnmp);
}

void CRadJixSnmpProvider::WriteServerId(zepContentHandler& handler) {
  radJixServerSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  const _JixMibInfo_t& info = *snapshot.Info();
  // The server identifier, read no further than its field.
  handler.Attribute("ServerId", FieldText(info.serverIdent, sizeof info.serverIdent).c_str());
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteUptime(zepContentHandler& handler) {
  radJixServerSnapshot snapshot(true);
  if (snapshot.Info() == nullptr) return;
  Begin(handler, kData);
  // Seconds since the start in 64 bits, so a clock far from the start
  // cannot overflow the difference; a clock behind the start reads 0.
  const int64_t elapsed = radJixClock::Now() - snapshot.Info()->startTime;
  const uint32_t seconds = elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0;
  // Seconds are shown in hundredths: a start at 1000 and a clock at 1090 give 90 seconds, so
  // StartTime reads 9000.
  Counter(handler, "StartTime", seconds * 100u);
  snapshot.Release();
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteResetTime(zepContentHandler& handler) {
  Begin(handler, kData);
  // A fixed value: no snapshot is taken and the host is not asked.
  handler.Attribute("ResetTime", "0");
  handler.EndAttributes();
  End(handler, kData);
}

void CRadJixSnmpProvider::WriteConfigReset(zepContentHandler& handler) {
  Begin(handler, kData);
  // A fixed value as well, written without reading the host.
  handler.Attribute("ConfigReset", "4");
  handler.EndAttributes();
  End(handler, kData);
}
