// Analysing Debian's Python 3.11 standard library on one thread: the parse, the import collection
// and the class elements, beside tree-sitter parsing the same texts alone (the floor). The texts
// are read into memory once, before timing.
#include <benchmark/benchmark.h>

#include <tree_sitter/api.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "extract-python/class_elements.h"
#include "extract-python/imports.h"
#include "extract-python/parse.h"

// Compares a bare tree-sitter parse with the module analysis over one shared in-memory corpus.
// Both benchmarks loop over the same texts and report through the same counters, so their times
// and byte rates can be set side by side.
extern "C" const TSLanguage* tree_sitter_python(void);

namespace {

namespace fs = std::filesystem;

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = [] {
    std::vector<fs::path> paths;
    // With an error code the walk does not throw: a missing directory gives an empty corpus, and
    // an error midway ends the walk with the paths found so far.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/lib/python3.11", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".py") {
        paths.push_back(it->path());
      }
    }
    // Directory order is unspecified; sorting gives every run the same parse order.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // Texts that are not valid UTF-8 are dropped here, for both benchmarks alike, and are absent
      // from the counters.
      if (aw::base::is_valid_utf8(ss.str())) {
        out.push_back(ss.str());
      }
    }
    return out;
  }();
  return texts;
}

void set_counters(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& t : corpus()) {
    bytes += t.size();
  }
  // The sum covers one pass, so it is multiplied by the iterations: 10 passes over 30 MB count as
  // 300 MB. Call this after the loop, when the iteration count is final.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(corpus().size());
}

void BM_TreeSitterParseOnly(benchmark::State& state) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_python());
  for (auto _ : state) {
    for (const auto& text : corpus()) {
      // The null old tree asks for a full parse rather than an incremental one.
      TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                            static_cast<std::uint32_t>(text.size()));
      benchmark::DoNotOptimize(tree);
      ts_tree_delete(tree);
    }
  }
  ts_parser_delete(parser);
  set_counters(state);
}
BENCHMARK(BM_TreeSitterParseOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_AnalyseModules(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t found = 0;
    for (const auto& text : corpus()) {
      const auto parsed = aw::py::parse_python_module(text);
      const auto* module = std::get_if<aw::py::PythonModule>(&parsed);
      if (module == nullptr) {
        continue;
      }
      // One line index per text serves both collectors.
      const aw::py::LineIndex lines(text);
      found += aw::py::collect_python_imports(*module, lines, aw::py::PackageInit::kNo).size();
      found += aw::py::collect_class_elements(*module, lines, {"m", "", "m.py", "m"}).types.size();
    }
    benchmark::DoNotOptimize(found);
  }
  set_counters(state);
}
BENCHMARK(BM_AnalyseModules)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
