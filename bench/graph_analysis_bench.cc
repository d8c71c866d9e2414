// Graph analysis passes on a generated graph: N modules, 10 N edges, one strongly connected
// component of 3 N / 50 modules, a cycle rule, two reachability rules with about 4 N / 1000
// from-modules, metrics, focus and collapse. Run at N = 25,000, 50,000 and 100,000 to show how
// each pass grows; copying the module values is the linear floor of the same run.
//
// The component is made as code makes one: clusters of ten modules that import one another,
// and an index module (the first) that imports the first module of every cluster, which
// imports the index back. Edges that leave the component lead forward, so it stays one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "rules/consolidate.h"
#include "rules/derive.h"
#include "rules/folders.h"
#include "rules/graph/indexed.h"
#include "rules/report_filters.h"

namespace aw::rules {
namespace {

std::string module_name(std::size_t i) {
  // Packages of 20 folders of 50 files: src/p<k>/d<m>/f<i>.ts, N / 1000 packages.
  std::size_t package = i / 1000;
  std::size_t folder = (i / 50) % 20;
  return "src/p" + std::to_string(package) + "/d" + std::to_string(folder) + "/f" +
         std::to_string(i) + ".ts";
}

struct Fixture {
  JsonArray modules;            // with dependents, as the later passes see them
  AnalysisRuleSet cycle_rules;  // a rule that sets `circular`
  AnalysisRuleSet reach_rules;
};

Fixture make_fixture(std::size_t n) {
  std::mt19937_64 rng(42);
  std::size_t scc = n * 3 / 50;
  std::vector<std::string> names(n);
  for (std::size_t i = 0; i < n; ++i) {
    names[i] = module_name(i);
  }
  Fixture f;
  f.modules.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> targets;
    if (i < scc) {
      std::size_t cluster = i / 10 * 10;
      std::size_t size = std::min<std::size_t>(10, scc - cluster);
      targets.push_back(cluster + (i - cluster + 1) % size);  // a ring inside the cluster
      for (int k = 0; k < 2; ++k) {
        targets.push_back(cluster + rng() % size);
      }
      if (i == 0) {
        for (std::size_t head = 10; head < scc; head += 10) {
          targets.push_back(head);  // the index imports every cluster
        }
      } else if (i == cluster) {
        targets.push_back(0);  // and every cluster the index
      }
    }
    std::size_t floor = std::max(i + 1, scc);
    while (targets.size() < 10 + (i == 0 ? scc / 10 : 0) && floor < n) {
      std::size_t offset = rng() % 5000;
      targets.push_back(floor + offset < n ? floor + offset : floor + rng() % (n - floor));
    }
    JsonArray deps;
    deps.reserve(targets.size());
    for (std::size_t t : targets) {
      JsonObject d;
      d.append_new("module", JsonValue("./" + names[t]));
      d.append_new("resolved", JsonValue(names[t]));
      d.append_new("coreModule", JsonValue(false));
      JsonArray types;
      types.emplace_back("local");
      types.emplace_back("import");
      d.append_new("dependencyTypes", JsonValue(std::move(types)));
      d.append_new("valid", JsonValue(true));
      deps.emplace_back(std::move(d));
    }
    JsonObject m;
    m.append_new("source", JsonValue(names[i]));
    m.append_new("dependencies", JsonValue(std::move(deps)));
    m.append_new("valid", JsonValue(true));
    f.modules.emplace_back(std::move(m));
  }
  write_dependents_lists(f.modules, *compute_dependents_lists(f.modules, {}, {}));
  AnalysisRule circular;
  circular.name = "no-circular";
  circular.to_sets_circular = true;
  f.cycle_rules.forbidden.push_back(circular);
  // 200 from-modules at every size: 40 files of the first folder of the first five packages;
  // the wide rule looks at three packages in ten, the narrow one at one file of each package.
  AnalysisRule wide;
  wide.name = "reach-wide";
  wide.from_sets_any_key = true;
  wide.from_path = "^src/p[0-4]/d0/f[0-9]*[0-7]\\.ts$";
  wide.to_path = "^src/p[0-9]*[7-9]/";
  wide.to_reachable = false;
  AnalysisRule narrow = wide;
  narrow.name = "reach-narrow";
  narrow.to_path = "/d19/f[0-9]*999\\.ts$";
  narrow.to_reachable = true;
  f.reach_rules.forbidden = {wide, narrow};
  return f;
}

const Fixture& fixture(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[n];
  if (slot == nullptr) {
    slot = std::make_unique<Fixture>(make_fixture(n));
  }
  return *slot;
}

void BM_CopyValues(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    JsonArray copy = f.modules;
    benchmark::DoNotOptimize(copy.data());
  }
}

// Each pass below releases its input copy and its result while the clock is stopped: the
// floor above pays for one copy and one release.
void BM_BuildIndex(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  IndexedModuleGraph index;
  for (auto _ : state) {
    state.PauseTiming();
    index = IndexedModuleGraph{};
    state.ResumeTiming();
    index = build_graph_index(f.modules, "source");
    benchmark::DoNotOptimize(index.component_of.data());
  }
}

void BM_Cycles(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  std::optional<CycleResults> cycles;
  for (auto _ : state) {
    state.PauseTiming();
    cycles.reset();
    state.ResumeTiming();
    cycles = compute_dependency_cycles(f.modules, "source", "resolved", SkipAnalysis::kYes,
                                       f.cycle_rules);
    benchmark::DoNotOptimize(cycles->data());
    state.PauseTiming();
    double entries = 0;
    double circular = 0;
    for (const auto& per_module : *cycles) {
      for (const auto& cycle : per_module) {
        entries += static_cast<double>(cycle.size());
        circular += cycle.empty() ? 0 : 1;
      }
    }
    state.counters["circular"] = circular;
    state.counters["entries"] = entries;
    state.ResumeTiming();
  }
}

