// The administrator provider: the administrator accounts, after whose every
// change the server's access-control resource is read afresh.
// The tables, properties and XML names come from the mapping node that the
// provider's initialisation XML names.
#ifndef KYM_CRADKYMADMINISTRATORPROVIDER_H
#define KYM_CRADKYMADMINISTRATORPROVIDER_H

#include "kym/radKymProviderShell.h"
#include "threads/os.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"

class CRadKymAdministratorProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymAdministratorProvider, &CLSID_RadKymAdministratorProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymAdministratorProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymAdministratorProvider();
  ~CRadKymAdministratorProvider() override;

  // The serializer's update, then a read of the access-control resource
  // whatever the update's outcome (a committed update context takes this
  // road too). Answers the update's HRESULT: the update's result object
  // tells what was applied, so a refresh that fails is logged to
  // ("Provider", "Error") rather than answered over it.
  HRESULT AnswerUpdate(BSTR url, IUnknown* body, IZepResult** result) override;

 protected:
  // Fetches the resource server through which the refresh reads.
  void StartOwnSteps(zepInitUtility& utility) override;
  void StopOwnSteps() override;

 private:
  void RefreshAccessControl();

  // Guards accessServer: a refresh may still run on a request thread while
  // the host stops the provider.
  os_mutex serverLock;
  weltPtr<IZepResourceProvider> accessServer;
};

#endif
