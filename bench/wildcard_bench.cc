// The workspace wildcard on long names of "a" that hold no "b", the worst case of a matcher that
// backtracks to each star: `*a*a*a*a*a*a*b` (refused at once by its last piece), the same with
// a final star (so every piece is searched through the whole name), and one long piece that
// almost matches everywhere.
// The floor is one pass over the same name (std::count), the least any matcher must read. A
// linear matcher keeps the ratio of the two flat as the names grow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "cli/run/scans.h"

namespace {

void BM_WildcardManyStars(benchmark::State& state) {
  const std::string name(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(aw::cli::run::wildcard_matches("*a*a*a*a*a*a*b", name));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WildcardManyStars)->RangeMultiplier(10)->Range(100, 1000000);

void BM_WildcardManyStarsOpenEnd(benchmark::State& state) {
  const std::string name(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(aw::cli::run::wildcard_matches("*a*a*a*a*a*a*b*", name));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WildcardManyStarsOpenEnd)->RangeMultiplier(10)->Range(100, 1000000);

void BM_WildcardRepeatedPiece(benchmark::State& state) {
  const std::string name(static_cast<std::size_t>(state.range(0)), 'a');
  const std::string pattern = "*" + std::string(64, 'a') + "b*";
  for (auto _ : state) {
    benchmark::DoNotOptimize(aw::cli::run::wildcard_matches(pattern, name));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WildcardRepeatedPiece)->RangeMultiplier(10)->Range(100, 1000000);

void BM_FloorOnePass(benchmark::State& state) {
  const std::string name(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::count(name.begin(), name.end(), 'b'));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FloorOnePass)->RangeMultiplier(10)->Range(100, 1000000);

}  // namespace