void BM_Dependents(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  std::optional<DependentsResults> lists;
  for (auto _ : state) {
    state.PauseTiming();
    lists.reset();
    state.ResumeTiming();
    lists = compute_dependents_lists(f.modules, {}, {});
    benchmark::DoNotOptimize(lists->dependents.data());
  }
}

void BM_Reachability(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  JsonArray values;
  for (auto _ : state) {
    state.PauseTiming();
    values = f.modules;
    state.ResumeTiming();
    derive_reachability(values, f.reach_rules);
    benchmark::DoNotOptimize(values.data());
  }
}

void BM_Metrics(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  JsonArray values;
  JsonArray folders;
  for (auto _ : state) {
    state.PauseTiming();
    values = f.modules;
    folders = JsonArray{};
    state.ResumeTiming();
    derive_instability(values);
    folders = derive_folders(values, SkipAnalysis::kNo, {}, nullptr);
    benchmark::DoNotOptimize(folders.data());
  }
}

void BM_Focus(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  PathDepthFilter filter{"^src/p2[0-4]/",
                         state.range(1) < 0 ? std::nullopt : std::optional<std::uint32_t>(0)};
  JsonArray values;
  JsonArray kept;
  for (auto _ : state) {
    state.PauseTiming();
    values = f.modules;
    kept = JsonArray{};
    state.ResumeTiming();
    kept = apply_focus_filter(std::move(values), filter);
    benchmark::DoNotOptimize(kept.data());
  }
}

void BM_Collapse(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  JsonArray collapsed;
  for (auto _ : state) {
    state.PauseTiming();
    collapsed = JsonArray{};
    state.ResumeTiming();
    collapsed = consolidate_to_pattern(f.modules, "^src/[^/]+/[^/]+/");
    benchmark::DoNotOptimize(collapsed.data());
  }
}

// A hub with many leaves that import it back, reached first from a target that every source
// imports: one search per dependency walks all the leaves once per source, the shared walk once
// per target. Argument: leaves = sources; the second argument picks the literal searches (0) or
// the shared walk (1).
JsonArray hub_with_leaves(std::size_t k) {
  auto dep = [](const std::string& to) {
    JsonObject d;
    d.append_new("resolved", JsonValue(to));
    JsonArray types;
    types.emplace_back("local");
    d.append_new("dependencyTypes", JsonValue(std::move(types)));
    return JsonValue(std::move(d));
  };
  auto module = [](const std::string& source, JsonArray deps) {
    JsonObject m;
    m.append_new("source", JsonValue(source));
    m.append_new("dependencies", JsonValue(std::move(deps)));
    return JsonValue(std::move(m));
  };
  JsonArray modules;
  modules.push_back(module("t", JsonArray{dep("x")}));
  JsonArray hub;
  for (std::size_t i = 0; i < k; ++i) {
    hub.push_back(dep("l" + std::to_string(i)));
  }
  hub.push_back(dep("y"));
  modules.push_back(module("x", std::move(hub)));
  JsonArray back;
  for (std::size_t i = 0; i < k; ++i) {
    back.push_back(dep("s" + std::to_string(i)));
  }
  modules.push_back(module("y", std::move(back)));
  for (std::size_t i = 0; i < k; ++i) {
    modules.push_back(module("l" + std::to_string(i), JsonArray{dep("x")}));
    modules.push_back(module("s" + std::to_string(i), JsonArray{dep("t")}));
  }
  return modules;
}

void BM_CyclesHubWithLeaves(benchmark::State& state) {
  JsonArray modules = hub_with_leaves(static_cast<std::size_t>(state.range(0)));
  IndexedModuleGraph index = build_graph_index(modules, "source");
  for (auto _ : state) {
    if (state.range(1) == 0) {
      std::vector<std::vector<JsonArray>> cycles(modules.size());
      for (std::size_t i = 0; i < modules.size(); ++i) {
        cycles[i] = module_dependency_cycles(index, modules[i], "source", "resolved");
      }
      benchmark::DoNotOptimize(cycles.data());
    } else {
      std::vector<std::vector<model::StepPath>> cycles =
          all_dependency_cycles(index, modules, "source", "resolved");
      benchmark::DoNotOptimize(cycles.data());
    }
  }
}

void hub_sizes(benchmark::internal::Benchmark* b) {
  for (long k : {2000L, 4000L, 8000L}) {
    b->Args({k, 0});
    b->Args({k, 1});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void sizes(benchmark::internal::Benchmark* b) {
  for (long n : {25000L, 50000L, 100000L}) {
    b->Arg(n);
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void focus_sizes(benchmark::internal::Benchmark* b) {
  for (long n : {25000L, 50000L, 100000L}) {
    b->Args({n, -1});  // depth 1
    b->Args({n, 0});   // no limit
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CopyValues)->Apply(sizes);
BENCHMARK(BM_BuildIndex)->Apply(sizes);
BENCHMARK(BM_Cycles)->Apply(sizes);
BENCHMARK(BM_Dependents)->Apply(sizes);
BENCHMARK(BM_Reachability)->Apply(sizes);
BENCHMARK(BM_Metrics)->Apply(sizes);
BENCHMARK(BM_Focus)->Apply(focus_sizes);
BENCHMARK(BM_Collapse)->Apply(sizes);
BENCHMARK(BM_CyclesHubWithLeaves)->Apply(hub_sizes);

}  // namespace
}  // namespace aw::rules
