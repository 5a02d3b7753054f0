// Fuzz target: any 16-bit text as a statistics request, with and without a
// path predicate. One provider forwards to a prefix where nothing answers,
// one has an empty proxy_url (a forward would come back to itself). Every
// request must end, without a stack that grows with the request, in an
// answer of the provider's vocabulary or a clear failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jix/CRadJixStatisticsProvider.h"
#include "providerFuzz.h"

namespace {

IZepResourceProvider* Server() {
  static IZepResourceProvider* server = [] {
    static weltPtr<IUnknown> remote = FuzzStart<CRadJixStatisticsProvider>(
        "<component><init resource_provider_uri='/statistics/' proxy_url='/remote'/></component>");
    static weltPtr<IUnknown> loop = FuzzStart<CRadJixStatisticsProvider>(
        "<component><init resource_provider_uri='/loop/' proxy_url=''/></component>");
    return static_cast<IZepResourceProvider*>(FuzzHost().Server());
  }();
  return server;
}

void CheckVocabulary(const jixhostOutcome& outcome) {
  FuzzCheckAnswer(outcome);
  if (FAILED(outcome.hr) || !outcome.hasBody) return;
  if (outcome.contentType == "text/plain") {
    const std::vector<std::string> items = FuzzRawItems(outcome.body);
    FuzzCheck(items.size() >= 28, "a raw client list without its header");
    FuzzCheck(items[2] == "radiusClients" && items[3] == "radiusClient" && items[4] == "23", "a raw header's names");
    return;
  }
  if (outcome.body.empty()) return;
  bool known = false;
  for (const char* root : {"<system", "<radiusClients", "<radiusProxyTargets", "<IP", "<reset", "<ok"}) {
    if (outcome.body.find(root) != std::string::npos) known = true;
  }
  FuzzCheck(known, "an answer outside the statistics vocabulary");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  if (size > 1 << 14) return 0;
  const std::u16string tail = FuzzUnits(data, size);
  CheckVocabulary(jixhostGet(Server(), u"/statistics/" + tail));
  const jixhostOutcome looped = jixhostGet(Server(), u"/loop/" + tail);
  CheckVocabulary(looped);
  return 0;
}
