// The shared start and stop roads of the server-state providers.
#include "jix/radJixProviderShell.h"

radJixProviderShell::radJixProviderShell(const char* const* dependencyMap)
    : zepInitImplementation(this), dependencyMap(dependencyMap) {}

void radJixProviderShell::SetInitializationXml(IDomNode* xml) { KeepInitializationXml(xml); }

void radJixProviderShell::OnStart(IZepSubsystem* host, IZepInitResponse* response) {
  StartProvider(dependencyMap, host, response, [this](zepInitUtility& utility) { StartOwnSteps(utility); });
}

void radJixProviderShell::OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) {
  StopProvider(response, [this] { StopOwnSteps(); });
}

void radJixProviderShell::StartOwnSteps(zepInitUtility& /*utility*/) {}

void radJixProviderShell::StopOwnSteps() {}
