// The live-data statements of a host state file: one record a line, its
// fields as NAME=VALUE tokens named like the members of the host's records.
#include "hostStateRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "host/catalogTesting.h"
#include "host/jixlibCatalog.h"
#include "host/jixlibStats.h"
#include "host/jixlibTesting.h"
#include "host/reportsTesting.h"
#include "host/sessionsTesting.h"
#include "host/statsTesting.h"
#include "zep/zepPlatformText.h"

namespace {

// One blank-separated token: a bare or quoted VALUE, or NAME=VALUE.
struct Token {
  // Set by an '=' that comes outside quotes before any quoted part and before any other '='. The
  // text read so far becomes `name`, and everything after it, later '=' signs included, becomes
  // `value`. For example, x=y=z gives name "x" and value "y=z".
  bool named = false;
  std::string name;
  std::string value;
};

// Splits a line into tokens. An "=" outside quotes before any quote makes a
// named token, so that name="a = b" and a positional "a=b" both read right.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* problem) {
  // Each pass of the outer loop skips blanks and then reads one token up to the next blank. Quoted
  // parts go to zepTextReadQuoted from position i, and if it fails, the whole line fails with its
  // problem.
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // An empty rest, or one of blanks only, gives no tokens and is not an error.
    if (i == line.size()) return true;
    Token token;
    std::string text;
    bool quoted = false;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '"') {
        if (!zepTextReadQuoted(line, &i, &text, problem)) return false;
        quoted = true;
      } else if (line[i] == '=' && !quoted && !token.named) {
        token.named = true;
        token.name = text;
        text.clear();
        ++i;
      } else {
        text += line[i++];
      }
    }
    token.value = text;
    // A token such as =5 names no field, so it is refused rather than matched against an empty
    // name.
    if (token.named && token.name.empty()) {
      *problem = "a field without a name before '='";
      return false;
    }
    tokens->push_back(std::move(token));
  }
}

// The limit depends on the sign: "-2147483648" may reach a magnitude of 2147483648, but a plain
// number stops at 2147483647. The negation is done in 64 bits because the magnitude of INT32_MIN
// does not fit in int32_t.
bool ParseSigned32(const std::string& text, int32_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint32_t magnitude = 0;
  if (!zepTextParseDecimal(negative ? text.substr(1) : text, negative ? 2147483648u : 2147483647u, &magnitude))
    return false;
  *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  return true;
}

// Four decimal numbers 0 to 255 joined by dots; the first is the most
// significant byte, as the host keeps addresses.
bool ParseAddress(const std::string& text, uint32_t* address) {
  uint32_t result = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = text.find('.', start);
    // Exactly three dots are allowed. Parts 0 to 2 must end at a dot, and the last part must not,
    // so "1.2.3" and "1.2.3.4.5" both fail.
    if ((part < 3) != (end != std::string::npos)) return false;
    uint32_t number = 0;
    if (!zepTextParseDecimal(text.substr(start, end == std::string::npos ? std::string::npos : end - start), 255,
                             &number)) {
      return false;
    }
    result = (result << 8) | static_cast<uint32_t>(number);
    // After the last part, `end` is npos and `start` is never read again.
    start = end + 1;
  }
  *address = result;
  return true;
}

