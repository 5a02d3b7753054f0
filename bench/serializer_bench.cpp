// The configuration-database serializer at scale: listing 10^4 and 10^5
// items of 10 properties (XML, raw, brief, and blob items with check and
// reply lists) against the stand-in database's own cost of enumerating and
// reading the same properties, and the bulk updates (merge_all,
// replace_all, delete_all) over 10^3 and 10^4 items with 1 and 3
// selectors. Besides time, each reports the host calls per item and the
// peak heap in use during the request as a multiple of the answer (reads)
// or of the body (updates); the heap is counted by the allocator below.
//
// ReplaceAllPeak measures a replace_all of 10^5 items at the provider and
// ParseBodyPeak the body's DOM alone; MergeAllDatabase compares a 10^4-item
// merge_all on a database file with the in-memory run, each request in one
// transaction as radkym-host runs it.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchSanitizers.h"
#include "common/CRadKymCollectionDocument.h"
#include "common/radResourceFetch.h"
#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "host/jixlibTesting.h"
#include "host/startedHost.h"
#include "serializer/radKymSerializer.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "zep/zepAggregant.h"
#include "zep/zepInitImplementation.h"

// --- heap accounting -------------------------------------------------------
// Every allocation of the process passes here (the library, the stand-in
// host, SQLite, expat); the bytes in use and their peak since the last
// ResetPeak are kept. Under a sanitizer that owns the allocator nothing is
// counted and the memory figures read 0.
#if !RADKYM_BENCH_SANITIZED_ALLOCATOR
extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
#endif

namespace {

std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};

[[maybe_unused]] void Count(int64_t delta) {
  const int64_t now = gInUse.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

int64_t InUse() { return gInUse.load(); }
void ResetPeak() { gPeak.store(gInUse.load()); }
int64_t PeakAbove(int64_t base) { return gPeak.load() - base; }

}  // namespace

#if !RADKYM_BENCH_SANITIZED_ALLOCATOR
extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  if (p != nullptr) Count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void free(void* p) {
  if (p == nullptr) return;
  Count(-static_cast<int64_t>(malloc_usable_size(p)));
  __libc_free(p);
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  if (p != nullptr) Count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* realloc(void* old, size_t size) {
  const int64_t before = old != nullptr ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, size);
  if (p != nullptr) {
    Count(static_cast<int64_t>(malloc_usable_size(p)) - before);
  } else if (size == 0 && old != nullptr) {
    Count(-before);
  }
  return p;
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  if (p != nullptr) Count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  *out = memalign(alignment, size);
  return *out != nullptr ? 0 : ENOMEM;
}
}
#endif

