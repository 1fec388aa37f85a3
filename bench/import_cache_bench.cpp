// The mapping cache at a million entries, used the way the phases use it: a
// list filled unsorted during the main loop and sorted at its end, then one
// lookup per source row of the later phases (hits and misses).
#include "db/import_cache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using kerv::db::TImportCache;

constexpr std::size_t kEntries = 1'000'000;

// Odd ids 1..2M-1 in shuffled order; lookups draw from 0..2M-1, so about half miss.
struct IntData {
  std::vector<std::int64_t> added;
  std::vector<std::int64_t> looked;
  IntData() {
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kEntries; ++i) added.push_back(static_cast<std::int64_t>(2 * i + 1));
    std::shuffle(added.begin(), added.end(), rng);
    for (std::size_t i = 0; i < kEntries; ++i) looked.push_back(static_cast<std::int64_t>(rng() % (2 * kEntries)));
  }
};

const IntData& intData() {
  static const IntData d;
  return d;
}

// Warehouse-document-like keys ("WZ/0123456/MAG1"); lookups use the other letter
// case, and every other one names a number that was never added.
struct TextData {
  std::vector<std::string> added;
  std::vector<std::string> looked;
  TextData() {
    std::mt19937_64 rng(43);
    char buf[32];
    for (std::size_t i = 0; i < kEntries; ++i) {
      std::snprintf(buf, sizeof buf, "WZ/%07zu/MAG%zu", 2 * i + 1, i % 7);
      added.emplace_back(buf);
    }
    std::shuffle(added.begin(), added.end(), rng);
    for (std::size_t i = 0; i < kEntries; ++i) {
      const std::size_t n = rng() % kEntries;
      std::snprintf(buf, sizeof buf, "wz/%07zu/mag%zu", 2 * n + (i % 2), n % 7);
      looked.emplace_back(buf);
    }
  }
};

const TextData& textData() {
  static const TextData d;
  return d;
}

void fillInts(TImportCache& c, bool sort) {
  std::int32_t v = 0;
  for (std::int64_t id : intData().added) c.Dodaj(0, id, ++v);
  if (sort) c.UstawSortowanie(0, true);
}

void fillTexts(TImportCache& c, bool sort) {
  std::int32_t v = 0;
  for (const auto& k : textData().added) c.DodajTekst(12, k, ++v);
  if (sort) c.UstawSortowanie(12, true);
}

void BM_BuildInt(benchmark::State& state) {
  const bool sort = state.range(0) != 0;
  intData();
  for (auto _ : state) {
    TImportCache c;
    fillInts(c, sort);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}
BENCHMARK(BM_BuildInt)->ArgName("sort")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LookupInt(benchmark::State& state) {
  const bool sort = state.range(0) != 0;
  TImportCache c;
  fillInts(c, sort);
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (std::int64_t id : intData().looked) {
      std::int32_t v;
      hits += c.Znajdz(0, id, v);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
  state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(state.iterations() * kEntries);
}
BENCHMARK(BM_LookupInt)->ArgName("sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildText(benchmark::State& state) {
  const bool sort = state.range(0) != 0;
  textData();
  for (auto _ : state) {
    TImportCache c;
    fillTexts(c, sort);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}
BENCHMARK(BM_BuildText)->ArgName("sort")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LookupText(benchmark::State& state) {
  const bool sort = state.range(0) != 0;
  TImportCache c;
  fillTexts(c, sort);
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const auto& k : textData().looked) {
      std::int32_t v;
      hits += c.ZnajdzTekst(12, k, v);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
  state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(state.iterations() * kEntries);
}
BENCHMARK(BM_LookupText)->ArgName("sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