// Seconds since 1970-01-01 UTC, or "YYYY-MM-DD hh:mm:ss" in UTC; within the
// signed 32-bit range that the host's records hold.
bool ParseTime(const std::string& text, int32_t* seconds) {
  // Plain seconds are tried first, so "0" or "-1" is taken as a number before the date form is
  // attempted.
  if (ParseSigned32(text, seconds)) return true;
  int year, month, day, hour, minute, second;
  char end;
  // The trailing %c catches any character after the seconds: then sscanf fills 7 fields instead of
  // 6, and the text is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &end) != 6) {
    return false;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // The copy keeps the requested day and month, because timegm normalises `parts` in place.
  std::tm check = parts;
  const int64_t value = static_cast<int64_t>(timegm(&parts));
  // timegm moves a day that does not exist into the next month.
  if (parts.tm_mday != check.tm_mday || parts.tm_mon != check.tm_mon || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  // The 64-bit result is checked before narrowing, so a valid date outside the 32-bit range fails
  // instead of wrapping around.
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *seconds = static_cast<int32_t>(value);
  return true;
}

// One field of a host record that a statement may set.
enum class FieldKind { counter, index, port, address, text };

// Locates one member inside a record by byte offset. `size` bounds text fields only; numeric kinds
// always write their own fixed width.
struct Field {
  const char* name;
  FieldKind kind;
  size_t offset;
  size_t size;
};

// The member's own name, turned into a string, is the NAME a statement uses for it.
#define STATE_FIELD(record, member, kind) \
  Field { #member, FieldKind::kind, offsetof(record, member), sizeof(record::member) }

// The fields a "server" statement may set on the server record. Lookups are by exact name, so each
// name appears once.
const Field kServerFields[] = {
    STATE_FIELD(_JixMibInfo_t, serverIdent, text),
    STATE_FIELD(_JixMibInfo_t, acctRequests, counter),
    STATE_FIELD(_JixMibInfo_t, acctInvalidRequests, counter),
    STATE_FIELD(_JixMibInfo_t, acctStarts, counter),
    STATE_FIELD(_JixMibInfo_t, acctStops, counter),
    STATE_FIELD(_JixMibInfo_t, acctInterims, counter),
    STATE_FIELD(_JixMibInfo_t, acctOns, counter),
    STATE_FIELD(_JixMibInfo_t, acctOffs, counter),
    STATE_FIELD(_JixMibInfo_t, acctDupRequests, counter),
    STATE_FIELD(_JixMibInfo_t, acctResponses, counter),
    STATE_FIELD(_JixMibInfo_t, acctBadAuthenticators, counter),
    STATE_FIELD(_JixMibInfo_t, acctMalformedRequests, counter),
    STATE_FIELD(_JixMibInfo_t, acctUnknownTypes, counter),
    STATE_FIELD(_JixMibInfo_t, acctNotRecorded, counter),
    STATE_FIELD(_JixMibInfo_t, acctPacketsDropped, counter),
    STATE_FIELD(_JixMibInfo_t, authAccessRequests, counter),
    STATE_FIELD(_JixMibInfo_t, authInvalidRequests, counter),
    STATE_FIELD(_JixMibInfo_t, authDupAccessRequests, counter),
    STATE_FIELD(_JixMibInfo_t, authAccessAccepts, counter),
    STATE_FIELD(_JixMibInfo_t, authAccessRejects, counter),
    STATE_FIELD(_JixMibInfo_t, authAccessChallenges, counter),
    STATE_FIELD(_JixMibInfo_t, authBadAuthenticators, counter),
    STATE_FIELD(_JixMibInfo_t, authMalformedAccessRequests, counter),
    STATE_FIELD(_JixMibInfo_t, authUnknownTypes, counter),
    STATE_FIELD(_JixMibInfo_t, authPacketsDropped, counter),
    STATE_FIELD(_JixMibInfo_t, rateInterval, counter),
};

// The fields of one "nasClient" statement. Each statement fills a fresh, zeroed entry.
const Field kNasClientFields[] = {
    STATE_FIELD(_NasClientMibEntry_t, index, index),
    STATE_FIELD(_NasClientMibEntry_t, name, text),
    STATE_FIELD(_NasClientMibEntry_t, ipAddress, address),
    STATE_FIELD(_NasClientMibEntry_t, acctRequests, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctStarts, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctStops, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctInterims, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctOns, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctOffs, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctDupRequests, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctResponses, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctBadAuthenticators, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctMalformedRequests, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctUnknownTypes, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctNotRecorded, counter),
    STATE_FIELD(_NasClientMibEntry_t, acctPacketsDropped, counter),
    STATE_FIELD(_NasClientMibEntry_t, authAccessRequests, counter),
    STATE_FIELD(_NasClientMibEntry_t, authDupAccessRequests, counter),
    STATE_FIELD(_NasClientMibEntry_t, authAccessAccepts, counter),
    STATE_FIELD(_NasClientMibEntry_t, authAccessRejects, counter),
    STATE_FIELD(_NasClientMibEntry_t, authAccessChallenges, counter),
    STATE_FIELD(_NasClientMibEntry_t, authBadAuthenticators, counter),
    STATE_FIELD(_NasClientMibEntry_t, authMalformedAccessRequests, counter),
    STATE_FIELD(_NasClientMibEntry_t, authUnknownTypes, counter),
    STATE_FIELD(_NasClientMibEntry_t, authPacketsDropped, counter),
};

// The fields of "clientRole", which accumulate into one record across statements.
const Field kClientRoleFields[] = {
    STATE_FIELD(_ClientMibInfo_t, clientIdent, text),
    STATE_FIELD(_ClientMibInfo_t, acctInvalidServerAddresses, counter),
    STATE_FIELD(_ClientMibInfo_t, authInvalidServerAddresses, counter),
};

// The target's name is kept beside the entry (jixhostProxyTarget::name).
const Field kProxyTargetFields[] = {
    STATE_FIELD(_ProxyTargetMibEntry_t, index, index),
    STATE_FIELD(_ProxyTargetMibEntry_t, ipAddress, address),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctPort, port),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctRoundTripTime, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctRequests, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctRetransmissions, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctResponses, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctBadAuthenticators, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctMalformedResponses, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctPendingRequests, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctTimeouts, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctUnknownTypes, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, acctPacketsDropped, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authPort, port),
    STATE_FIELD(_ProxyTargetMibEntry_t, authRoundTripTime, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authAccessRequests, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authRetransmissions, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authAccessAccepts, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authAccessRejects, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authAccessChallenges, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authBadAuthenticators, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authMalformedResponses, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authPendingRequests, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authTimeouts, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authUnknownTypes, counter),
    STATE_FIELD(_ProxyTargetMibEntry_t, authPacketsDropped, counter),
};

