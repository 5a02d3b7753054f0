// The read answer document's cost against the answer's length: a provider
// writes a long answer into the document's tail in pieces of 4 KiB, as the
// serializer does, and the resource server asks its length. Twice the
// answer should cost twice the time: the blocks' lists grow by doubling,
// so no block copies the list of those before it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "common/CRadKymCollectionDocument.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"

namespace {

void WriteAnswer(benchmark::State& state) {
  const uint64_t length = static_cast<uint64_t>(state.range(0)) << 20;
  const std::string piece(4096, 'x');
  for (auto _ : state) {
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    std::ostream& tail = document->Tail();
    for (uint64_t written = 0; written < length; written += piece.size())
      tail.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    int32_t answered = 0;
    document->GetContentLength(&answered);
    if (!tail.good() || static_cast<uint64_t>(answered) != length) {
      state.SkipWithError("the answer was not written whole");
      break;
    }
    benchmark::DoNotOptimize(answered);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
  state.counters["MiB"] = static_cast<double>(state.range(0));
}

}  // namespace

// The answer's length in MiB; the last is the longest answer a 32-bit
// length can nearly tell.
BENCHMARK(WriteAnswer)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Arg(2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
