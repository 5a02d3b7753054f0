// Cost of the error path: raising and catching an exception, and turning a
// handled one into its text.
#include <benchmark/benchmark.h>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

// Each iteration goes through ZEP_THROW and a catch by zepException reference, so the time covers
// the whole raise, unwind and catch.
void BM_ThrowAndCatch(benchmark::State& state) {
  for (auto _ : state) {
    try {
      ZEP_THROW(zepRangeException, "value out of range");
    } catch (zepException& caught) {
      benchmark::DoNotOptimize(caught.GetLevel());
    }
  }
}
BENCHMARK(BM_ThrowAndCatch);

// The exception and its one handled level are built once, before the loop, so only
// zepFormatException is timed.
void BM_FormatCaughtOnce(benchmark::State& state) {
  zepRangeException exception("value out of range");
  exception.SetLine(40, 0);
  exception.SetFile("reader", 0);
  zepAddLevel(exception, "provider", 312, kZepExceptionHandled);
  for (auto _ : state) {
    std::string text = zepFormatException(exception);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FormatCaughtOnce);

// Fills every level the exception can hold, so the time can be set against the one-level case.
void BM_FormatAllLevels(benchmark::State& state) {
  zepRangeException exception("value out of range");
  exception.SetLine(40, 0);
  exception.SetFile("reader", 0);
  for (int level = 1; level <= zepException::kMaxLevel; ++level) {
    zepAddLevel(exception, "provider", 300 + level, kZepExceptionHandled);
  }
  for (auto _ : state) {
    std::string text = zepFormatException(exception);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FormatAllLevels);

}  // namespace

BENCHMARK_MAIN();
