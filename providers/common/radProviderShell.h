// The object shape and lifecycle that every provider class shares, over the
// serializer part it serves requests with: aggregation, IZepInit, the
// serializer's URI registration, and the start and stop roads with room for
// a class's own steps.
#ifndef COMMON_RADPROVIDERSHELL_H
#define COMMON_RADPROVIDERSHELL_H

#include "host/zepHost.h"
#include "zep/dom.h"
#include "zep/zepAggregant.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepInitUtility.h"

// Serializer: the serializer base, which keeps the `init` element
// (KeepInitializationXml) and runs a provider's whole start and stop around
// the class's own steps (StartProvider, StopProvider). Each serializer has
// one instantiation, named by an alias next to it.
template <class Serializer>
class radProviderShell : public zepAggregant, public zepInitImplementation, public Serializer {
 public:
  // Keeps the node, with a reference of its own, for the next Start; null
  // forgets it. Throws nothing.
  void SetInitializationXml(IDomNode* xml) override { this->KeepInitializationXml(xml); }

 protected:
  // dependencyMap: the class's null-terminated dependency map, which lives
  // as long as the class; the names under which Start looks its
  // dependencies up.
  explicit radProviderShell(const char* const* dependencyMap)
      : zepInitImplementation(this), dependencyMap(dependencyMap) {}
  ~radProviderShell() override = default;

  // Reads the `init` element, registers the prefix, runs StartOwnSteps and
  // completes through the response. When a step fails the prefix is
  // unregistered again before the failure reaches the host, and the host
  // gets no start response.
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override {
    this->StartProvider(dependencyMap, host, response, [this](zepInitUtility& utility) { StartOwnSteps(utility); });
  }
  // Runs StopOwnSteps and unregisters the prefix, in the serializer's
  // order, and then completes through the response, so a failed completion
  // is reported after the prefix is gone.
  void OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) override {
    this->StopProvider(response, [this] { StopOwnSteps(); });
  }

  // A class's own start steps, run after the prefix is registered and
  // before the start completes; the default has none.
  virtual void StartOwnSteps(zepInitUtility& /*utility*/) {}
  // A class's own stop steps; the default has none.
  virtual void StopOwnSteps() {}

 private:
  const char* const* dependencyMap;
};

#endif
