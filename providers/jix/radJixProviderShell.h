// The object shape and lifecycle that every server-state provider shares:
// aggregation, IZepInit, the serializer part with its URI registration, and
// the start and stop roads with room for a class's own steps.
#ifndef JIX_RADJIXPROVIDERSHELL_H
#define JIX_RADJIXPROVIDERSHELL_H

#include "common/radJixSerializer.h"
#include "host/zepHost.h"
#include "zep/dom.h"
#include "zep/zepAggregant.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepInitUtility.h"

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
class radJixProviderShell : public zepAggregant, public zepInitImplementation, public radJixSerializer {
 public:
  // Keeps the node, with a reference of its own, for the next Start; null
  // forgets it. Throws nothing.
  void SetInitializationXml(IDomNode* xml) override;

 protected:
  // dependencyMap: the class's null-terminated dependency map, which lives
  // as long as the class; the names under which Start looks its
  // dependencies up.
  explicit radJixProviderShell(const char* const* dependencyMap);
  ~radJixProviderShell() override = default;

  // Reads the `init` element, registers the prefix, runs StartOwnSteps and
  // completes through the response. When a step fails the prefix is
  // unregistered again before the failure reaches the host, and the host
  // gets no start response.
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override;
  // Runs StopOwnSteps, unregisters the prefix and completes through the
  // response, so a failed completion is reported after the prefix is gone.
  void OnStop(IZepSubsystem* host, IZepInitResponse* response) override;

  // A class's own start steps, run after the prefix is registered and
  // before the start completes; the default has none.
  virtual void StartOwnSteps(zepInitUtility& utility);
  // A class's own stop steps, run before the prefix is unregistered; the
  // default has none.
  virtual void StopOwnSteps();

 private:
  const char* const* dependencyMap;
};

#endif
