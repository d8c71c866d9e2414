// The graph and diagram reporters over a generated result of 100,000 modules in 1,000 folders
// with 500,000 dependencies, beside the floor: writing the same tree as compact JSON.
#include <benchmark/benchmark.h>

#include <string>

#include "model/json_value.h"
#include "report/dispatch.h"
#include "report/js_value.h"

namespace {

using aw::model::JsonArray;
using aw::model::JsonObject;
using aw::model::JsonValue;

// Keep this a multiple of 100: source_of puts 100 modules in a folder, and the folder list below
// has kModules / 100 entries that each state a moduleCount of 100.
constexpr int kModules = 100000;
constexpr int kPerModule = 5;

// Numbers map to paths by division and remainder, so 12345 gives src/d123/m45.ts. Both a module's
// source and the resolved path of a dependency come from here, which makes the two strings match.
std::string source_of(int i) {
  return "src/d" + std::to_string(i / 100) + "/m" + std::to_string(i % 100) + ".ts";
}

// Built on the first call and then shared. The benchmarks call it ahead of their timed loops, so
// the build is not measured.
const JsonValue& tree() {
  static const JsonValue value = [] {
    JsonArray modules;
    modules.reserve(kModules);
    for (int i = 0; i < kModules; ++i) {
      JsonArray deps;
      for (int k = 1; k <= kPerModule; ++k) {
        // 7919 shares no factor with 100,000, so for a given k the targets run through each module
        // once, and a module ends up with five incoming dependencies. For i = 0 and k = 1, 104729
        // % 100000 gives 4729, which is src/d47/m29.ts. The long long product leaves room for a
        // larger kModules, as int would overflow from about 271,000 modules.
        const int target = static_cast<int>((static_cast<long long>(i) * 7919 + k * 104729) % kModules);
        JsonObject d;
        d.insert("module", JsonValue("./m" + std::to_string(target % 100)));
        d.insert("resolved", JsonValue(source_of(target)));
        d.insert("coreModule", JsonValue(false));
        JsonArray types;
        types.emplace_back("local");
        d.insert("dependencyTypes", JsonValue(std::move(types)));
        d.insert("followable", JsonValue(true));
        // k picks the flags, so a module has one dynamic edge (k = 3), one circular edge (k = 4)
        // and one invalid edge that carries a rule (k = 5).
        d.insert("dynamic", JsonValue(k == 3));
        d.insert("exoticallyRequired", JsonValue(false));
        d.insert("couldNotResolve", JsonValue(false));
        d.insert("circular", JsonValue(k == 4));
        d.insert("moduleSystem", JsonValue("es6"));
        d.insert("valid", JsonValue(k != 5));
        if (k == 5) {
          JsonArray rules;
          JsonObject r;
          r.insert("name", JsonValue("no-cross-folder"));
          r.insert("severity", JsonValue("warn"));
          rules.emplace_back(std::move(r));
          d.insert("rules", JsonValue(std::move(rules)));
        }
        deps.emplace_back(std::move(d));
      }
      JsonObject m;
      m.insert("source", JsonValue(source_of(i)));
      m.insert("dependencies", JsonValue(std::move(deps)));
      m.insert("valid", JsonValue(true));
      m.insert("instability", JsonValue(static_cast<double>(i % 10) / 10.0));
      modules.emplace_back(std::move(m));
    }
    JsonArray folders;
    for (int f = 0; f < kModules / 100; ++f) {
      JsonObject o;
      o.insert("name", JsonValue("src/d" + std::to_string(f)));
      o.insert("moduleCount", JsonValue(100));
      // Couplings are spread by remainder and not counted from the edges: folder 123 gets 23 and
      // 3.
      o.insert("afferentCouplings", JsonValue(f % 50));
      o.insert("efferentCouplings", JsonValue(f % 30));
      o.insert("instability", JsonValue(0.5));
      folders.emplace_back(std::move(o));
    }
    JsonObject summary;
    summary.insert("violations", JsonValue(JsonArray()));
    summary.insert("error", JsonValue(0));
    summary.insert("warn", JsonValue(0));
    summary.insert("info", JsonValue(0));
    summary.insert("totalCruised", JsonValue(kModules));
    summary.insert("optionsUsed", JsonValue(JsonObject()));
    JsonObject root;
    root.insert("modules", JsonValue(std::move(modules)));
    root.insert("folders", JsonValue(std::move(folders)));
    root.insert("summary", JsonValue(std::move(summary)));
    return JsonValue(std::move(root));
  }();
  return value;
}

void BM_CompactJsonFloor(benchmark::State& state) {
  const JsonValue& t = tree();
  for (auto _ : state) {
    std::string text = aw::report::compact_json(t);
    benchmark::DoNotOptimize(text);
    state.counters["bytes"] = static_cast<double>(text.size());
  }
}

void BM_Report(benchmark::State& state, const char* type) {
  const JsonValue& t = tree();
  aw::report::ReportOptions options;
  for (auto _ : state) {
    aw::report::RenderResult r = aw::report::render_report(type, t, options);
    // A failed render has to leave the function after SkipWithError, since value() below needs a
    // result.
    if (!r.has_value()) {
      state.SkipWithError(aw::report::format_render_error(r.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(r.value().text);
    state.counters["bytes"] = static_cast<double>(r.value().text.size());
  }
}

// Wall time is reported, because CPU time by default covers just the main thread and would miss
// work done on others.
BENCHMARK(BM_CompactJsonFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Report, dot, "dot")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Report, d2, "d2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Report, mermaid, "mermaid")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Report, metrics, "metrics")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Report, plantuml, "plantuml")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