namespace {

class BenchKymProvider : public zepAggregant, public zepInitImplementation, public radKymSerializer {
 public:
  WELT_INTERFACE_MAP_BEGIN(BenchKymProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  BenchKymProvider() : zepInitImplementation(this) {}

  void SetInitializationXml(IDomNode* xml) override { KeepInitializationXml(xml); }
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override {
    StartProvider(zepDependencyMap, host, response);
  }
  void OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) override { StopProvider(response); }
};

const char* const kDatabases[] = {"Users", "Remote", "Guests"};
const char* const kSelectorValues[] = {"local", "remote", "guest"};

// Ten typed properties; selectors for one or three property databases, or
// one blob database whose items also carry check and reply lists.
std::string Mapping(int selectors, bool blob) {
  std::string mapping = "<config><users xml_name_inner='user' xml_name_outer='users'><selectors xml_name='kind'>";
  if (blob) {
    mapping += "<s kym_name='++Profiles' xml_value='local'/>";
  } else {
    for (int i = 0; i < selectors; ++i)
      mapping += std::string("<s kym_name='") + kDatabases[i] + "' xml_value='" + kSelectorValues[i] + "'/>";
  }
  mapping +=
      "</selectors>"
      "<property_map kym_name='Name' kym_type='string' xml_name='name'/>"
      "<property_map kym_name='Mail' kym_type='string' xml_name='mail'/>"
      "<property_map kym_name='Note' kym_type='string' xml_name='note'/>"
      "<property_map kym_name='Group' kym_type='string' xml_name='group'/>"
      "<property_map kym_name='Count' kym_type='uint32' xml_name='count'/>"
      "<property_map kym_name='Level' kym_type='int32' xml_name='level'/>"
      "<property_map kym_name='Port' kym_type='uint16' xml_name='port'/>"
      "<property_map kym_name='Addr' kym_type='ipaddr' xml_name='addr'/>"
      "<property_map kym_name='Hash' kym_type='hashed' xml_name='hash'/>"
      "<property_map kym_name='Secret' kym_type='encrypted' xml_name='secret'/>";
  if (blob) {
    mapping +=
        "<property_map kym_name='check_list' kym_type='check_list' xml_name='checkItems' is_attribute='false'/>"
        "<property_map kym_name='reply_list' kym_type='reply_list' xml_name='replyItems' is_attribute='false'/>";
  }
  return mapping + "</users></config>";
}

const char kInit[] = "<component><init resource_provider_uri='/users/' database_path='/config/users'/></component>";

std::string SourcePath(const char* relative) {
  return std::string(RADKYM_SOURCE_DIR) + "/" + relative;
}

void Set(const char* database, const char* item, const char* property, const void* value, size_t length) {
  jixlib_kymSetPropertyRaw(database, item, property, value, static_cast<uint16_t>(length));
}

void SetText(const char* database, const char* item, const char* property, const std::string& text) {
  Set(database, item, property, text.data(), text.size());
}

// One stored item of the ten properties (and lists on a blob database), as
// the write road would store it.
void StoreItem(const char* database, int i, bool blob) {
  char key[40];
  std::snprintf(key, sizeof key, "user-%07d@example.net", i);
  jixlib_kymAdd(database, key, nullptr, nullptr);
  SetText(database, key, "Name", "User Number " + std::to_string(i));
  SetText(database, key, "Mail", std::string(key));
  SetText(database, key, "Note", "created by the benchmark");
  SetText(database, key, "Group", "staff");
  const uint32_t count = static_cast<uint32_t>(i);
  Set(database, key, "Count", &count, 4);
  const int32_t level = -i;
  Set(database, key, "Level", &level, 4);
  const uint16_t port = 1812;
  Set(database, key, "Port", &port, 2);
  const uint8_t addr[4] = {10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
  Set(database, key, "Addr", addr, 4);
  uint8_t hash[16];
  for (int b = 0; b < 16; ++b) hash[b] = static_cast<uint8_t>(i + b);
  Set(database, key, "Hash", hash, 16);
  uint8_t secret[132];
  for (int b = 0; b < 132; ++b) secret[b] = static_cast<uint8_t>(i * 7 + b + 1);
  Set(database, key, "Secret", secret, 132);
  if (!blob) return;
  // User-Name (check) and Reply-Message (two reply values).
  static const uint8_t kCheck[] = {1, 0, 0, 0, 1, 0, 6, 0, 0x11, 0, 'a', 'l', 'i', 'c', 'e', 0};
  Set(database, key, "User-Name", kCheck, sizeof kCheck);
  static const uint8_t kReply[] = {2, 0, 0, 0, 1, 0, 4, 0, 0x21, 0, 'h', 'e', 'y', 0,
                                   1, 0, 4, 0, 0x21, 0, 'y', 'o', 'u', 0};
  Set(database, key, "Reply-Message", kReply, sizeof kReply);
}

uint32_t HostCalls() {
  uint32_t calls = 0;
  for (int call = 0; call < static_cast<int>(jixhostCall::count_); ++call)
    calls += jixhostCallCount(static_cast<jixhostCall>(call));
  return calls;
}

// A host with a freshly seeded database and a started provider.
class Scene {
 public:
  Scene(int items, int selectors, bool blob, const char* databaseFile = nullptr) {
    std::string error;
    if (databaseFile != nullptr) unlink(databaseFile);
    if (!jixhostOpenDatabase(databaseFile, &error) ||
        !jixhostLoadDictionary(SourcePath("platform/host/data/dictionary.txt").c_str(), jixhostMasterDictionaryName,
                               &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      std::exit(1);
    }
    jixhostKeepCacheNotifications(false);
    for (int i = 0; i < items; ++i) StoreItem(blob ? "++Profiles" : kDatabases[i % selectors], i, blob);
    host.Server()->SetConfigurationTree(StartedHostParse(Mapping(selectors, blob)));
    zepCreateInstance(&provider);
    if (FAILED(host.Start(static_cast<IZepInit*>(provider), kInit))) {
      std::fprintf(stderr, "bench: the provider did not start\n");
      std::exit(1);
    }
  }
  ~Scene() {
    host.StopAll();
    provider.Release();
    jixhostCloseDatabase();
  }

  StartedHost host;
  weltPtr<weltObject<BenchKymProvider>> provider;
};

// Lists the collection through GetResource; the answer's size.
int32_t List(radKymSerializer& provider, const char* url) {
  weltUnicodeString path;
  path = url;
  weltPtr<IUnknown> content;
  BSTR second = nullptr;
  provider.GetResource(path.m_str, &content, &second);
  weltPtr<IZepMediaContent> media;
  int32_t length = 0;
  if (!!content && SUCCEEDED(content.QueryInterface(&media))) media->GetContentLength(&length);
  return length;
}

const char* const kListUrls[] = {"/", "/raw", "/brief=name&brief=addr", "/"};

// Arguments: items, form (0 XML, 1 raw, 2 brief, 3 blob road with lists).
void ListCollection(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  Scene scene(items, 1, form == 3);
  int32_t answer = 0;
  int64_t peak = 0;
  jixhostResetTesting();
  for (auto _ : state) {
    const int64_t base = InUse();
    ResetPeak();
    answer = List(*scene.provider, kListUrls[form]);
    peak = PeakAbove(base);
  }
  state.counters["answer_MiB"] = answer / 1048576.0;
  state.counters["peak_x_answer"] = answer != 0 ? static_cast<double>(peak) / answer : 0;
  state.counters["host_calls_per_item"] = static_cast<double>(HostCalls()) / state.iterations() / items;
  state.SetItemsProcessed(state.iterations() * items);
}

// The stand-in database's own cost of what a list reads: every key, and for
// each its existence and the ten properties.
void EnumerateAndRead(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  Scene scene(items, 1, false);
  static const char* const kProperties[] = {"Name", "Mail", "Note", "Group", "Count",
                                            "Level", "Port", "Addr", "Hash", "Secret"};
  std::vector<char> chunk(65536);
  for (auto _ : state) {
    std::vector<std::string> keys;
    std::string cursor;
    uint16_t more = 1;
    bool first = true;
    while (more != 0) {
      uint16_t length = 65535;
      if (jixlib_kymEnumerate("Users", nullptr, nullptr, first ? nullptr : cursor.c_str(), chunk.data(), &length,
                              &more) != JIXLIB_KYM_OK)
        break;
      first = false;
      for (const char* at = chunk.data(); *at != 0; at += std::strlen(at) + 1) keys.emplace_back(at);
      if (!keys.empty()) cursor = keys.back();
    }
    uint8_t buffer[510];
    for (const std::string& key : keys) {
      uint16_t exists = 0;
      jixlib_kymExists("Users", key.c_str(), nullptr, nullptr, &exists);
      for (const char* property : kProperties) {
        uint16_t length = sizeof buffer;
        jixlib_kymGetPropertyRaw("Users", key.c_str(), property, buffer, &length);
      }
    }
    benchmark::DoNotOptimize(keys.size());
  }
  state.SetItemsProcessed(state.iterations() * items);
}

std::string Body(int items, int selectors, int offset) {
  std::string body = "<users>";
  char item[512];
  for (int i = 0; i < items; ++i) {
    const int n = i + offset;
    std::snprintf(item, sizeof item,
                  "<user id='user-%07d@example.net' kind='%s' name='User Number %d' mail='user-%07d@example.net' "
                  "note='written by the benchmark' group='staff' count='%d' level='-%d' port='1812' "
                  "addr='10.%d.%d.%d' hash='00112233 44556677 8899aabb ccddeeff'/>",
                  n, kSelectorValues[i % selectors], n, n, n, n, (n >> 16) & 255, (n >> 8) & 255, n & 255);
    body += item;
  }
  return body + "</users>";
}

const char* const kBulkUrls[] = {"/users/?mode=merge_all", "/users/?mode=replace_all", "/users/?mode=delete_all"};

// Arguments: items, selectors, operation (0 merge_all, 1 replace_all,
// 2 delete_all). Half of the body's items exist before, half are new.
void BulkUpdate(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int selectors = static_cast<int>(state.range(1));
  const int operation = static_cast<int>(state.range(2));
  Scene scene(items, selectors, false);
  const std::string body = Body(items, selectors, items / 2);
  uint32_t calls = 0;
  size_t result = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jixhostResetTesting();
    jixhostKeepCacheNotifications(false);
    state.ResumeTiming();
    const int64_t base = InUse();
    ResetPeak();
    const jixhostOutcome outcome = operation == 2 ? scene.host.PutWithoutBody(kBulkUrls[operation])
                                                  : scene.host.Put(kBulkUrls[operation], body);
    peak = PeakAbove(base);
    if (outcome.status != 200) state.SkipWithError("the update failed");
    calls = HostCalls();
    result = outcome.audit.size() + outcome.message.size();
    state.PauseTiming();
    // The next round starts from the same database.
    if (operation == 2) {
      for (int i = 0; i < items; ++i) StoreItem(kDatabases[i % selectors], i, false);
    }
    state.ResumeTiming();
  }
  state.counters["host_calls_per_item"] = static_cast<double>(calls) / items;
  state.counters["result_KiB"] = result / 1024.0;
  state.counters["peak_x_body"] = operation == 2 ? 0 : static_cast<double>(peak) / body.size();
  state.SetItemsProcessed(state.iterations() * items);
}

// A replace_all of 10^5 items: the peak heap of the provider's
// UpdateResource against the body it is handed (as the resource server hands
// it: media content), and what of it stays: the database's new items and
// the result with its audit log.
void ReplaceAllPeak(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  Scene scene(0, 1, false);
  const std::string text = Body(items, 1, 0);
  int64_t peak = 0;
  int64_t kept = 0;
  int64_t result = 0;
  for (auto _ : state) {
    weltPtr<weltObject<CRadKymCollectionDocument>> body;
    zepCreateInstance(&body);
    body->contentType = "text/xml";
    body->AppendBody(text.data(), static_cast<uint32_t>(text.size()));
    weltUnicodeString url;
    url = "mode=replace_all";
    const int64_t base = InUse();
    ResetPeak();
    weltPtr<IZepResult> answer;
    scene.provider->UpdateResource(url.m_str, static_cast<IZepMediaContent*>(body), &answer);
    peak = PeakAbove(base);
    const int64_t withResult = InUse();
    answer.Release();
    kept = InUse() - base;
    result = withResult - InUse();
  }
  state.counters["body_MiB"] = text.size() / 1048576.0;
  state.counters["peak_x_body"] = static_cast<double>(peak) / text.size();
  state.counters["database_x_body"] = static_cast<double>(kept) / text.size();
  state.counters["result_x_body"] = static_cast<double>(result) / text.size();
}

// merge_all of 10^4 items on a database file (file 1) or in memory (0).
void MergeAllDatabase(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  char file[] = "/tmp/radkym-bench-db-XXXXXX";
  const int fd = mkstemp(file);
  if (fd >= 0) close(fd);
  {
    Scene scene(items / 2, 1, false, state.range(1) != 0 ? file : nullptr);
    const std::string body = Body(items, 1, 0);
    for (auto _ : state) {
      // As radkym-host runs a request: its changes as one transaction.
      jixhostBeginChanges();
      const jixhostOutcome outcome = scene.host.Put(kBulkUrls[0], body);
      if (!jixhostCommitChanges() || outcome.status != 200) state.SkipWithError("the update failed");
    }
    state.SetItemsProcessed(state.iterations() * items);
  }
  unlink(file);
  unlink((std::string(file) + "-wal").c_str());
  unlink((std::string(file) + "-shm").c_str());
}

// The first size of each is there for the tests' moment (bench/smoke.sh
// runs the smallest): a sanitized run of the large ones takes minutes.
BENCHMARK(ListCollection)
    ->ArgsProduct({{100, 10000, 100000}, {0, 1, 2, 3}})
    ->ArgNames({"items", "form"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(EnumerateAndRead)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("items")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BulkUpdate)
    ->ArgsProduct({{100, 1000, 10000}, {1, 3}, {0, 1, 2}})
    ->ArgNames({"items", "selectors", "op"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(ReplaceAllPeak)->Arg(100)->Arg(100000)->ArgName("items")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(MergeAllDatabase)
    ->ArgsProduct({{100, 10000}, {0, 1}})
    ->ArgNames({"items", "file"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace


namespace {
// Where a replace_all's memory goes: the body parsed into the runtime's DOM.
void ParseBodyPeak(benchmark::State& state) {
  Scene scene(0, 1, false);
  const std::string body = Body(static_cast<int>(state.range(0)), 1, 0);
  int64_t peak = 0;
  int64_t kept = 0;
  for (auto _ : state) {
    const int64_t base = InUse();
    ResetPeak();
    weltPtr<IDomElement> root;
    radProviderUtility::XmlToDom(body.data(), static_cast<int32_t>(body.size()), root);
    kept = InUse() - base;
    peak = PeakAbove(base);
  }
  state.counters["peak_x_body"] = static_cast<double>(peak) / body.size();
  state.counters["dom_x_body"] = static_cast<double>(kept) / body.size();
}
BENCHMARK(ParseBodyPeak)->Arg(100)->Arg(100000)->ArgName("items")->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
