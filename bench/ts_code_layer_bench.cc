// What the code layer adds to the extraction of real JavaScript and TypeScript sources: every
// file parsed and walked for its dependencies, beside the same with the file's code records
// built (and, in the third form, written as the value kept between runs). One thread for all
// forms; the last one times the code records alone, over trees parsed and walked beforehand
// (outside the timed region), so that the machine's noise on the parse does not hide their
// share. A last benchmark times the merge of all files' code records into one layer. The
// corpus is the sources of the npm packages installed for the differential test
// (tests/tools/ts-preprocess, by scripts/setup-test-tools).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extract-ts/code_layer_walk.h"
#include "extract-ts/code_merge.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/parser.h"
#include "extract-ts/walk.h"

namespace {

namespace fs = std::filesystem;

struct SourceFile {
  std::string path;
  std::string text;
  aw::ts::SourceType type;
};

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
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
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
      std::string rel = fs::relative(p, dir, ec).generic_string();
      out.push_back({rel, ss.str(), aw::ts::source_type_for_path(p.string())});
    }
    return out;
  }();
  return files;
}

enum Form : int { kDependenciesOnly = 0, kWithCodeRecords = 1, kWithKeptValues = 2 };

void BM_Extract(benchmark::State& state) {
  if (corpus().size() < 5000) {
    state.SkipWithError("the corpus needs at least 5000 files: run scripts/setup-test-tools");
    return;
  }
  const auto form = static_cast<Form>(state.range(0));
  aw::ts::WalkContext ctx;
  ctx.detect_jsdoc_imports = true;
  std::size_t types = 0;
  for (auto _ : state) {
    types = 0;
    for (const auto& f : corpus()) {
      auto walked = aw::ts::parse_and_walk_source_tree(f.text, f.type,
                                                       aw::ts::WalkMode::kTypeScriptView, ctx);
      benchmark::DoNotOptimize(walked.dependencies.size());
      if (form == kDependenciesOnly) {
        continue;
      }
      auto code = aw::ts::build_file_code(*walked.tree, f.type, f.path);
      types += code->types.size() + code->members.size();
      if (form == kWithKeptValues) {
        auto value = aw::ts::file_code_to_value(*code);
        benchmark::DoNotOptimize(value->is_object());
      }
    }
  }
  std::size_t bytes = 0;
  for (const auto& f : corpus()) {
    bytes += f.text.size();
  }
  state.counters["files"] = static_cast<double>(corpus().size());
  state.counters["types_and_members"] = static_cast<double>(types);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

BENCHMARK(BM_Extract)
    ->ArgName("form")
    ->Arg(kDependenciesOnly)
    ->Arg(kWithCodeRecords)
    ->Arg(kWithKeptValues)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CodeRecordsAlone(benchmark::State& state) {
  if (corpus().size() < 5000) {
    state.SkipWithError("the corpus needs at least 5000 files: run scripts/setup-test-tools");
    return;
  }
  aw::ts::WalkContext ctx;
  ctx.detect_jsdoc_imports = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<aw::ts::WalkedSource> walked;
    walked.reserve(corpus().size());
    for (const auto& f : corpus()) {
      walked.push_back(aw::ts::parse_and_walk_source_tree(f.text, f.type,
                                                          aw::ts::WalkMode::kTypeScriptView, ctx));
    }
    state.ResumeTiming();
    for (std::size_t i = 0; i < walked.size(); ++i) {
      auto code = aw::ts::build_file_code(*walked[i].tree, corpus()[i].type, corpus()[i].path);
      benchmark::DoNotOptimize(code->types.size());
    }
    state.PauseTiming();
    walked.clear();
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(corpus().size());
}

BENCHMARK(BM_CodeRecordsAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// The merge of the corpus's code records into one layer, on the shared pool; each iteration
// merges a fresh copy of the records, made outside the timed region.
void BM_Merge(benchmark::State& state) {
  if (corpus().size() < 5000) {
    state.SkipWithError("the corpus needs at least 5000 files: run scripts/setup-test-tools");
    return;
  }
  static const std::vector<aw::ts::FileCode> records = [] {
    aw::ts::WalkContext ctx;
    ctx.detect_jsdoc_imports = true;
    std::vector<aw::ts::FileCode> out;
    for (const auto& f : corpus()) {
      auto walked = aw::ts::parse_and_walk_source_tree(f.text, f.type,
                                                       aw::ts::WalkMode::kTypeScriptView, ctx);
      out.push_back(std::move(*aw::ts::build_file_code(*walked.tree, f.type, f.path)));
    }
    return out;
  }();
  std::size_t elements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<aw::ts::FileCode> copy = records;
    state.ResumeTiming();
    aw::model::CodeLayer layer = aw::ts::merge_js_code_layer(std::move(copy));
    elements = layer.types.size() + layer.members.size();
    benchmark::DoNotOptimize(layer.types.data());
  }
  state.counters["types_and_members"] = static_cast<double>(elements);
}

BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
