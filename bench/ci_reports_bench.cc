// The junit, trx and sarif outputs and the architecture diff on a generated result of 100,000
// modules (three dependencies each) and 20,000 violations, each beside its floor measured in the
// same run: writing the result tree as compact JSON for the reporters, and reading the two
// result documents for the diff.
#include <benchmark/benchmark.h>

#include <string>

#include "model/graph_document.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "report/diff.h"
#include "report/test_results.h"

namespace {

using aw::model::GraphDocument;

// Times three reporters and the architecture diff on synthetic documents, each next to a reference
// job on the same data. One shared fixture, built on first use and outside the timed loops, holds
// a base and a head document, their JSON texts and a tree parsed from the base text. The reporters
// and the compact JSON writer read the tree; the diff takes the two documents, and its floor reads
// their texts. The content comes from index arithmetic alone, so each run measures the same input.
constexpr std::size_t kModules = 100000;
constexpr std::size_t kViolations = 20000;

std::string module_name(std::size_t i) {
  // The full index in the last part keeps names unique while the folders repeat: 100 gives
  // src/feature3/part9/module100.ts.
  return "src/feature" + std::to_string(i % 97) + "/part" + std::to_string(i % 13) + "/module" +
         std::to_string(i) + ".ts";
}

// The document; `shift` moves a tenth of the edges and violations, as a later revision would.
GraphDocument make_document(std::size_t shift) {
  GraphDocument d;
  // Sized once up front, so the element references taken below stay valid.
  d.modules.resize(kModules);
  for (std::size_t i = 0; i < kModules; ++i) {
    aw::model::Module& m = d.modules[i];
    m.source = module_name(i);
    for (std::size_t k = 1; k <= 3; ++k) {
      aw::model::Dependency dep;
      // Only modules whose index is a multiple of 10 feel the shift, and all three of their edges
      // move: module 10 with k = 1 points to 70 + 131 = 201, or to 202 when shift is 1. The
      // remainder keeps targets within the module list.
      std::size_t target = (i * 7 + k * 131 + (i % 10 == 0 ? shift : 0)) % kModules;
      dep.module = "./module" + std::to_string(target);
      dep.resolved = module_name(target);
      dep.line = static_cast<std::uint32_t>(k * 3);
      dep.column = 1;
      dep.dependency_kind = aw::model::DependencyKind::kImport;
      m.dependencies.push_back(std::move(dep));
    }
  }
  for (std::size_t v = 0; v < kViolations; ++v) {
    // Spreads the violations over every fifth module (100,000 / 20,000 = 5); each tenth one moves
    // by the shift, so v = 10 reports module 50 in the base and 51 in the head.
    std::size_t i = v * (kModules / kViolations) + (v % 10 == 0 ? shift : 0);
    const aw::model::Module& m = d.modules[i % kModules];
    aw::model::Violation violation;
    violation.from = m.source;
    // Taken from the module's first edge, so the modules must be filled before this loop runs.
    violation.to = m.dependencies[0].resolved;
    violation.type = aw::model::ViolationType::kDependency;
    violation.rule.name = "rule-" + std::to_string(v % 40);
    violation.rule.severity = v % 3 == 0 ? aw::model::Severity::kWarn : aw::model::Severity::kError;
    // The multiplier shares no factor with 100,000,000, so with a 64-bit size_t the ids are
    // distinct: v = 1 gives AW-54435761. They depend on v alone and are therefore equal in base
    // and head.
    violation.id = "AW-" + std::to_string(v * 2654435761U % 100000000U);
    d.summary.violations.push_back(std::move(violation));
  }
  d.summary.rule_set_used.emplace();
  aw::model::JsonArray forbidden;
  // Declares the same 40 names that violations take from v % 40, so each violation's rule is found
  // in the set.
  for (std::size_t r = 0; r < 40; ++r) {
    aw::model::JsonObject rule;
    rule.insert("name", aw::model::JsonValue("rule-" + std::to_string(r)));
    rule.insert("severity", aw::model::JsonValue(r % 3 == 0 ? "warn" : "error"));
    forbidden.emplace_back(std::move(rule));
  }
  d.summary.rule_set_used->insert("forbidden", aw::model::JsonValue(std::move(forbidden)));
  return d;
}

struct Fixture {
  std::string base_text;
  std::string head_text;
  aw::model::JsonValue tree;
  GraphDocument base;
  GraphDocument head;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture x;
    x.base = make_document(0);
    x.head = make_document(1);
    (void)aw::model::cli_write_graph_document_json(x.base, x.base_text);
    (void)aw::model::cli_write_graph_document_json(x.head, x.head_text);
    // The reporters take a JSON tree, not a GraphDocument, so the base text is parsed here once,
    // outside their timing.
    x.tree = *aw::model::parse_json(x.base_text);
    return x;
  }();
  return f;
}

void BM_TreeAsCompactJson(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto text = aw::model::write_json_value(f.tree, aw::model::JsonStyle::kCompact);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TreeAsCompactJson)->Unit(benchmark::kMillisecond);

void BM_Junit(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(aw::report::render_junit_report(f.tree, "2026-12-14T21:00:00.000"));
  }
}
BENCHMARK(BM_Junit)->Unit(benchmark::kMillisecond);

void BM_Trx(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(aw::report::render_trx_report(f.tree, "2026-12-14T21:00:00.000"));
  }
}
BENCHMARK(BM_Trx)->Unit(benchmark::kMillisecond);

void BM_Sarif(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(aw::report::render_sarif_report(f.tree, "web/"));
  }
}
BENCHMARK(BM_Sarif)->Unit(benchmark::kMillisecond);

void BM_ReadBothDocuments(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto a = aw::model::read_graph_document_from_str(f.base_text);
    auto b = aw::model::read_graph_document_from_str(f.head_text);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_ReadBothDocuments)->Unit(benchmark::kMillisecond);

void BM_Diff(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // Both documents are already in memory, so this excludes the parsing that BM_ReadBothDocuments
    // measures.
    benchmark::DoNotOptimize(aw::report::compute_architecture_diff(f.base, f.head));
  }
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond);

}  // namespace
