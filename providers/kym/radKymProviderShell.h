// The shell of every configuration-database item provider: the shared
// provider shape over radKymSerializer, with its mapping; its stop runs a
// class's own steps after the prefix is unregistered.
#ifndef KYM_RADKYMPROVIDERSHELL_H
#define KYM_RADKYMPROVIDERSHELL_H

#include "common/radProviderShell.h"
#include "serializer/radKymSerializer.h"

// A provider class derives from the shell and from its CComCoClass, and adds
// its interface map, its dependency map and its hooks:
//
//   class CRadKymProfileProvider
//       : public radKymProviderShell,
//         public CComCoClass<CRadKymProfileProvider, &CLSID_RadKymProfileProvider> {
//    public:
//     WELT_INTERFACE_MAP_BEGIN(CRadKymProfileProvider)
//       WELT_INTERFACE_ENTRY(IZepInit)
//       WELT_INTERFACE_ENTRY(IZepAggregant)
//       WELT_INTERFACE_ENTRY(IZepResourceProvider)
//       WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
//     WELT_INTERFACE_MAP_END()
//     RADKYM_DEPENDENCY_MAP_DEFAULT()
//     CRadKymProfileProvider() : radKymProviderShell(zepDependencyMap) {}
//   };
//
// The map's first entry, IZepInit, also answers IUnknown. Everything such a
// provider reads and writes comes from the mapping node that its `init`
// element names; the class holds no table or XML name of its own.
using radKymProviderShell = radProviderShell<radKymSerializer>;

// Compiled once, in radKymProviderShell.cpp.
extern template class radProviderShell<radKymSerializer>;

#endif
