// The server-status provider: which server answers (product and host name)
// and what it logged while it started, line by line. Read-only.
#ifndef JIX_CRADJIXSERVERSTATUSPROVIDER_H
#define JIX_CRADJIXSERVERSTATUSPROVIDER_H

#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"

class CRadJixServerStatusProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixServerStatusProvider, &CLSID_RadJixServerStatusProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixServerStatusProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadJixServerStatusProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixServerStatusProvider() override = default;

  // Every read but "ping", whatever its path or query:
  //   <serverStatus name="PRODUCT (HOSTNAME)"><line text="..."/>...</serverStatus>
  // one line element per non-empty line of the start-up log. Without a host
  // name the name is the product's alone. A host name longer than a read
  // holds, a log that fills what a read holds (it may have been cut), or a
  // log the host cannot give fails the read, naming the cause.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // The path is not read: every tail but "ping" is answered alike, so a
  // client's own query or trailing segments change nothing.
  bool KnowsPath(BSTR tail) override;
};

#endif