#undef STATE_FIELD

// The rates of the rate block, in its order.
const char* const kRateNames[JIXLIB_RATE_COUNT] = {
    "AuthRequest",        "AuthAccept",           "AuthReject",        "AcctStart",
    "AcctStop",           "ProxyAuthRequest",     "ProxyAcctRequest",  "ProxyFailTimeout",
    "ProxyFailBadresp",   "ProxyFailBadsecret",   "ProxyFailMissingresr", "ProxyRetries",
    "ProxyAuthRejProxy",  "ProxyAcctFailProxy",   "ProxyAuthRejProxyError",
};

// Searches the table in order with an exact, case-sensitive comparison. It returns null for a name
// the table lacks.
template <size_t N>
const Field* FindField(const Field (&fields)[N], const std::string& name) {
  for (const Field& field : fields) {
    if (name == field.name) return &field;
  }
  return nullptr;
}

// Decodes `value` according to the field's kind and copies the bytes to the record at the field's
// offset. Because it copies with memcpy, the record is reached only as raw bytes. It returns
// false, with a message, when the value does not parse.
bool SetField(void* record, const Field& field, const std::string& value, std::string* problem) {
  unsigned char* at = static_cast<unsigned char*>(record) + field.offset;
  uint32_t number = 0;
  int32_t signedNumber = 0;
  switch (field.kind) {
    case FieldKind::counter:
      // Counters take the full unsigned range, from 0 to 4294967295.
      if (!zepTextParseDecimal(value, UINT32_MAX, &number)) break;
      std::memcpy(at, &number, sizeof number);
      return true;
    case FieldKind::index:
      if (!ParseSigned32(value, &signedNumber)) break;
      std::memcpy(at, &signedNumber, sizeof signedNumber);
      return true;
    case FieldKind::port: {
      // The port is parsed as 32 bits first, so 70000 gets the port message rather than a generic
      // one.
      if (!zepTextParseDecimal(value, UINT32_MAX, &number) || number > UINT16_MAX) break;
      const uint16_t port = static_cast<uint16_t>(number);
      std::memcpy(at, &port, sizeof port);
      return true;
    }
    case FieldKind::address:
      if (!ParseAddress(value, &number)) break;
      std::memcpy(at, &number, sizeof number);
      return true;
    case FieldKind::text:
      // The size includes the terminating NUL, so a field of size 32 holds at most 31 bytes.
      if (value.size() >= field.size) {
        *problem = std::string(field.name) + " is longer than " + std::to_string(field.size - 1) + " bytes";
        return false;
      }
      // The whole field is cleared first, so no bytes of a longer earlier value remain after the
      // new one.
      std::memset(at, 0, field.size);
      std::memcpy(at, value.data(), value.size());
      return true;
  }
  // Only a numeric kind gets here, since text returns on both of its branches. The counter message
  // is the fallback.
  const char* expected = field.kind == FieldKind::address ? "a dotted IPv4 address"
                         : field.kind == FieldKind::index ? "a signed 32-bit decimal number"
                         : field.kind == FieldKind::port  ? "a decimal number 0 to 65535"
                                                          : "an unsigned 32-bit decimal number";
  *problem = std::string(field.name) + " must be " + expected;
  return false;
}

