// The global-variables provider: publishes the running server's private
// directory as the variable "gszPrivateDir". Read-only.
#ifndef JIX_CRADJIXGLOBALVARIABLESPROVIDER_H
#define JIX_CRADJIXGLOBALVARIABLESPROVIDER_H

#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"

class CRadJixGlobalVariablesProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixGlobalVariablesProvider, &CLSID_RadJixGlobalVariablesProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixGlobalVariablesProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadJixGlobalVariablesProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixGlobalVariablesProvider() override = default;

  // Every read but "ping", whatever its path or query:
  //   <variables><variable id="gszPrivateDir" value="..."/></variables>
  // with the value as the host reports it; the host is asked on every read.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // The path is not read: every tail but "ping" is answered alike, so a
  // client's own query or trailing segments change nothing.
  bool KnowsPath(BSTR tail) override;
};

#endif
