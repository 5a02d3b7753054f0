// UTF-8 <-> UTF-16 conversion throughput of the text buffers.
#include <benchmark/benchmark.h>

#include <string>

#include "strings/zepBuffer.h"

namespace {

// Text of the given UTF-8 size: either plain ASCII or a mix of one-, two-,
// three- and four-byte forms in proportions typical of multilingual text.
std::string MakeText(size_t bytes, bool mixed) {
  const std::string sample =
      mixed ? "Radius client \xC3\xA9t\xC3\xA9 \xE5\xAE\xA2\xE6\x88\xB7 "
              "\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82 \xF0\x9F\x98\x80 "
            : "RadiusClient name=\"nas-01\" secret=\"s3cr3t\" ";
  std::string text;
  text.reserve(bytes + sample.size());
  while (text.size() + sample.size() <= bytes) text += sample;
  return text;
}

void Utf8ToUtf16(benchmark::State& state, bool mixed) {
  const std::string text = MakeText(static_cast<size_t>(state.range(0)), mixed);
  // Converted once before timing, so that the loop measures the conversion
  // and not the first touch of fresh pages.
  zepBuffer<char16_t> buffer(text.c_str());
  for (auto _ : state) {
    buffer.AssignUtf8(text.c_str());
    benchmark::DoNotOptimize(buffer.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Utf16ToUtf8(benchmark::State& state, bool mixed) {
  const std::string text = MakeText(static_cast<size_t>(state.range(0)), mixed);
  const zepBuffer<char16_t> wide(text.c_str());
  zepBuffer<char> buffer(wide.Data());
  for (auto _ : state) {
    buffer.AssignUtf16(wide.Data());
    benchmark::DoNotOptimize(buffer.Data());
  }
  // Counted in UTF-8 bytes, as the other direction is.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

constexpr int64_t kOneMB = 1 << 20;
constexpr int64_t kHundredMB = 100 << 20;

BENCHMARK_CAPTURE(Utf8ToUtf16, ascii, false)
    ->Arg(kOneMB)
    ->Arg(kHundredMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Utf8ToUtf16, mixed, true)
    ->Arg(kOneMB)
    ->Arg(kHundredMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Utf16ToUtf8, ascii, false)
    ->Arg(kOneMB)
    ->Arg(kHundredMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Utf16ToUtf8, mixed, true)
    ->Arg(kOneMB)
    ->Arg(kHundredMB)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
