// The import and export handler on bodies of growing size: an import of 1,
// 16 and 64 MiB through the handler (into a target that only reads what it
// gets, and into the profiles of an in-memory configuration database), and
// an export of 10^4 profiles. Besides the time it reports the peak of the
// memory that C++ allocated during a run, less what was held before, next to
// the body's or the answer's size (0 under a sanitizer that owns the
// allocator).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "benchSanitizers.h"
#include "common/CRadJixResultObject.h"
#include "content/IZepMediaContent.h"
#include "host/hostSetup.h"
#include "host/jixhostObjects.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixhostResourceServer.h"
#include "host/jixlib.h"
#include "importexport/CRadImportExportHandler.h"
#include "serializer/radKymCollectionCopy.h"
#include "kym/CRadKymProfileProvider.h"
#include "welt/weltObject.h"
#include "zep/dom.h"
#include "zep/zepAggregant.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepPlatformText.h"

// Every C++ allocation is counted, so that a run's peak can be told.
namespace {
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

[[maybe_unused]] void Count(long long bytes) {
  const long long now = gLive.fetch_add(bytes) + bytes;
  long long peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

#if !RADKYM_BENCH_SANITIZED_ALLOCATOR
void* operator new(size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  Count(static_cast<long long>(size));
  return static_cast<char*>(p) + 16;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  Count(-static_cast<long long>(*reinterpret_cast<size_t*>(block)));
  std::free(block);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
#endif

namespace {

weltPtr<IDomElement> Parse(const std::string& xml) {
  weltPtr<IDomFactory> factory;
  weltPtr<IDomDocument> document;
  weltPtr<IDomElement> root;
  factory.CoCreateInstance(CLSID_CDomFactory, nullptr, 3);
  factory->ParseDocument(nullptr, xml.data(), static_cast<int32_t>(xml.size()), &document);
  document->get_documentElement(&root);
  return root;
}

// A target that reads every update it gets and keeps nothing.
class DrainingProvider final : public IZepResourceProvider {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepResourceProvider>()) return E_NOINTERFACE;
    *ppv = static_cast<IZepResourceProvider*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetResource(BSTR, IUnknown**, BSTR*) override { return E_NOTIMPL; }
  HRESULT UpdateResource(BSTR, IUnknown* body, IZepResult** result) override {
    weltPtr<IZepMediaContent> content;
    body->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
    int32_t length = 0;
    content->GetContentLength(&length);
    std::string bytes(static_cast<size_t>(length), '\0');
    content->GetContent(reinterpret_cast<uint8_t*>(&bytes[0]), length);
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    made->AddResult(200, nullptr);
    *result = static_cast<zepResultImplementation*>(made.Detach());
    return S_OK;
  }
};

// The host of one run: subsystem, resource server, handler, profiles.
struct Host {
  Host() {
    std::string error;
    jixhostOpenDatabase(nullptr, &error);
    // The providers of the configuration database need the dictionary.
    const std::string dictionary = std::string(RADKYM_SOURCE_DIR) + "/platform/host/data/dictionary.txt";
    jixhostLoadDictionary(dictionary.c_str(), jixhostMasterDictionaryName, &error);
    subsystem.Attach(jixhostSubsystem::Create());
    server.Attach(jixhostResourceServer::Create());
    subsystem->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(server));
    server->SetConfigurationTree(Parse(
        "<config><mapping xml_name_inner='profile' xml_name_outer='profiles'>"
        "<selectors><s kym_name='Profiles'/></selectors>"
        "<property_map kym_name='Description' kym_type='string' xml_name='description'/></mapping></config>"));
    BSTR prefix = SysAllocStringLen(u"/drain/", 7);
    server->RegisterProvider(prefix, &drain);
    SysFreeString(prefix);
    // The import modes go only to a collection of the configuration
    // database; the draining provider stands for one whose database is empty.
    drainCollection = SysAllocStringLen(u"/drain/profiles/", 16);
    radKymCollectionScope scope;
    scope.databases.push_back("Drained-Profiles");
    radKymCollectionRegistry::Register(drainCollection, &drain, scope, &drainMutex);
    weltPtr<weltObject<CRadImportExportHandler>> handler;
    zepCreateInstance(&handler);
    Start(static_cast<IZepInit*>(handler), "<component><init resource_provider_uri='/ie/'/></component>");
    weltPtr<weltObject<CRadKymProfileProvider>> profiles;
    zepCreateInstance(&profiles);
    Start(static_cast<IZepInit*>(profiles),
          "<component><init resource_provider_uri='/profiles/' database_path='/config/mapping'/></component>");
  }
  ~Host() {
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
      weltPtr<jixhostInitResponse> response;
      response.Attach(jixhostInitResponse::Create());
      (*it)->Stop(subsystem, response);
    }
    started.clear();
    radKymCollectionRegistry::Unregister(drainCollection, &drain);
    SysFreeString(drainCollection);
    server->Clear();
    subsystem->Registry()->Clear();
    jixhostCloseDatabase();
  }
  void Start(IUnknown* component, const std::string& init) {
    weltPtr<IZepAggregant> aggregant;
    weltPtr<IZepInit> start;
    component->QueryInterface(weltUuidOf<IZepAggregant>(), reinterpret_cast<void**>(&aggregant));
    component->QueryInterface(weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&start));
    aggregant->put_InitializationXml(Parse(init));
    weltPtr<jixhostInitResponse> response;
    response.Attach(jixhostInitResponse::Create());
    start->Start(subsystem, response);
    started.push_back(start);
  }

