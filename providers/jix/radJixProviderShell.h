// The shell of every server-state provider: the shared provider shape over
// radJixSerializer, whose stop runs a class's own steps before the prefix is
// unregistered.
#ifndef JIX_RADJIXPROVIDERSHELL_H
#define JIX_RADJIXPROVIDERSHELL_H

#include "common/radJixSerializer.h"
#include "common/radProviderShell.h"

// A provider class derives from the shell and from its CComCoClass, and adds
// its interface map, its dependency map and its hooks:
//
//   class CRadJixGlobalVariablesProvider
//       : public radJixProviderShell,
//         public CComCoClass<CRadJixGlobalVariablesProvider, &CLSID_RadJixGlobalVariablesProvider> {
//    public:
//     WELT_INTERFACE_MAP_BEGIN(CRadJixGlobalVariablesProvider)
//       WELT_INTERFACE_ENTRY(IZepInit)
//       WELT_INTERFACE_ENTRY(IZepAggregant)
//       WELT_INTERFACE_ENTRY(IZepResourceProvider)
//     WELT_INTERFACE_MAP_END()
//     RADKYM_DEPENDENCY_MAP_DEFAULT()
//     CRadJixGlobalVariablesProvider() : radJixProviderShell(zepDependencyMap) {}
//     void SerializeResource(BSTR tail, zepContentHandler& handler) override;
//   };
//
// The map's first entry, IZepInit, also answers IUnknown. Requests reach the
// serializer part through its registration whatever the map answers.
using radJixProviderShell = radProviderShell<radJixSerializer>;

// A start step of the providers whose answers are named by xml_name_outer
// and xml_name_inner: fails the start (zepTargetDoesNotExistException for a
// missing name, zepRangeException for an empty one) rather than let them
// answer elements without a name.
void RequireXmlNames(zepInitUtility& utility);

// Compiled once, in radJixProviderShell.cpp.
extern template class radProviderShell<radJixSerializer>;

#endif
