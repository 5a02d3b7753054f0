// AddRef/Release pairs per second: every count change in the process goes
// through the runtime's one lock, so threads contend even on separate objects.
#include <benchmark/benchmark.h>

#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnknown.h"

namespace {

class ICounted : public IUnknown {
 protected:
  ~ICounted() = default;
};

}  // namespace

WELT_DEFINE_INTERFACE_ID(ICounted, "3C8E1A57-6B0D-4F1E-9A2B-5D7C4E3F2A10");

namespace {

class CCounted : public weltNontrivialObjectBase<CComMultiThreadModel>, public ICounted {
 public:
  WELT_INTERFACE_MAP_BEGIN(CCounted)
    WELT_INTERFACE_ENTRY(ICounted)
  WELT_INTERFACE_MAP_END()
};

weltObject<CCounted>* SharedObject() {
  // Never released: it outlives every benchmark thread.
  static weltObject<CCounted>* object = [] {
    weltObject<CCounted>* created = nullptr;
    zepCreateInstance(&created);
    return created;
  }();
  return object;
}

void BM_AddRefReleaseSharedObject(benchmark::State& state) {
  ICounted* object = SharedObject();
  for (auto _ : state) {
    object->AddRef();
    benchmark::DoNotOptimize(object->Release());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddRefReleaseSharedObject)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_AddRefReleaseObjectPerThread(benchmark::State& state) {
  weltPtr<weltObject<CCounted>> object;
  zepCreateInstance(&object);
  ICounted* counted = object;
  for (auto _ : state) {
    counted->AddRef();
    benchmark::DoNotOptimize(counted->Release());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddRefReleaseObjectPerThread)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
