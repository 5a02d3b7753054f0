// The statistics provider: the running server's system counters, the
// counters of its RADIUS clients and proxy targets (also as a raw list), the
// usage of its address pools and a reset of its statistics. A request that
// names another server by its configuration identity goes on to that server
// through the resource server. Read-only.
#ifndef JIX_CRADJIXSTATISTICSPROVIDER_H
#define JIX_CRADJIXSTATISTICSPROVIDER_H

#include <cstdint>
#include <string>

#include "common/RawList.h"
#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "jix/radJixStatisticsTables.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepInitUtility.h"

class CRadJixStatisticsProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixStatisticsProvider, &CLSID_RadJixStatisticsProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixStatisticsProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_WITH_CONFIG_ID()

  using StatMap = radJixStatMap;

  // Forwards that may be in progress on one thread, one inside the other,
  // before a further one fails.
  static constexpr int kMaxForwardDepth = 4;
  // Batches of address-pool names one answer asks the host for at most.
  static constexpr uint32_t kMaxPoolBatches = 100000;

  CRadJixStatisticsProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixStatisticsProvider() override = default;

  // Without a path predicate (no pair closes; a bracket without "@" is
  // text of its segment, and so is a group left open at the end, which
  // adds nothing) the request is answered here (GetLocalResource). Pairs
  // without a name ("system/a='b'", "radiusClients/[a='b'",
  // "system/a='[b]'", "system[1]/x=[@id=b]") forward the request, but one
  // glued straight after a bracketed text ("x[1]=2]"); their path must be
  // one of KnowsPath read as it stands or up to its first bracket after a
  // leading run of brackets. A path followed by [@name=value] groups: the
  // path ends at its first bracket after a leading run of brackets and
  // must be one of KnowsPath; from its first group on, each segment
  // holding a group holds groups only from its first one to its end, read
  // whole (other text of a later segment is not looked at). The id read
  // last, X, decides: empty fails with E_FAIL; this server's identity
  // answers the path on the serializer's road (so radiusClients/raw
  // answers the XML list); any other X, or other names without an id,
  // forward the request as proxy_url + prefix + uri to the resource
  // server, whose answer is passed through. Groups that do not read whole
  // (text glued after them, a quoted value not closed by its own quote and
  // "]"), two ids in one segment, another group beside the own identity on
  // a segment that the path is read by (in a later segment it changes
  // nothing), or an open group glued straight after the last pair, fail
  // with E_INVALIDARG and their cause. A forward whose target begins with this provider's
  // own prefix (an empty proxy_url), or one nested deeper than
  // kMaxForwardDepth on this thread (a proxy_url that leads back to a
  // statistics provider), fails with E_FAIL instead.
  HRESULT AnswerGet(BSTR uri, IUnknown** content, BSTR* second) override;

  // Answers by the first path segment (segments separated by runs of "/";
  // those after the ones named are not looked at):
  //   system              <system ...><authentication .../><accounting .../><proxy .../></system>
  //                       (fails, naming the host's status, when the host gives no reading)
  //   radiusClients       <radiusClients><radiusClient id=".." .../>...</radiusClients>
  //   radiusProxyTargets  <radiusProxyTargets><radiusProxyTarget id=".." .../>...</radiusProxyTargets>
  //   addressPools/IP     <IP><pool id=".." addressesAvailable="total" addressesInUse=".."/>...</IP>
  //                       (fails, naming where and why, when the host cannot give
  //                       a batch of names, such as a name longer than a batch
  //                       holds, or asks for more batches without moving on)
  //   reset               <reset/>, after the host reset its statistics
  // and nothing for any other path.
  void SerializeResource(BSTR path, zepContentHandler& handler) override;
  // The paths above, and any path with the segments radiusClients and raw
  // wherever they stand (the raw client list); nothing else, the bare prefix
  // included.
  bool KnowsPath(BSTR tail) override;
  // The paths that SerializeResource answers, by their first segments.
  static bool KnowsXmlPath(BSTR tail);

 protected:
  // Reads this server's identity from "ConfigId" and the required proxy_url,
  // and builds the statistics maps.
  void StartOwnSteps(zepInitUtility& utility) override;

 private:
  // The answer without predicates: "ping", the raw client list for a path
  // with both the segments radiusClients and raw wherever they stand, else
  // SerializeResource's;
  // a path that KnowsPath does not know fails with E_INVALIDARG.
  HRESULT GetLocalResource(BSTR uri, IUnknown** content, BSTR* second);
  // Sends the request as received on to proxy_url + prefix + uri.
  HRESULT Forward(BSTR uri, IUnknown** content, BSTR* second);

  void WriteSystemStatistics(zepContentHandler& handler);
  void WriteRadiusClients(zepContentHandler& handler);
  void WriteRadiusProxyTargets(zepContentHandler& handler);
  void WriteAddressPools(zepContentHandler& handler);
  // Fails the pools' read, logged and naming where the host's enumeration
  // stopped (after `last`, or before the first pool) and why.
  [[noreturn]] void RefusePoolList(bool first, const std::string& last, uint16_t status);
  void Reset(zepContentHandler& handler);

  // The raw client list as "text/plain" media content. Takes the serializer
  // mutex itself.
  void GetRawClientStatistics(IUnknown** content);
  // One record per NAS client of a fresh snapshot; the number written.
  uint32_t WriteRawClientRows(RawList& list);

  // Set at Start and kept until the object goes.
  weltUnicodeString configId;
  weltUnicodeString proxyUrl;

  // Guarded by the serializer mutex from the moment the prefix is
  // registered.
  radJixStatTree authenticationMap;
  radJixStatTree accountingMap;
  radJixStatTree proxyMap;
  radJixStatTree othersMap;
  std::string rawInnerName;
  std::string rawOuterName;
};

#endif
