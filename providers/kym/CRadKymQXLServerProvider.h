// The managing-server provider: the record of the server that manages this
// one.
// The tables, properties and XML names all come from the mapping node that
// the provider's initialisation XML names.
#ifndef KYM_CRADKYMQXLSERVERPROVIDER_H
#define KYM_CRADKYMQXLSERVERPROVIDER_H

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymQXLServerProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymQXLServerProvider, &CLSID_RadKymQXLServerProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymQXLServerProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymQXLServerProvider();
  ~CRadKymQXLServerProvider() override;
};

#endif
