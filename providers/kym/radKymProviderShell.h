// The object shape and lifecycle that every configuration-database item
// provider shares: aggregation, IZepInit, the radKymSerializer part with its
// mapping and URI registration, and the start and stop roads with room for
// a class's own steps.
#ifndef KYM_RADKYMPROVIDERSHELL_H
#define KYM_RADKYMPROVIDERSHELL_H

#include "host/zepHost.h"
#include "serializer/radKymSerializer.h"
#include "zep/dom.h"
#include "zep/zepAggregant.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepInitUtility.h"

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
class radKymProviderShell : public zepAggregant, public zepInitImplementation, public radKymSerializer {
 public:
  // Keeps the node, with a reference of its own, for the next Start; null
  // forgets it. Throws nothing.
  void SetInitializationXml(IDomNode* xml) override;

 protected:
  // dependencyMap: the class's null-terminated dependency map, which lives
  // as long as the class; the names under which Start looks its
  // dependencies up.
  explicit radKymProviderShell(const char* const* dependencyMap);
  ~radKymProviderShell() override = default;

  // Reads the mapping, registers the prefix, runs StartOwnSteps and
  // completes through the response. When a step fails the prefix is
  // unregistered again before the failure reaches the host, so a provider
  // that did not start serves nothing.
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override;
  // Runs StopOwnSteps, unregisters the prefix and completes through the
  // response, so a failed completion is reported after the prefix is gone.
  void OnStop(IZepSubsystem* host, IZepInitResponse* response) override;

  // A class's own start steps, run after the prefix is registered and
  // before the start completes; the default has none.
  virtual void StartOwnSteps(zepInitUtility& utility);
  // A class's own stop steps, run after the prefix is unregistered; the
  // default has none.
  virtual void StopOwnSteps();

 private:
  const char* const* dependencyMap;
};

#endif
