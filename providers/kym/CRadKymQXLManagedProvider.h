// The managed-server provider: the records of the servers that this one
// manages.
// The tables, properties and XML names all come from the mapping node that
// the provider's initialisation XML names.
#ifndef KYM_CRADKYMQXLMANAGEDPROVIDER_H
#define KYM_CRADKYMQXLMANAGEDPROVIDER_H

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymQXLManagedProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymQXLManagedProvider, &CLSID_RadKymQXLManagedProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymQXLManagedProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymQXLManagedProvider();
  ~CRadKymQXLManagedProvider() override;
};

#endif