// Sets each NAME=VALUE token through the table; `start` skips positional
// tokens read before.
template <size_t N>
bool SetFields(void* record, const Field (&fields)[N], const std::vector<Token>& tokens, size_t start,
               std::string* problem) {
  // Stops at the first bad token, possibly after earlier fields were already written. Callers
  // therefore pass a record they can throw away. When a NAME appears twice, the later value wins.
  for (size_t i = start; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (!token.named) {
      *problem = "'" + token.value + "' is no NAME=VALUE field";
      return false;
    }
    const Field* field = FindField(fields, token.name);
    if (field == nullptr) {
      *problem = "unknown field '" + token.name + "'";
      return false;
    }
    if (!SetField(record, *field, token.value, problem)) return false;
  }
  return true;
}

// The positional values a statement starts with: exactly `count` of them.
bool Positional(const std::vector<Token>& tokens, size_t count, const char* what, std::string* problem) {
  // The first `count` tokens must be unnamed. Only the one token right after them is checked for
  // being unnamed too, so "rate Auth Accept" fails as an unquoted blank. Later tokens are left to
  // the caller.
  for (size_t i = 0; i < count; ++i) {
    if (i >= tokens.size() || tokens[i].named) {
      *problem = std::string("missing ") + what;
      return false;
    }
  }
  if (tokens.size() > count && !tokens[count].named) {
    *problem = "more than one value; quote a value that holds blanks";
    return false;
  }
  return true;
}

// Used after Positional by statements that take no NAME=VALUE fields. Anything past `count` is
// refused, and the message depends on whether it is named or not.
bool NoFields(const std::vector<Token>& tokens, size_t count, std::string* problem) {
  if (tokens.size() > count) {
    *problem = tokens[count].named ? "unknown field '" + tokens[count].name + "'"
                                   : std::string("more than one value; quote a value that holds blanks");
    return false;
  }
  return true;
}

// One addressPool statement, handed over as is. Pools are not merged by name.
struct Pool {
  std::string name;
  uint32_t total = 0;
  uint32_t available = 0;
};

}  // namespace

// The `...Named` flags mark kinds the file mentioned, even with no entries. Apply replaces only
// those kinds. Pools and report states have no flag: each entry is handed over by itself.
struct hostStateRecords::Pending {
  // These stay empty unless a statement sets them, and then Apply leaves the host's value alone.
  std::optional<int32_t> startTime;
  std::optional<uint32_t> maskVersion;
  bool statisticsNamed = false;
  std::vector<jixhostStatistic> statistics;
  bool serverNamed = false;
  _JixMibInfo_t server{};
  std::vector<_NasClientMibEntry_t> nasClients;
  bool clientRoleNamed = false;
  _ClientMibInfo_t clientRole{};
  std::vector<jixhostProxyTarget> proxyTargets;
  std::vector<Pool> pools;
  bool suffixesNamed = false;
  std::vector<std::string> suffixes;
  bool productsNamed = false;
  std::vector<jixhostProduct> products;
  bool sessionsNamed = false;
  std::vector<jixhostSession> sessions;
  std::vector<std::pair<int32_t, bool>> reportStates;
};

