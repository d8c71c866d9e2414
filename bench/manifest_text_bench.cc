// The text of a manifest that records a large tree's inputs (a digest and a stamp for each), as
// a first cached run writes it after its extraction: the pretty file text and its digest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "cli/cache/manifest.h"

namespace {

aw::cli::cache::Manifest manifest_of(std::size_t inputs) {
  aw::cli::cache::Manifest m;
  m.tool_version = "0.1.2";
  m.config_hash = "sha256:" + std::string(64, 'c');
  m.worktree = "/tmp/repo";
  m.head = std::string(40, 'a');
  m.extraction = "sha256:" + std::string(64, 'e');
  for (std::size_t i = 0; i < inputs; ++i) {
    std::string path =
        "src/folder" + std::to_string(i % 97) + "/module" + std::to_string(i) + "/index.ts";
    std::string digest = "sha256:" + std::string(64, static_cast<char>('0' + i % 10));
    m.inputs.emplace(path, std::move(digest));
    m.stamps.emplace(std::move(path), std::pair<std::uint64_t, std::uint64_t>{
                                          74 + i, 1798737301015869350ULL + i * 7919});
  }
  m.paths = {"src", "test"};
  return m;
}

void BM_ManifestText(benchmark::State& state) {
  const aw::cli::cache::Manifest m = manifest_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(aw::cli::cache::manifest_file_text(m));
  }
}
BENCHMARK(BM_ManifestText)
    ->ArgName("inputs")
    ->Arg(6000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
