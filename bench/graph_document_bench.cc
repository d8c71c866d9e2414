// Round trip of a result document of 100,000 modules and 1,000,000 dependencies: the compact and
// pretty writers, the reader with its completions, and the sequential and parallel conversions
// into values. Bytes processed are the document's compact size. Peak memory is measured from
// outside, e.g. `/usr/bin/time -v build-bench/bench/graph_document_bench --benchmark_filter=Read`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/graph_document.h"
#include "model/testing/document_fixtures.h"

namespace {

using aw::model::GraphDocument;

constexpr std::size_t kModules = 100'000;
constexpr std::size_t kDependenciesPerModule = 10;

const GraphDocument& document() {
  static const GraphDocument doc =
      aw::model::testing::synthetic_document(kModules, kDependenciesPerModule);
  return doc;
}

const std::string& compact_text() {
  static const std::string text = [] {
    std::string out;
    if (!aw::model::cli_write_graph_document_json(document(), out).has_value()) {
      std::abort();
    }
    return out;
  }();
  return text;
}

// The output buffer is kept across iterations, so the figures are the writer's own and not the
// first touch of fresh pages (which costs as much again on a virtual machine).
void BM_WriteCompact(benchmark::State& state) {
  const GraphDocument& doc = document();
  std::string out;
  out.reserve(compact_text().size());
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(aw::model::cli_write_graph_document_json(doc, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compact_text().size()));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
  const GraphDocument& doc = document();
  std::string out;
  out.reserve(3 * compact_text().size());
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(aw::model::cli_write_graph_document_json_pretty(doc, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compact_text().size()));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
  const std::string& text = compact_text();
  for (auto _ : state) {
    auto doc = aw::model::read_graph_document_from_str(text);
    if (!doc.has_value()) {
      state.SkipWithError(doc.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc->modules.data());
  }
  // The round trip must give back the document it started from.
  auto doc = aw::model::read_graph_document_from_str(text);
  if (!doc.has_value() || !(*doc == document())) {
    state.SkipWithError("the document read back differs from the one written");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_ToValueSequential(benchmark::State& state) {
  const GraphDocument& doc = document();
  for (auto _ : state) {
    aw::model::JsonValue value = aw::model::cli_graph_document_to_value(doc);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ToValueSequential)->Unit(benchmark::kMillisecond);

void BM_ToValueParallel(benchmark::State& state) {
  const GraphDocument& doc = document();
  for (auto _ : state) {
    aw::model::JsonValue value =
        aw::model::graph_document_to_value_parallel(doc, aw::model::IncludeCode::kYes);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ToValueParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
