// Provider utilities: a raw list of RADIUS-client counters, and XML escaping
// and unescaping of texts made only of special characters, which must stay
// linear in the text length.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "common/RawList.h"
#include "common/radProviderUtility.h"
#include "content/radKym_ostringstream.h"

namespace {

// Each iteration builds and writes a fresh list of 23 columns, an id and 22 counters, so
// construction and output are timed together.
void BM_RawList23Columns(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const int kCounters = 22;
  size_t bytes = 0;
  for (auto _ : state) {
    RawList list("clients", "client");
    list.AddColumn("id");
    // All 22 counters share one column name, so only the number of columns varies the work.
    for (int c = 0; c < kCounters; ++c) list.AddColumn("authenticationRequestsReceived");
    for (int r = 0; r < records; ++r) {
      list.AddValue("nas-client-0001");
      // Values grow as r * 31 + c, for example 67 for record 2 and counter 5, so digit lengths
      // vary across the records.
      for (int c = 0; c < kCounters; ++c) list.AddNumber(static_cast<uint32_t>(r * 31 + c));
      list.EndRecord();
    }
    radKym_ostringstream<char> out;
    list.WriteTo(out);
    // The answer is the same on every iteration, so the last size stands for all of them in the
    // byte counters.
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
// The smaller size is the tests' moment (bench/smoke.sh runs the smallest).
BENCHMARK(BM_RawList23Columns)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string SpecialCharacters(size_t size) {
  static const char kSpecial[] = "&<>\"'";
  // The text cycles through the five XML special characters, so size 7 gives &<>"'&< and every
  // character is one of them.
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) text[i] = kSpecial[i % 5];
  return text;
}

void BM_EscapeXmlNarrow(benchmark::State& state) {
  const std::string source = SpecialCharacters(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The copy makes each pass start from the unescaped source, since EscapeXml is handed the
    // string itself.
    std::string text = source;
    radProviderUtility::EscapeXml(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  // With Complexity(oN), the three sizes of 65536, 262144 and 1048576 characters are fitted to a
  // linear curve.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EscapeXmlNarrow)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_EscapeXmlWide(benchmark::State& state) {
  const std::string narrow = SpecialCharacters(static_cast<size_t>(state.range(0)));
  CComBSTR source;
  // The wide string is made once, and each iteration copies this BSTR, so the narrow-to-wide
  // conversion stays out of the timing.
  source = narrow.c_str();
  for (auto _ : state) {
    CComBSTR text(source);
    radProviderUtility::EscapeXml(text);
    benchmark::DoNotOptimize(text.m_str);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * narrow.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EscapeXmlWide)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_UnescapeXml(benchmark::State& state) {
  std::string source = SpecialCharacters(static_cast<size_t>(state.range(0)));
  // Escaping happens once, outside the loop, so the timed unescape sees references. The byte
  // counter uses this longer escaped length, not range(0).
  radProviderUtility::EscapeXml(source);
  // Numeric references as well, so that every pass has work to do.
  source += std::string("&#x41;") + source.substr(0, source.size() / 4);
  for (auto _ : state) {
    std::string text = source;
    radProviderUtility::UnescapeXml(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnescapeXml)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_UnescapeNumericReferences(benchmark::State& state) {
  // The 16-byte unit repeats until the size is reached, for example 4096 times for 65536, and
  // places an escaped ampersand right before #x3E;.
  std::string source;
  while (source.size() < static_cast<size_t>(state.range(0))) source += "&#x3C;&amp;#x3E;";
  for (auto _ : state) {
    std::string text = source;
    radProviderUtility::UnescapeXml(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnescapeNumericReferences)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
