// The shared start and stop roads of the configuration-database item
// providers.
#include "kym/radKymProviderShell.h"

radKymProviderShell::radKymProviderShell(const char* const* dependencyMap)
    : zepInitImplementation(this), dependencyMap(dependencyMap) {}

void radKymProviderShell::SetInitializationXml(IDomNode* xml) { KeepInitializationXml(xml); }

void radKymProviderShell::OnStart(IZepSubsystem* host, IZepInitResponse* response) {
  // Throws for a missing initialisation XML before anything is registered.
  zepInitUtility utility(host, initializationXml);
  try {
    Init(dependencyMap, utility);
    StartOwnSteps(utility);
    CompleteStart(response);
  } catch (...) {
    Term();
    throw;
  }
}

void radKymProviderShell::OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) {
  Term();
  StopOwnSteps();
  CompleteStop(response);
}

void radKymProviderShell::StartOwnSteps(zepInitUtility& /*utility*/) {}

void radKymProviderShell::StopOwnSteps() {}
