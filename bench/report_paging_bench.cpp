// The report provider over large files: a backward page and a search that
// meet one line of 64 KiB to 4 MiB without a line end (each byte is read a
// bounded number of times, so the time grows with the size, not its
// square), a page that shows one line of 16 to 64 MiB, whose answer holds
// about the line once (answer_per_line), and a download of 16 to 256 MiB,
// whose answer holds the open file instead of a copy (heap_held_by_answer).
// bench/report_paging_figures.sh measures the whole process's peak.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "content/IZepMediaContent.h"
#include "host/startedHost.h"
#include "jix/CRadJixAuthReportProvider.h"
#include "welt/weltClassFactory.h"
#include "welt/weltUnicodeString.h"

namespace {

const char kDirectory[] = "bench-reports";

// One provider over kDirectory for the whole run.
IZepResourceProvider* Provider() {
  static IZepResourceProvider* resources = [] {
    ::mkdir(kDirectory, 0700);
    static StartedHost* host = new StartedHost();
    weltPtr<IClassFactory> factory;
    factory.Attach(CreateClassFactory<CRadJixAuthReportProvider>());
    static weltPtr<IUnknown> provider;
    factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&provider));
    host->Start(provider,
                "<component><init resource_provider_uri='/reports/' directory='bench-reports'><reports>"
                "<report id='accepts' columns='User-Name=user'/></reports></init></component>");
    IZepResourceProvider* found = nullptr;
    provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&found));
    return found;
  }();
  return resources;
}

weltPtr<IZepMediaContent> Get(const std::u16string& uri) {
  weltUnicodeString text;
  text.Attach(weltUnicodeString::AllocateCopy(uri.data(), static_cast<uint32_t>(uri.size())));
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  Provider()->GetResource(text.m_str, &answer, &second);
  weltPtr<IZepMediaContent> media;
  if (!!answer) answer->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&media));
  return media;
}

// The process's resident bytes now.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

void WriteLongLine(const std::string& name, int64_t bytes) {
  std::ofstream file(std::string(kDirectory) + "/" + name, std::ios::binary | std::ios::trunc);
  file << "\"first\"\n\"";
  const std::string block(1 << 16, 'x');
  for (int64_t written = 0; written < bytes; written += static_cast<int64_t>(block.size()))
    file.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(block.size(), bytes - written)));
}

void BM_PageBackwardOverALongLine(benchmark::State& state) {
  WriteLongLine("accepts_20070115.csv", state.range(0));
  for (auto _ : state) {
    weltPtr<IZepMediaContent> media = Get(u"log[@id='accepts']/logFile=20070115&pageSize=2");
    int32_t length = 0;
    media->GetContentLength(&length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PageBackwardOverALongLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);

void BM_SearchOverALongLine(benchmark::State& state) {
  WriteLongLine("accepts_20070115.csv", state.range(0));
  for (auto _ : state) {
    weltPtr<IZepMediaContent> media = Get(u"log[@id='accepts']/user=first&maxReturns=5");
    int32_t length = 0;
    media->GetContentLength(&length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchOverALongLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);

void BM_PageALongLine(benchmark::State& state) {
  const int64_t size = state.range(0);
  WriteLongLine("accepts_20070118.csv", size);
  size_t held = 0;
  for (auto _ : state) {
    // The answer's entries lie in regions mapped apart from the heap, so
    // the process's resident size tells what it holds.
    const size_t before = ResidentBytes();
    weltPtr<IZepMediaContent> media = Get(u"log[@id='accepts']/logFile=20070118&pageSize=2");
    held = ResidentBytes() - before;
    int32_t length = 0;
    media->GetContentLength(&length);
    benchmark::DoNotOptimize(length);
  }
  state.counters["answer_per_line"] = static_cast<double>(held) / static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PageALongLine)->RangeMultiplier(2)->Range(1 << 24, 1 << 26)->Unit(benchmark::kMillisecond);

void BM_Download(benchmark::State& state) {
  const int64_t size = state.range(0);
  {
    std::ofstream file(std::string(kDirectory) + "/accepts_20070117.csv", std::ios::binary | std::ios::trunc);
    const std::string block(1 << 20, 'y');
    for (int64_t written = 0; written < size; written += static_cast<int64_t>(block.size())) file << block;
  }
  std::vector<uint8_t> destination(static_cast<size_t>(size));
  size_t held = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    weltPtr<IZepMediaContent> media = Get(u"log[@id='accepts']/logFile=20070117&download");
    held = mallinfo2().uordblks - before;
    int32_t length = 0;
    media->GetContentLength(&length);
    media->GetContent(destination.data(), length);
    benchmark::DoNotOptimize(destination.data());
  }
  state.counters["heap_held_by_answer"] = static_cast<double>(held);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Download)->RangeMultiplier(4)->Range(1 << 24, 1 << 28)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