namespace {

using Pending = hostStateRecords::Pending;

// Takes exactly one value and no fields. A later startTime statement replaces an earlier one.
bool ReadStartTime(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  int32_t seconds = 0;
  if (!Positional(tokens, 1, "value", problem) || !NoFields(tokens, 1, problem)) return false;
  if (!ParseTime(tokens[0].value, &seconds)) {
    *problem = "startTime must be \"YYYY-MM-DD hh:mm:ss\" (UTC) or seconds since 1970 in 32 bits";
    return false;
  }
  pending.startTime = seconds;
  return true;
}

bool ReadMaskVersion(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  uint32_t version = 0;
  if (!Positional(tokens, 1, "value", problem) || !NoFields(tokens, 1, problem)) return false;
  if (!zepTextParseDecimal(tokens[0].value, UINT32_MAX, &version)) {
    *problem = "maskVersion must be an unsigned 32-bit decimal number";
    return false;
  }
  pending.maskVersion = version;
  return true;
}

// Each statement adds one (id, value) pair. Duplicates are kept here, and Apply settles them.
bool ReadStatistic(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  uint32_t id = 0;
  int32_t signedValue = 0;
  uint32_t value = 0;
  if (!Positional(tokens, 2, "id or value", problem) || !NoFields(tokens, 2, problem)) return false;
  if (!zepTextParseDecimal(tokens[0].value, UINT32_MAX, &id) || id >= JIXLIB_STAT_COUNT) {
    *problem = "a statistic id is 0 to " + std::to_string(JIXLIB_STAT_COUNT - 1);
    return false;
  }
  // Statistic 0 is signed: the seconds since the server started.
  if (id == 0 ? !ParseSigned32(tokens[1].value, &signedValue)
              : !zepTextParseDecimal(tokens[1].value, UINT32_MAX, &value)) {
    *problem = id == 0 ? "statistic 0 must be a signed 32-bit decimal number"
                       : "a statistic's value must be an unsigned 32-bit decimal number";
    return false;
  }
  // Statistic 0 is stored by its bit pattern, so -1 is kept as 4294967295.
  if (id == 0) value = static_cast<uint32_t>(signedValue);
  pending.statisticsNamed = true;
  pending.statistics.push_back(jixhostStatistic{static_cast<uint16_t>(id), value});
  return true;
}

bool ReadServer(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  // The statement works on a copy so that a failure leaves nothing of it behind. Successive server
  // statements build up one record, and later fields overwrite earlier ones.
  _JixMibInfo_t server = pending.server;
  if (!SetFields(&server, kServerFields, tokens, 0, problem)) return false;
  pending.serverNamed = true;
  pending.server = server;
  return true;
}

// Requires the rate name, followed by any of current, average and peak as NAME=VALUE fields.
bool ReadRate(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  if (!Positional(tokens, 1, "rate name", problem)) return false;
  size_t k = 0;
  while (k < JIXLIB_RATE_COUNT && tokens[0].value != kRateNames[k]) ++k;
  if (k == JIXLIB_RATE_COUNT) {
    *problem = "unknown rate '" + tokens[0].value + "'";
    return false;
  }
  static const Field kRateFields[] = {
      {"current", FieldKind::counter, offsetof(_JixMibRate_t, current), sizeof(uint32_t)},
      {"average", FieldKind::counter, offsetof(_JixMibRate_t, average), sizeof(uint32_t)},
      {"peak", FieldKind::counter, offsetof(_JixMibRate_t, peak), sizeof(uint32_t)},
  };
  _JixMibRate_t rate = pending.server.rates[k];
  if (!SetFields(&rate, kRateFields, tokens, 1, problem)) return false;
  // A rate marks the server as named, so Apply hands over the server record together with whatever
  // nasClients have been read, even an empty list.
  pending.serverNamed = true;
  pending.server.rates[k] = rate;
  return true;
}

bool ReadNasClient(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  _NasClientMibEntry_t client{};
  if (!SetFields(&client, kNasClientFields, tokens, 0, problem)) return false;
  pending.serverNamed = true;
  pending.nasClients.push_back(client);
  return true;
}

bool ReadClientRole(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  _ClientMibInfo_t role = pending.clientRole;
  if (!SetFields(&role, kClientRoleFields, tokens, 0, problem)) return false;
  pending.clientRoleNamed = true;
  pending.clientRole = role;
  return true;
}

// The name lives beside the entry, not inside it, so "name" tokens are taken out before the table
// is used. If name is given twice, the last one wins. Positional tokens pass on to SetFields,
// which refuses them.
bool ReadProxyTarget(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  jixhostProxyTarget target{};
  std::vector<Token> counters;
  for (const Token& token : tokens) {
    if (token.named && token.name == "name") {
      target.name = token.value;
    } else {
      counters.push_back(token);
    }
  }
  if (!SetFields(&target.entry, kProxyTargetFields, counters, 0, problem)) return false;
  // Proxy targets belong to the client role, so they set clientRoleNamed, and Apply hands them
  // over with the client-role record.
  pending.clientRoleNamed = true;
  pending.proxyTargets.push_back(target);
  return true;
}

// Reads a pool name, a required total=, and an optional available=, which defaults to 0.
bool ReadAddressPool(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  Pool pool;
  if (!Positional(tokens, 1, "pool name", problem)) return false;
  pool.name = tokens[0].value;
  bool hasTotal = false;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (!token.named) {
      *problem = "more than one value; quote a value that holds blanks";
      return false;
    }
    uint32_t* count = token.name == "total" ? &pool.total : token.name == "available" ? &pool.available : nullptr;
    if (count == nullptr) {
      *problem = "unknown field '" + token.name + "'";
      return false;
    }
    if (!zepTextParseDecimal(token.value, UINT32_MAX, count)) {
      *problem = token.name + " must be an unsigned 32-bit decimal number";
      return false;
    }
    hasTotal = hasTotal || count == &pool.total;
  }
  if (!hasTotal) {
    *problem = "an address pool needs total=";
    return false;
  }
  // The check runs after all fields are read, so their order does not matter: available=5 total=8
  // passes, but total=4 available=5 fails.
  if (pool.available > pool.total) {
    *problem = "available is more than total";
    return false;
  }
  pending.pools.push_back(pool);
  return true;
}