  DrainingProvider drain;
  BSTR drainCollection = nullptr;
  os_mutex drainMutex;
  weltPtr<jixhostSubsystem> subsystem;
  weltPtr<jixhostResourceServer> server;
  std::vector<weltPtr<IZepInit>> started;
};

// <profiles> of records of about half a KiB, at least `bytes` long; each
// description as long as a stored text may be.
std::string Profiles(size_t bytes) {
  std::string body = "<?xml version=\"1.0\"?><profiles>";
  const std::string pad(500, 'x');
  for (size_t i = 0; body.size() < bytes; ++i) {
    body += "<profile id=\"p" + std::to_string(i) + "\" description=\"" + pad + "\"/>\n";
  }
  return body + "</profiles>";
}

void ReportMemory(benchmark::State& state, long long base, size_t size) {
  // Nothing is counted under a sanitizer that owns the allocator.
  const double peak = RADKYM_BENCH_SANITIZED_ALLOCATOR ? 0.0 : static_cast<double>(gPeak.load() - base);
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["size_MiB"] = static_cast<double>(size) / (1 << 20);
  state.counters["peak/size"] = peak / static_cast<double>(size);
}

void Import(benchmark::State& state, const char* target) {
  Host host;
  const std::string body = Profiles(static_cast<size_t>(state.range(0)) << 20);
  const std::u16string url = zepTextFromUtf8(std::string("/ie/?import_uri=") + target + "&import_mode=merge_all");
  long long base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    base = gLive.load();
    gPeak.store(base);
    state.ResumeTiming();
    const jixhostOutcome outcome = jixhostPut(host.server, url, &body);
    if (outcome.status != 200) state.SkipWithError("import failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  // The host hands the body over in a copy of its own, which is not the
  // handler's.
  ReportMemory(state, base + static_cast<long long>(body.size()), body.size());
}

void BM_ImportThroughHandler(benchmark::State& state) { Import(state, "/drain/profiles/"); }
void BM_ImportIntoDatabase(benchmark::State& state) { Import(state, "/profiles/"); }

void BM_ExportProfiles(benchmark::State& state) {
  Host host;
  const std::string description(80, 'd');
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string id = "profile-" + std::to_string(i);
    jixlib_kymAdd("Profiles", id.c_str(), nullptr, nullptr);
    jixlib_kymSetPropertyRaw("Profiles", id.c_str(), "Description", description.data(),
                             static_cast<uint16_t>(description.size()));
  }
  size_t size = 0;
  long long base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    base = gLive.load();
    gPeak.store(base);
    state.ResumeTiming();
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    const jixhostOutcome outcome = jixhostPost(host.server, u"/ie/?export_uri=/profiles/&export_mode=all", "",
                                               response, jixhostPostDelivery::pieces);
    size = outcome.body.size();
    if (outcome.body.find("<profile ") == std::string::npos) state.SkipWithError("export failed");
    // The answer as the host received it is the measure; that copy and the
    // outcome's are the host's own.
    state.PauseTiming();
    base += 2 * static_cast<long long>(size);
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(state.range(0));
  ReportMemory(state, base, size);
}

}  // namespace

BENCHMARK(BM_ImportThroughHandler)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportIntoDatabase)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportProfiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
