// Balanced tree: insertion, lookup and in-order walk of 10^6 keys (10^3 for
// the tests' moment: bench/smoke.sh runs the smallest).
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

// The keys 0 .. count - 1, ascending or shuffled; the items are allocated
// once so that only the tree's own work is timed.
std::vector<Item> MakeItems(uint32_t count, bool random) {
  // Each Item is handed to the tree by address (Insert(&item) below), and GetKey gives the tree
  // access to that item's own key.
  std::vector<uint32_t> keys(count);
  for (uint32_t i = 0; i < count; ++i) keys[i] = i;
  // The fixed seed 42 gives the same shuffled order on every run, so Insert, Find and Walk with
  // the same count all see the same permutation.
  if (random) std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  // The vector is sized once and never resized afterwards, so the addresses that callers pass to
  // Insert stay the same for the whole benchmark.
  std::vector<Item> items(count);
  for (uint32_t i = 0; i < count; ++i) items[i].key = keys[i];
  return items;
}

void Insert(benchmark::State& state, bool random) {
  std::vector<Item> items = MakeItems(static_cast<uint32_t>(state.range(0)), random);
  Tree tree;
  for (auto _ : state) {
    for (Item& item : items) tree.Insert(&item);
    // The tree is emptied outside the timed region, so the next iteration inserts the same items
    // into an empty tree and only insertion is measured.
    state.PauseTiming();
    tree.RemoveAll();
    state.ResumeTiming();
  }
  // For example, 1000 keys over 50 iterations report 50000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Find(benchmark::State& state, bool random) {
  std::vector<Item> items = MakeItems(static_cast<uint32_t>(state.range(0)), random);
  Tree tree;
  // The tree is built once, before timing starts, so the loop times lookups alone.
  for (Item& item : items) tree.Insert(&item);
  for (auto _ : state) {
    // Keys are looked up in the order of the items vector, so the random case looks them up in
    // shuffled order as well. DoNotOptimize keeps each lookup result alive.
    for (const Item& item : items) benchmark::DoNotOptimize(tree.Find(item.key));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  tree.RemoveAll();
}

void Walk(benchmark::State& state, bool random) {
  std::vector<Item> items = MakeItems(static_cast<uint32_t>(state.range(0)), random);
  Tree tree;
  for (Item& item : items) tree.Insert(&item);
  for (auto _ : state) {
    uint64_t sum = 0;
    // For 1000 keys the sum is 0 + 1 + ... + 999 = 499500. Consuming it through DoNotOptimize
    // keeps the First/Next walk from being dropped.
    for (Item* p = tree.First(); p != nullptr; p = tree.Next(p)) sum += p->key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  tree.RemoveAll();
}

// The captured bool becomes the random argument. Each variant runs with 1000 and with 1000000
// keys.
BENCHMARK_CAPTURE(Insert, ascending, false)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Insert, random, true)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, ascending, false)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, random, true)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, ascending, false)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, random, true)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
