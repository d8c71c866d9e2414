// The source-mode driver on a generated solution of 4,000 files in 40 projects: a cold run on
// all cores beside the floor of tree-sitter alone parsing the same files on the same cores, and
// a run handed the cold run's kept records with one file changed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpu_timed.h"
#include "extract-dotnet/source/mod.h"
#include "extract-dotnet/source/namespaces.h"
#include "extract-dotnet/testing/generated_solution.h"

namespace {

namespace fs = std::filesystem;
using namespace aw::dotnet;
namespace gen = aw::dotnet::testing;

constexpr int kProjects = 40;
// 4,000 files; AW_BENCH_FILES asks for fewer (at least one per project), for runs under an
// instruction-counting profiler.
const int kFiles = [] {
  const char* n = std::getenv("AW_BENCH_FILES");
  return n != nullptr && std::atoi(n) >= kProjects ? std::atoi(n) : 4000;
}();

struct Solution {
  fs::path root;
  std::vector<std::string> texts;
  Solution() {
    root = fs::temp_directory_path() / ("aw-source-mode-bench-" + std::to_string(::getpid()));
    for (int p = 0; p < kProjects; ++p) {
      fs::path project = root / gen::generated_project_path(p);
      fs::create_directories(project.parent_path());
      std::ofstream(project) << gen::generated_project_file(p);
    }
    for (int i = 0; i < kFiles; ++i) {
      std::string text = gen::generated_source(i, kProjects);
      std::ofstream(path_of(i), std::ios::binary) << text;
      texts.push_back(std::move(text));
    }
  }
  fs::path path_of(int i) const { return root / gen::generated_source_path(i, kProjects); }
  ~Solution() { fs::remove_all(root); }
};

const Solution& solution() {
  static const Solution s;
  return s;
}

// Runs the body on one thread when `one_thread`, else on all cores, over the whole corpus.
template <class Body>
void timed(benchmark::State& state, bool one_thread, Body body) {
  aw::bench::timed(state, one_thread, kFiles, body);
}

// A cold run; with the first argument 1 it keeps every file's record, as a run with the cache
// does; with the second argument 1 it runs on one thread.
void BM_SourceModeCold(benchmark::State& state) {
  solution();
  std::size_t modules = 0;
  bool failed = false;
  KeepFacts keep = state.range(0) == 1 ? KeepFacts::kYes : KeepFacts::kNo;
  timed(state, state.range(1) == 1, [&] {
    SourceModeResult r = run_dotnet_source_mode(solution().root, {}, nullptr, keep);
    if (!std::holds_alternative<aw::model::Extraction>(r)) {
      failed = true;
      return;
    }
    modules = std::get<aw::model::Extraction>(r).modules.size();
    benchmark::DoNotOptimize(r);
  });
  if (failed) {
    state.SkipWithError("the run failed");
  }
  state.counters["modules"] = static_cast<double>(modules);
}

// The floor: tree-sitter parsing the same files, one parser per thread, on the same cores.
void BM_TreeSitterFloor(benchmark::State& state) {
  solution();
  timed(state, state.range(0) == 1, [] {
    tbb::parallel_for(std::size_t{0}, solution().texts.size(), [](std::size_t i) {
      thread_local TSParser* parser = std::get<TSParser*>(make_cs_parser());
      const std::string& t = solution().texts[i];
      TSTree* tree =
          ts_parser_parse_string(parser, nullptr, t.data(), static_cast<std::uint32_t>(t.size()));
      benchmark::DoNotOptimize(ts_tree_root_node(tree));
      ts_tree_delete(tree);
    });
  });
}

// The cold run's kept records handed back with one file changed on disk.
void BM_SourceModeOneChanged(benchmark::State& state) {
  solution();
  SourceModeResult cold = run_dotnet_source_mode(solution().root, {}, nullptr, KeepFacts::kYes);
  aw::model::Extraction kept = std::get<aw::model::Extraction>(std::move(cold));
  const int changed = kFiles / 3 + 1;
  std::ofstream(solution().path_of(changed), std::ios::binary)
      << gen::generated_source(changed, kProjects, 7);
  DotnetPrevious previous;
  previous.extraction = &kept;
  for (const auto& [path, file_state] : kept.files) {
    std::string rel = relative_path_text(solution().root, solution().path_of(changed));
    (path == rel ? previous.changed : previous.unchanged).push_back(path);
  }
  timed(state, false, [&] {
    SourceModeResult r = run_dotnet_source_mode(solution().root, {}, &previous, KeepFacts::kYes);
    benchmark::DoNotOptimize(r);
  });
  std::ofstream(solution().path_of(changed), std::ios::binary) << solution().texts[changed];
}

// The parts of a cold run on their own: the inventory walk, and the resolution of files
// parsed beforehand.
void BM_InventoryOnly(benchmark::State& state) {
  solution();
  for (auto _ : state) {
    InventoryResult r = collect_project_cs_files(solution().root, {});
    benchmark::DoNotOptimize(r);
  }
}

void BM_ResolveOnly(benchmark::State& state) {
  solution();
  InventoryResult inventory = collect_project_cs_files(solution().root, {});
  const SourceInventory& inv = std::get<SourceInventory>(inventory);
  std::vector<ParseInput> inputs;
  for (const InventoryFile& f : inv.files) {
    inputs.push_back({f.project, f.path, std::nullopt});
  }
  std::vector<SourceFile> files;
  for (ParseResult& r : parse_cs_files_parallel(solution().root, std::move(inputs))) {
    files.push_back(std::move(std::get<ParsedFile>(r)));
  }
  for (auto _ : state) {
    auto modules = resolve_source_references(files, inv.table.projects);
    benchmark::DoNotOptimize(modules);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_SourceModeCold)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TreeSitterFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceModeOneChanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InventoryOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResolveOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
