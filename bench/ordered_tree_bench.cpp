// Ordered tree against std::map on 1,000,000 integer keys: find, insert, remove.
#include "kit/ordered_tree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <map>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Number of keys in both containers, the wrap point of the find loops and the items counted per
// iteration, so Keys() must hold exactly this many.
const size_t kKeys = 1000000;

// Built on the first call and shared by all benchmarks afterwards. The keys are the distinct
// numbers 1 to 1,000,000, and the fixed seed gives the tree and the map the same shuffled order.
const std::vector<uintptr_t> &Keys() {
    static std::vector<uintptr_t> keys = [] {
        std::vector<uintptr_t> k(kKeys);
        std::iota(k.begin(), k.end(), uintptr_t{1});
        std::shuffle(k.begin(), k.end(), std::mt19937_64(42));
        return k;
    }();
    return keys;
}

// The caller owns the tree and wraps it in an OrderedTreePtr. Values are null because only the
// handling of keys is compared.
OrderedTree *BuildTree() {
    OrderedTree *t = ordered_tree_new(ordered_tree_compare_uint, nullptr);
    for (uintptr_t k : Keys()) {
        ordered_tree_insert(t, ordered_tree_uint_key(k), nullptr);
    }
    return t;
}

std::map<uintptr_t, void *> BuildMap() {
    std::map<uintptr_t, void *> m;
    for (uintptr_t k : Keys()) {
        m.emplace(k, nullptr);
    }
    return m;
}

// glibc's count of bytes in allocated blocks; large blocks that malloc maps separately are not
// part of this field.
size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_TreeFind(benchmark::State &state) {
    OrderedTreePtr t(BuildTree());
    const auto &keys = Keys();
    size_t i = 0;
    // Read after the tree and the keys exist, so the counter shows only what the finds themselves
    // leave allocated.
    size_t heap = HeapInUse();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ordered_tree_find(t.get(), ordered_tree_uint_key(keys[i])));
        // Steps through the shuffled keys and starts over after the last one: index 999,999 is
        // followed by 0.
        i = i + 1 == kKeys ? 0 : i + 1;
    }
    state.counters["heap_bytes_grown"] = static_cast<double>(HeapInUse() - heap);
}
BENCHMARK(BM_TreeFind);

void BM_MapFind(benchmark::State &state) {
    auto m = BuildMap();
    const auto &keys = Keys();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(keys[i]));
        i = i + 1 == kKeys ? 0 : i + 1;
    }
}
BENCHMARK(BM_MapFind);

void BM_TreeInsertAll(benchmark::State &state) {
    for (auto _ : state) {
        OrderedTreePtr t(BuildTree());
        benchmark::DoNotOptimize(t->root);
        state.PauseTiming();
        // Released here, while the clock is stopped; left to the end of the scope, the destructor
        // would run after ResumeTiming and be timed.
        t.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kKeys));
}
BENCHMARK(BM_TreeInsertAll)->Unit(benchmark::kMillisecond);

void BM_MapInsertAll(benchmark::State &state) {
    for (auto _ : state) {
        auto m = BuildMap();
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        // Empties the map off the clock, so the destructor at the end of the scope has no nodes
        // left to free.
        m.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kKeys));
}
BENCHMARK(BM_MapInsertAll)->Unit(benchmark::kMillisecond);

void BM_TreeRemoveAll(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        OrderedTreePtr t(BuildTree());
        state.ResumeTiming();
        // Removes in the order of insertion, which is shuffled, not ascending.
        for (uintptr_t k : Keys()) {
            ordered_tree_remove(t.get(), ordered_tree_uint_key(k));
        }
        benchmark::DoNotOptimize(t->root);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kKeys));
}
BENCHMARK(BM_TreeRemoveAll)->Unit(benchmark::kMillisecond);

void BM_MapRemoveAll(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = BuildMap();
        state.ResumeTiming();
        for (uintptr_t k : Keys()) {
            m.erase(k);
        }
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kKeys));
}
BENCHMARK(BM_MapRemoveAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
