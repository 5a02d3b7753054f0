// The audit log: writing records and rendering a log of 10^5 events.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <string>

#include "clients/zepAuditLog.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"

class CBenchAudited : public weltNontrivialObjectBase<CComMultiThreadModel>, public zepAuditLogImplementation {
 public:
  WELT_INTERFACE_MAP_BEGIN(CBenchAudited)
    WELT_INTERFACE_ENTRY(IZepAuditLog)
  WELT_INTERFACE_MAP_END()
};

namespace {

weltPtr<weltObject<CBenchAudited>> NewLog() {
  weltPtr<weltObject<CBenchAudited>> log;
  zepCreateInstance(&log);
  return log;
}

// As the update road writes them: a PUT write event and an item-change
// comment per item, alternating.
void Fill(IUnknown* audited, int64_t events) {
  for (int64_t i = 0; i < events; ++i) {
    zepAuditRecord record(audited);
    const std::string id = std::to_string(i);
    if (i % 2 == 0) {
      record.buffer.kind = zepAuditLogImplementation::kWrite;
      record.buffer.SetObject("radiusClients/");
      record << "PUT /radiusClients/radiusClient[@name='nas" << id.c_str() << "']?a=1&amp;b=2";
    } else {
      record << "<op>Add/Modify</op> <type>RADIUS client</type> <id>nas" << id.c_str() << "</id>";
    }
  }
}

void BM_AuditRender(benchmark::State& state) {
  auto log = NewLog();
  Fill(static_cast<IZepAuditLog*>(log), state.range(0));
  for (auto _ : state) {
    weltUnicodeString text;
    log->Render(1, &text);
    benchmark::DoNotOptimize(text.m_str);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The smaller size is the tests' moment (bench/smoke.sh runs the smallest).
BENCHMARK(BM_AuditRender)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AuditRecordWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto log = NewLog();
    Fill(static_cast<IZepAuditLog*>(log), state.range(0));
    benchmark::DoNotOptimize(log.p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_AuditRecordWrite)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Large blocks stay in the heap once freed, so that the figures measure the
// work rather than the first touch of fresh pages, which the machine under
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