bool ReadPoolSuffix(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  if (!Positional(tokens, 1, "suffix", problem) || !NoFields(tokens, 1, problem)) return false;
  // A limit of N bytes leaves N-1 for the text and one for its NUL.
  if (tokens[0].value.size() >= JIXLIB_POOL_SUFFIX_NAME_SIZE) {
    *problem = "a suffix is longer than " + std::to_string(JIXLIB_POOL_SUFFIX_NAME_SIZE - 1) + " bytes";
    return false;
  }
  pending.suffixesNamed = true;
  pending.suffixes.push_back(tokens[0].value);
  return true;
}

bool ReadProduct(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  if (!Positional(tokens, 1, "product name", problem)) return false;
  // When no helpId field is given, the field keeps the value jixhostProduct starts with.
  jixhostProduct product;
  product.name = tokens[0].value;
  if (product.name.size() >= JIXLIB_PRODUCT_NAME_SIZE) {
    *problem = "a product name is longer than " + std::to_string(JIXLIB_PRODUCT_NAME_SIZE - 1) + " bytes";
    return false;
  }
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (!tokens[i].named) {
      *problem = "more than one value; quote a value that holds blanks";
      return false;
    }
    // helpId is the only field allowed. If it appears twice, the later value wins.
    if (tokens[i].name != "helpId") {
      *problem = "unknown field '" + tokens[i].name + "'";
      return false;
    }
    if (!zepTextParseDecimal(tokens[i].value, UINT32_MAX, &product.helpId)) {
      *problem = "helpId must be an unsigned 32-bit decimal number";
      return false;
    }
  }
  pending.productsNamed = true;
  pending.products.push_back(product);
  return true;
}

// A field that the statement leaves out is one the session does not have.
bool ReadSession(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  // A session statement has no positional values, and one with no fields at all adds an empty
  // session.
  jixhostSession session;
  for (const Token& token : tokens) {
    if (!token.named) {
      *problem = "'" + token.value + "' is no NAME=VALUE field";
      return false;
    }
    uint32_t number = 0;
    if (token.name == "nasId") {
      session.nasId = token.value;
    } else if (token.name == "userName") {
      session.userName = token.value;
    } else if (token.name == "sessionId") {
      session.sessionId = token.value;
    } else if (token.name == "multiSessionId") {
      session.multiSessionId = token.value;
    } else if (token.name == "startTime") {
      if (!ParseTime(token.value, &session.startTime)) {
        *problem = "startTime must be \"YYYY-MM-DD hh:mm:ss\" (UTC) or seconds since 1970 in 32 bits";
        return false;
      }
    } else if (token.name == "port" || token.name == "portType") {
      // port and portType take any 32-bit value. Unlike port fields in the tables, they are not
      // bounded to 65535.
      if (!zepTextParseDecimal(token.value, UINT32_MAX, &number)) {
        *problem = token.name + " must be an unsigned 32-bit decimal number";
        return false;
      }
      (token.name == "port" ? session.port : session.portType) = number;
    } else if (token.name == "address") {
      if (!ParseAddress(token.value, &session.address)) {
        *problem = "address must be a dotted IPv4 address";
        return false;
      }
    } else {
      *problem = "unknown field '" + token.name + "'";
      return false;
    }
  }
  pending.sessionsNamed = true;
  pending.sessions.push_back(session);
  return true;
}

