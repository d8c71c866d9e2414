// A whole evaluation of a generated graph of 50,000 modules and 500,000 dependencies (one
// strongly connected component of 3,000 modules, as graph_analysis_bench makes it) with a typical
// rule set: 30 forbidden path rules, a cycle rule, an orphan rule, a reachability rule with about
// 200 from-modules, an allowed list and 40 known violations. The conversions to and from values
// are part of the evaluation. Its peer in the same run is reading the same document from its
// compact JSON text. Run on one core and on all (the argument is the number of threads).
//
// Peak memory is measured from outside, one benchmark per process, e.g.
//   /usr/bin/time -v build-bench/bench/evaluation_bench --benchmark_filter='Evaluate/1$'
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "config/configuration.h"
#include "model/graph_document.h"
#include "model/json_reader.h"
#include "model/violation_id.h"
#include "rules/evaluate.h"

namespace aw::rules {
namespace {

constexpr std::size_t kModules = 50'000;

std::string module_name(std::size_t i) {
  return "src/p" + std::to_string(i / 1000) + "/d" + std::to_string((i / 50) % 20) + "/f" +
         std::to_string(i) + ".ts";
}

model::GraphDocument make_document(std::size_t n) {
  std::mt19937_64 rng(42);
  const std::size_t scc = n * 3 / 50;
  model::GraphDocument doc;
  doc.modules.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> targets;
    if (i < scc) {
      std::size_t cluster = i / 10 * 10;
      std::size_t size = std::min<std::size_t>(10, scc - cluster);
      targets.push_back(cluster + (i - cluster + 1) % size);
      for (int k = 0; k < 2; ++k) {
        targets.push_back(cluster + rng() % size);
      }
      if (i == 0) {
        for (std::size_t head = 10; head < scc; head += 10) {
          targets.push_back(head);
        }
      } else if (i == cluster) {
        targets.push_back(0);
      }
    }
    std::size_t floor = std::max(i + 1, scc);
    while (targets.size() < 10 + (i == 0 ? scc / 10 : 0) && floor < n) {
      std::size_t offset = rng() % 5000;
      targets.push_back(floor + offset < n ? floor + offset : floor + rng() % (n - floor));
    }
    model::Module m;
    m.source = module_name(i);
    m.language = model::Language::kTypeScript;
    for (std::size_t t : targets) {
      model::Dependency d;
      d.module = "./" + module_name(t);
      d.resolved = module_name(t);
      d.dependency_types = {model::DependencyType::kLocal, model::DependencyType::kImport};
      d.followable = true;
      d.module_system = model::ModuleSystem::kEs6;
      m.dependencies.push_back(std::move(d));
    }
    doc.modules.push_back(std::move(m));
  }
  doc.summary.total_cruised = n;
  return doc;
}

config::Configuration make_configuration() {
  std::string forbidden = R"([{"name":"no-circular","severity":"warn","to":{"circular":true}},)"
                          R"({"name":"no-orphans","severity":"warn","from":{"orphan":true,)"
                          R"("pathNot":"^src/p0/"}},)"
                          R"({"name":"reach","severity":"error","from":{"path":)"
                          R"("^src/p[0-4]/d0/f[0-9]*[0-7]\\.ts$"},"to":{"path":)"
                          R"("/d19/f[0-9]*999\\.ts$","reachable":true}})";
  for (int k = 0; k < 30; ++k) {
    forbidden += R"(,{"name":"layer-)" + std::to_string(k) +
                 R"(","severity":"error","from":{"path":"^src/p)" + std::to_string(k) +
                 R"(/d1[0-9]/"},"to":{"path":"^src/p)" + std::to_string((k + 1) % 50) +
                 R"(/d(0|1[5-9])/","pathNot":"f[0-9]*7\\.ts$"}})";
  }
  forbidden += "]";
  std::string text = R"({"forbidden":)" + forbidden +
                     R"(,"allowed":[{"from":{"path":"^src/"},"to":{"path":"^src/p"}}]})";
  Result<model::JsonValue> value = model::parse_json(text);
  if (!value.has_value()) {
    std::abort();
  }
  config::Configuration c;
  auto f = config::rule_list_from_key(value->as_object(), "forbidden");
  auto a = config::rule_list_from_key(value->as_object(), "allowed");
  if (!f.has_value() || !a.has_value()) {
    std::abort();
  }
  c.forbidden = std::move(*f);
  c.allowed = std::move(*a);
  c.allowed_severity = model::Severity::kWarn;
  // Known violations by shown id and by fields, some covering nothing.
  for (int k = 0; k < 40; ++k) {
    config::KnownViolation known;
    std::size_t from = 10'000 + static_cast<std::size_t>(k) * 37;
    if (k % 2 == 0) {
      known.id =
          model::compute_violation_id("no-orphans", module_name(from), module_name(from), "");
    } else {
      known.from = module_name(from);
      known.to = module_name(from + 1);
      known.rule = config::KnownRule{"layer-" + std::to_string(k % 30), std::nullopt};
      known.extra["type"] = model::JsonValue("dependency");
    }
    c.known_violations.push_back(std::move(known));
  }
  return c;
}

const model::GraphDocument& document() {
  static const model::GraphDocument doc = make_document(kModules);
  return doc;
}

const std::string& compact_text() {
  static const std::string text = [] {
    std::string out;
    if (!model::cli_write_graph_document_json(document(), out).has_value()) {
      std::abort();
    }
    return out;
  }();
  return text;
}

int threads_of(const benchmark::State& state) {
  return state.range(0) == 0 ? static_cast<int>(std::thread::hardware_concurrency())
                             : static_cast<int>(state.range(0));
}

void BM_ReadGraphJson(benchmark::State& state) {
  const std::string& text = compact_text();
  tbb::task_arena arena(threads_of(state));
  for (auto _ : state) {
    arena.execute([&] {
      Result<model::GraphDocument> doc = model::read_graph_document_from_str(text);
      if (!doc.has_value()) {
        std::abort();
      }
      benchmark::DoNotOptimize(doc->modules.data());
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Evaluate(benchmark::State& state) {
  const config::Configuration configuration = make_configuration();
  EvaluationContext context;
  context.today = {2026, 12, 17};
  context.liveness = true;
  tbb::task_arena arena(threads_of(state));
  double violations = 0;
  std::optional<EvaluationOutcome> kept;
  for (auto _ : state) {
    state.PauseTiming();
    kept.reset();  // the release of the last result is not the evaluation's
    model::GraphDocument input = document();
    state.ResumeTiming();
    arena.execute([&] {
      Result<EvaluationOutcome> outcome = evaluate_graph(std::move(input), configuration, context);
      if (!outcome.has_value()) {
        std::abort();
      }
      kept = std::move(*outcome);
    });
    violations = static_cast<double>(kept->document.summary.violations.size());
  }
  state.counters["violations"] = violations;
}

void threads(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ReadGraphJson)->Apply(threads);
BENCHMARK(BM_Evaluate)->Apply(threads);

}  // namespace
}  // namespace aw::rules
