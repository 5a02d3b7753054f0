// The RADIUS client group provider: the groups into which RADIUS clients
// are gathered.
// The tables, properties and XML names all come from the mapping node that
// the provider's initialisation XML names.
#ifndef KYM_CRADKYMNASGROUPPROVIDER_H
#define KYM_CRADKYMNASGROUPPROVIDER_H

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymNasGroupProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymNasGroupProvider, &CLSID_RadKymNasGroupProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymNasGroupProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymNasGroupProvider();
  ~CRadKymNasGroupProvider() override;
};

#endif
