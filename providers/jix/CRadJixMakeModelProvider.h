// The NAS make and model provider: the products that the running server
// knows, each with its help identifier. Read-only; nothing is kept.
#ifndef JIX_CRADJIXMAKEMODELPROVIDER_H
#define JIX_CRADJIXMAKEMODELPROVIDER_H

#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"

class CRadJixMakeModelProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixMakeModelProvider, &CLSID_RadJixMakeModelProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixMakeModelProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadJixMakeModelProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixMakeModelProvider() override = default;

  // Every read but "ping", whatever its path or query:
  //   <OUTER><INNER id="make and model" helpID="7"/>...</OUTER>
  // one inner element per product, in the host's order.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // The path is not read: every tail but "ping" is answered alike, so a
  // client's own query or trailing segments change nothing.
  bool KnowsPath(BSTR tail) override;

 protected:
  // Requires xml_name_outer and xml_name_inner.
  void StartOwnSteps(zepInitUtility& utility) override { RequireXmlNames(utility); }
};

#endif
