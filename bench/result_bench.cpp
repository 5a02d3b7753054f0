// The update result: reporting many outcomes into one result object, as an
// update that refuses thousands of items does. The time per result must not
// grow with the number of results already added.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "common/CRadJixResultObject.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"

namespace {

void BM_AddResult(benchmark::State& state) {
  weltUnicodeString text;
  text = "The RADIUS client nas-000 was refused: its address is in use\n";
  for (auto _ : state) {
    weltPtr<weltObject<CRadJixResultObject>> result;
    zepCreateInstance(&result);
    for (int64_t i = 0; i < state.range(0); ++i) result->AddResult(403, text.m_str);
    weltUnicodeString message;
    result->GetMessage(&message);
    benchmark::DoNotOptimize(message.m_str);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddResult)->RangeMultiplier(10)->Range(100, 100000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