bool ReadReportState(Pending& pending, const std::vector<Token>& tokens, std::string* problem) {
  uint32_t category = 0;
  if (!Positional(tokens, 2, "category or state", problem) || !NoFields(tokens, 2, problem)) return false;
  // Categories 0 to 3 are accepted.
  if (!zepTextParseDecimal(tokens[0].value, UINT32_MAX, &category) || category > 3) {
    *problem = "a report category is 0 to 3";
    return false;
  }
  const std::string& state = tokens[1].value;
  // Only the lower-case words on and off are accepted.
  if (state != "on" && state != "off") {
    *problem = "a report state is on or off";
    return false;
  }
  // Every report statement is kept in file order and handed over one by one.
  pending.reportStates.emplace_back(static_cast<int32_t>(category), state == "on");
  return true;
}

// Maps a statement's first word to its reader. Each reader gets the shared Pending and fills it
// only once its whole statement has parsed.
struct Statement {
  const char* keyword;
  bool (*read)(Pending&, const std::vector<Token>&, std::string*);
};

const Statement kStatements[] = {
    {"startTime", ReadStartTime},   {"maskVersion", ReadMaskVersion}, {"statistic", ReadStatistic},
    {"server", ReadServer},         {"rate", ReadRate},               {"nasClient", ReadNasClient},
    {"clientRole", ReadClientRole}, {"proxyTarget", ReadProxyTarget}, {"addressPool", ReadAddressPool},
    {"poolSuffix", ReadPoolSuffix}, {"product", ReadProduct},         {"session", ReadSession},
    {"reportState", ReadReportState},
};

// Exact, case-sensitive match against kStatements, and a miss gives null.
const Statement* FindStatement(const std::string& keyword) {
  for (const Statement& statement : kStatements) {
    if (keyword == statement.keyword) return &statement;
  }
  return nullptr;
}

}  // namespace

// Pending is complete only in this file, so the constructor and the defaulted destructor must be
// defined here for the unique_ptr to create and delete it.
hostStateRecords::hostStateRecords() : m_pending(std::make_unique<Pending>()) {}

hostStateRecords::~hostStateRecords() = default;

// Lets a caller decide whether this class handles a keyword before calling Read.
bool hostStateRecords::Knows(const std::string& keyword) { return FindStatement(keyword) != nullptr; }

// Splits the rest of the line into tokens and hands them to the keyword's reader. A failure at any
// stage leaves Pending unchanged, because every reader commits only at its end.
bool hostStateRecords::Read(const std::string& keyword, const std::string& rest, std::string* problem) {
  const Statement* statement = FindStatement(keyword);
  if (statement == nullptr) {
    *problem = "unknown state value '" + keyword + "'";
    return false;
  }
  std::vector<Token> tokens;
  if (!Tokenize(rest, &tokens, problem)) return false;
  return statement->read(*m_pending, tokens, problem);
}

// Pending is not cleared, so calling Apply again hands the same data over again. Kinds are handed
// over in a fixed order: statistics, server, client role, start time, mask version, pools,
// suffixes, products, sessions, then report states.
void hostStateRecords::Apply() const {
  const Pending& pending = *m_pending;
  if (pending.statisticsNamed) {
    // The host keeps every numbered statistic; those not named are 0.
    std::vector<jixhostStatistic> all;
    // Every id from 0 to JIXLIB_STAT_COUNT-1 is sent. The inner loop does not stop at a match, so
    // when an id was named twice, the last statement in the file wins.
    for (uint16_t id = 0; id < JIXLIB_STAT_COUNT; ++id) {
      jixhostStatistic record{id, 0};
      for (const jixhostStatistic& named : pending.statistics) {
        if (named.id == id) record.value = named.value;
      }
      all.push_back(record);
    }
    jixhostSetStatistics(all);
  }
  if (pending.serverNamed) jixhostSetServerMib(pending.server, pending.nasClients);
  if (pending.clientRoleNamed) jixhostSetClientMib(pending.clientRole, pending.proxyTargets);
  if (pending.startTime) jixhostSetServerStartTime(*pending.startTime);
  if (pending.maskVersion) jixhostSetMaskVersion(*pending.maskVersion);
  for (const Pool& pool : pending.pools) jixhostSetAddressPool(pool.name, pool.total, pool.available);
  if (pending.suffixesNamed) jixhostSetPoolSuffixes(pending.suffixes);
  if (pending.productsNamed) jixhostSetProducts(pending.products);
  if (pending.sessionsNamed) jixhostSetSessions(pending.sessions);
  // Report states are applied in file order, so for a category named twice, its last state is the
  // one handed over last.
  for (const auto& report : pending.reportStates) jixhostSetReportEnabled(report.first, report.second);
}
