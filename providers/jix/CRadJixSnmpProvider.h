// The SNMP provider: the RADIUS MIB values of the running server, one group
// of named values per read, or the indexes of the NAS clients or proxy
// targets. Read-only.
#ifndef JIX_CRADJIXSNMPPROVIDER_H
#define JIX_CRADJIXSNMPPROVIDER_H

#include <cstdint>

#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"

class CRadJixSnmpProvider : public radJixProviderShell,
                            public CComCoClass<CRadJixSnmpProvider, &CLSID_RadJixSnmpProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixSnmpProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadJixSnmpProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixSnmpProvider() override = default;

  // Paths, their tokens separated by any run of the characters
  // ?/=&@[]'()" (so nas_clients/auth/3 and nas_clients[auth='3'] agree):
  //   rates, auth/server, auth/client, acct/server, acct/client,
  //   nas_clients/auth/N, nas_clients/acct/N, nas_clients[/other],
  //   servers/auth/N, servers/acct/N, servers[/other], serverid, uptime,
  //   reset, configreset, lorm_clients/N
  // and any tokens after those, which are not looked at. Each answers one
  // <data .../> element of values, or <snmp> with one <nas_client id=".."/>
  // or <server id=".."/> per entry for the lists. No snapshot from the host
  // answers nothing; an index without an entry answers <data/>. N is its
  // whole token read as a decimal number, 0 without a token; one that is not
  // wholly a number, or beyond 32 bits, fails the read.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // The paths above; nothing else (an incomplete auth or acct path, a first
  // token of another word, the bare prefix).
  bool KnowsPath(BSTR tail) override;

  // The answers, each writing one element.
  static void WriteRates(zepContentHandler& handler);
  static void WriteAuthServerCounters(zepContentHandler& handler);
  static void WriteAcctServerCounters(zepContentHandler& handler);
  static void WriteAuthClientCounters(zepContentHandler& handler);
  static void WriteAcctClientCounters(zepContentHandler& handler);
  static void WriteNasClientAuthCounters(zepContentHandler& handler, int32_t index);
  static void WriteNasClientAcctCounters(zepContentHandler& handler, int32_t index);
  static void WriteNasClientSessionCounters(zepContentHandler& handler, int32_t index);
  static void WriteNasClientList(zepContentHandler& handler);
  static void WriteServerAuthCounters(zepContentHandler& handler, int32_t index);
  static void WriteServerAcctCounters(zepContentHandler& handler, int32_t index);
  static void WriteServerList(zepContentHandler& handler);
  static void WriteServerId(zepContentHandler& handler);
  static void WriteUptime(zepContentHandler& handler);
  static void WriteResetTime(zepContentHandler& handler);
  static void WriteConfigReset(zepContentHandler& handler);
};

#endif
