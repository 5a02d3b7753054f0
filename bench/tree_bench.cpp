// Balanced tree: insertion, lookup and in-order walk of 10^6 keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "collections/zepBBT.h"

namespace {

struct Item : zepBBTNode<zepBBTNull> {
  static const uint32_t& GetKey(const Item& item) { return item.key; }
  uint32_t key = 0;
};

typedef zepBBT<zepBBTNull, uint32_t, Item> Tree;

constexpr uint32_t kCount = 1000000;

// The keys 0 .. kCount - 1, ascending or shuffled; the items are allocated
// once so that only the tree's own work is timed.
std::vector<Item> MakeItems(bool random) {
  std::vector<uint32_t> keys(kCount);
  for (uint32_t i = 0; i < kCount; ++i) keys[i] = i;
  if (random) std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  std::vector<Item> items(kCount);
  for (uint32_t i = 0; i < kCount; ++i) items[i].key = keys[i];
  return items;
}

void Insert(benchmark::State& state, bool random) {
  std::vector<Item> items = MakeItems(random);
  Tree tree;
  for (auto _ : state) {
    for (Item& item : items) tree.Insert(&item);
    state.PauseTiming();
    tree.RemoveAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void Find(benchmark::State& state, bool random) {
  std::vector<Item> items = MakeItems(random);
  Tree tree;
  for (Item& item : items) tree.Insert(&item);
  for (auto _ : state) {
    for (const Item& item : items) benchmark::DoNotOptimize(tree.Find(item.key));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  tree.RemoveAll();
}

void Walk(benchmark::State& state, bool random) {
  std::vector<Item> items = MakeItems(random);
  Tree tree;
  for (Item& item : items) tree.Insert(&item);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (Item* p = tree.First(); p != nullptr; p = tree.Next(p)) sum += p->key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  tree.RemoveAll();
}

BENCHMARK_CAPTURE(Insert, ascending, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Insert, random, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, ascending, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, random, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, ascending, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, random, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
