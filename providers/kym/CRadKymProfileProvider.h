// The profile provider: the profiles, each a named set of RADIUS attributes.
// The tables, properties and XML names all come from the mapping node that
// the provider's initialisation XML names.
#ifndef KYM_CRADKYMPROFILEPROVIDER_H
#define KYM_CRADKYMPROFILEPROVIDER_H

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymProfileProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymProfileProvider, &CLSID_RadKymProfileProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymProfileProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymProfileProvider();
  ~CRadKymProfileProvider() override;
};

#endif
