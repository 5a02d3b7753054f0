// Fuzz target: any 16-bit text as an SNMP request over a server with a few
// NAS clients and proxy targets (negative, duplicate and large indexes among
// them). Every request answers, but for a path that names nothing the
// provider answers (E_INVALIDARG, no answer) and an index that is not wholly
// a number or lies beyond 32 bits, and what it answers is one element of the
// SNMP vocabulary, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/statsTesting.h"
#include "jix/CRadJixSnmpProvider.h"
#include "providerFuzz.h"
#include "zep/zepRuntimeTesting.h"

namespace {

_NasClientMibEntry_t NasClient(int32_t index, const char* name) {
  _NasClientMibEntry_t entry;
  std::memset(&entry, 0, sizeof entry);
  entry.index = index;
  std::strncpy(entry.name, name, sizeof entry.name - 1);
  entry.ipAddress = 0x0A000001u + static_cast<uint32_t>(index);
  return entry;
}

jixhostProxyTarget ProxyTarget(int32_t index) {
  jixhostProxyTarget target;
  std::memset(&target.entry, 0, sizeof target.entry);
  target.entry.index = index;
  target.name = "target<&>";
  return target;
}

IZepResourceProvider* Server() {
  static IZepResourceProvider* server = [] {
    _JixMibInfo_t info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.serverIdent, "radius&<1>");
    jixhostSetServerMib(info, {NasClient(1, "one"), NasClient(7, "seven\"'"), NasClient(7, "dup"),
                               NasClient(-1, "minus"), NasClient(12345, "big")});
    _ClientMibInfo_t client;
    std::memset(&client, 0, sizeof client);
    std::strcpy(client.clientIdent, "client<>");
    jixhostSetClientMib(client, {ProxyTarget(3), ProxyTarget(-5)});
    static weltPtr<IUnknown> provider =
        FuzzStart<CRadJixSnmpProvider>("<component><init resource_provider_uri='/snmp/'/></component>");
    return static_cast<IZepResourceProvider*>(FuzzHost().Server());
  }();
  return server;
}

// Whether the request's refusal was an index that names no entry.
bool IndexRefused() {
  for (const std::string& handled : zepRuntimeTest_HandledExceptions()) {
    if (handled.find("An index is beyond 32 bits") != std::string::npos ||
        handled.find("An index is not a whole number") != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  if (size > 1 << 14) return 0;
  const jixhostOutcome outcome = jixhostGet(Server(), u"/snmp/" + FuzzUnits(data, size));
  // The two refusals: a path that names nothing, which answered would read
  // as another path's answer, and an index that is no 32-bit entry number,
  // which read by its start would select another entry.
  const bool pathRefused = outcome.hr == E_INVALIDARG && !outcome.hasBody;
  FuzzCheck(SUCCEEDED(outcome.hr) || pathRefused || IndexRefused(), "an SNMP request failed");
  if (FAILED(outcome.hr)) return 0;
  FuzzCheckAnswer(outcome);
  if (outcome.hasBody && !outcome.body.empty()) {
    const std::string& body = outcome.body;
    const bool known = body.find("<data") != std::string::npos || body.find("<snmp") != std::string::npos ||
                       body.find("<ok") != std::string::npos;
    FuzzCheck(known, "an answer outside the SNMP vocabulary");
  }
  return 0;
}
