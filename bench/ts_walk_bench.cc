// Parsing and walking real JavaScript and TypeScript sources on one thread, beside tree-sitter
// parsing the same files alone. The corpus is the sources of the npm packages installed for the
// differential test (tests/tools/ts-preprocess, by scripts/setup-test-tools).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extract-ts/binder.h"
#include "extract-ts/parser.h"
#include "extract-ts/walk.h"

namespace {

namespace fs = std::filesystem;

// The source type is worked out once on loading, so the timed loops do not pay for deriving it
// from the path.
struct SourceFile {
  std::string path;
  std::string text;
  aw::ts::SourceType type;
};

// All texts are read into memory on the first call, which the benchmarks make before their loops,
// so disk reads stay out of the timing.
const std::vector<SourceFile>& corpus() {
  static const std::vector<SourceFile> files = [] {
    std::vector<SourceFile> out;
    const char* root = std::getenv("AW_TS_BENCH_CORPUS");
    fs::path dir = root != nullptr ? fs::path(root)
                                   : fs::path(__FILE__).parent_path().parent_path() /
                                         "tests/tools/ts-preprocess/node_modules";
    static const std::set<std::string> kExt{".js",  ".ts",  ".mjs", ".cjs",
                                            ".mts", ".cts", ".tsx", ".jsx"};
    std::error_code ec;
    std::vector<fs::path> paths;
    // A missing folder gives the end iterator rather than an exception. The corpus is then empty,
    // and the size check in each benchmark reports it.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // The substring test looks at the whole path, so a folder named typescript at any depth,
      // even above the corpus folder, excludes the files below it.
      if (it->is_regular_file() && kExt.count(it->path().extension().string()) > 0 &&
          it->path().string().find("/typescript/") == std::string::npos) {
        paths.push_back(it->path());
      }
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out.push_back({p.string(), ss.str(), aw::ts::source_type_for_path(p.string())});
    }
    return out;
  }();
  return files;
}

// Bytes processed is the corpus size times the iterations, since each iteration goes through every
// file once.
void set_counters(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& f : corpus()) {
    bytes += f.text.size();
  }
  state.counters["files"] = static_cast<double>(corpus().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_ParseOnly(benchmark::State& state) {
  if (corpus().size() < 5000) {
    state.SkipWithError("the corpus needs at least 5000 files: run scripts/setup-test-tools");
    return;
  }
  for (auto _ : state) {
    for (const auto& f : corpus()) {
      // The tree is destroyed at the end of each pass, so freeing it is part of the measured time.
      aw::ts::ParseTree tree = aw::ts::parse_source(f.text, f.type);
      benchmark::DoNotOptimize(tree.statements().size());
    }
  }
  set_counters(state);
}

void BM_ParseAndWalk(benchmark::State& state) {
  if (corpus().size() < 5000) {
    state.SkipWithError("the corpus needs at least 5000 files: run scripts/setup-test-tools");
    return;
  }
  const auto mode = static_cast<aw::ts::WalkMode>(state.range(0));
  // The second argument adds the binding step, which reuses the tree kept by the walk instead of
  // parsing again. The gap between {0, 0} and {0, 1} is therefore the cost of binding alone.
  const bool bind = state.range(1) != 0;
  aw::ts::WalkContext ctx;
  ctx.detect_jsdoc_imports = true;
  for (auto _ : state) {
    for (const auto& f : corpus()) {
      auto walked = aw::ts::parse_and_walk_source_tree(f.text, f.type, mode, ctx);
      benchmark::DoNotOptimize(walked.dependencies.size());
      if (bind) {
        auto uses = aw::ts::bind_import_uses(*walked.tree);
        benchmark::DoNotOptimize(uses.value_uses.size());
      }
    }
  }
  set_counters(state);
}

BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
// Modes 0, 1 and 2 each run without the binder; only mode 0 also runs with it.
BENCHMARK(BM_ParseAndWalk)
    ->ArgNames({"mode", "binder"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
