// The address-pool suffix provider: the address-pool names that the web
// administration offers: the running server's pool suffixes, the IP address
// pools of the configuration (read from "/addressPools/IP/" through the
// resource server) and the entry for the pool that a RAS client brings.
// Read-only; nothing is kept.
#ifndef JIX_CRADJIXADDRESSPOOLSUFFIXPROVIDER_H
#define JIX_CRADJIXADDRESSPOOLSUFFIXPROVIDER_H

#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"

class CRadJixAddressPoolSuffixProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixAddressPoolSuffixProvider, &CLSID_RadJixAddressPoolSuffixProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixAddressPoolSuffixProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadJixAddressPoolSuffixProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixAddressPoolSuffixProvider() override = default;

  // Every read but "ping", whatever its path or query:
  //   <OUTER><INNER id="suffix"/>...<INNER id="pool"/>...
  //          <INNER id="pool associated with RAS Client"/></OUTER>
  // The pools and the last entry come only when the pool list could be
  // read. A pool element without "id", or a pool list whose read leaves a
  // pool out (its record named in the failure and logged), fails the read. Each 16-bit unit of a
  // pool name is written as its low byte.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // The path is not read: every tail but "ping" is answered alike, so a
  // client's own query or trailing segments change nothing.
  bool KnowsPath(BSTR tail) override;

 protected:
  // Keeps the resource server's node finder, through which reads fetch the
  // pool list.
  void StartOwnSteps(zepInitUtility& utility) override;
  // Lets the node finder go.
  void StopOwnSteps() override;

 private:
  // Held from start to stop; read under the serializer mutex.
  weltPtr<IZepNodeFinder> nodeFinder;
};

#endif
