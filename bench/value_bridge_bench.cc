// The rule engine's value bridge over a document of 100,000 modules and 1,000,000 dependencies:
// the modules to values and back, against writing the same modules as compact JSON text. The
// figures are comparable: each loop keeps its output buffer or frees its values outside the
// timed part, so only the conversion is measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/graph_document.h"
#include "model/module.h"
#include "model/testing/document_fixtures.h"
#include "rules/value_bridge.h"

namespace {

using aw::model::GraphDocument;
using aw::model::JsonValue;

constexpr std::size_t kModules = 100'000;
constexpr std::size_t kDependenciesPerModule = 10;

const GraphDocument& document() {
  static const GraphDocument doc =
      aw::model::testing::synthetic_document(kModules, kDependenciesPerModule);
  return doc;
}

std::size_t compact_size() {
  static const std::size_t size = [] {
    std::string out;
    if (!aw::model::cli_write_graph_document_json(document(), out).has_value()) {
      std::abort();
    }
    return out.size();
  }();
  return size;
}

// The peer: the whole document as compact JSON text into a kept buffer.
void BM_WriteCompactText(benchmark::State& state) {
  const GraphDocument& doc = document();
  std::string out;
  out.reserve(compact_size());
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(aw::model::cli_write_graph_document_json(doc, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compact_size()));
}
BENCHMARK(BM_WriteCompactText)->Unit(benchmark::kMillisecond);

// Modules, violations and folders of the document to values, on the calling thread.
void BM_ToValues(benchmark::State& state) {
  const GraphDocument& doc = document();
  for (auto _ : state) {
    std::vector<JsonValue> modules = aw::rules::rules_collect_modules_to_values(doc.modules);
    std::vector<JsonValue> violations =
        aw::rules::rules_collect_violations_to_values(doc.summary.violations);
    std::vector<JsonValue> folders = aw::rules::rules_collect_folder_values(doc.folders);
    benchmark::DoNotOptimize(modules.data());
    state.PauseTiming();
    modules = {};
    violations = {};
    folders = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compact_size()));
}
BENCHMARK(BM_ToValues)->Unit(benchmark::kMillisecond);

// The module values read back into typed modules; the values are made outside the timed part.
void BM_FromValues(benchmark::State& state) {
  const GraphDocument& doc = document();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<JsonValue> values = aw::rules::rules_collect_modules_to_values(doc.modules);
    state.ResumeTiming();
    auto modules = aw::rules::rules_collect_modules_from_values(std::move(values));
    if (!modules.has_value()) {
      state.SkipWithError(modules.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(modules->data());
    state.PauseTiming();
    if (!(*modules == doc.modules)) {
      state.SkipWithError("the modules read back differ from the ones written");
      return;
    }
    *modules = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compact_size()));
}
BENCHMARK(BM_FromValues)->Unit(benchmark::kMillisecond);

}  // namespace
