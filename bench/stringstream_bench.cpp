// The answer buffer: writing a large answer in pieces of various sizes. The
// time per byte must not grow with the total.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "content/radKym_ostringstream.h"

namespace {

// Arguments: the piece size and the total in bytes.
void BM_StringStreamWrite(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const size_t total = static_cast<size_t>(state.range(1));
  const std::string chunk(piece, 'x');
  for (auto _ : state) {
    radKym_ostringstream<char> out(std::ios_base::out);
    for (size_t written = 0; written < total; written += piece) {
      out.write(chunk.data(), static_cast<std::streamsize>(piece));
    }
    std::string text = out.str();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}

constexpr int64_t kMB = 1 << 20;

BENCHMARK(BM_StringStreamWrite)
    ->ArgNames({"piece", "total"})
    ->ArgsProduct({{1, 64, 1024, 64 * 1024}, {kMB, 10 * kMB, 40 * kMB}})
    ->Unit(benchmark::kMillisecond);

// The same writes into the standard string stream, for scale.
void BM_StdStringStreamWrite(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const size_t total = static_cast<size_t>(state.range(1));
  const std::string chunk(piece, 'x');
  for (auto _ : state) {
    std::ostringstream out;
    for (size_t written = 0; written < total; written += piece) {
      out.write(chunk.data(), static_cast<std::streamsize>(piece));
    }
    std::string text = out.str();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}

BENCHMARK(BM_StdStringStreamWrite)
    ->ArgNames({"piece", "total"})
    ->ArgsProduct({{1, 64, 1024, 64 * 1024}, {kMB, 10 * kMB, 40 * kMB}})
    ->Unit(benchmark::kMillisecond);

// Character by character through the stream operator, as the item writers
// put single characters.
void BM_StringStreamPutChar(benchmark::State& state) {
  const size_t total = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    radKym_ostringstream<char> out(std::ios_base::out);
    for (size_t written = 0; written < total; ++written) out << 'x';
    std::string text = out.str();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_StringStreamPutChar)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);

}  // namespace

// Large blocks stay in the heap once freed, so that the figures measure the
// copying rather than the first touch of fresh pages, which the machine under
// the benchmark may make very slow.
int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
