// Rule patterns against module paths: 200 typical patterns (paths, alternations, captures, a few
// backreferences) matched against 100,000 paths on one thread. The floor is the same work with
// RE2 alone: the same translated expressions called through RE2::PartialMatch directly, and RE2
// on the pattern texts as written (RE2's own reading of them, where it takes them).
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/pattern.h"

namespace {

constexpr std::size_t kPaths = 100000;

// An xorshift step that updates the caller's state in place. The state must not start at zero,
// because zero maps to itself and each later draw would be zero too.
std::uint64_t next(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// The seed is fixed, so each run matches against the same paths, and hit counts can be compared
// between runs and between engines.
const std::vector<std::string>& module_paths() {
  static const std::vector<std::string> paths = [] {
    const char* features[] = {"cart",    "checkout", "account", "search", "catalog", "orders",
                              "billing", "auth",     "profile", "admin",  "reports", "settings"};
    const char* layers[] = {"components", "hooks", "services", "store", "utils", "api", "views"};
    const char* pkgs[] = {"core", "ui", "data", "shared", "cli", "server"};
    const char* npm[] = {"react", "lodash", "@babel/core", "typescript", "zod", "express"};
    const char* ext[] = {".ts", ".tsx", ".js", ".spec.ts", ".test.tsx", ".d.ts"};
    std::vector<std::string> out;
    out.reserve(kPaths);
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < kPaths; ++i) {
      // One draw feeds the whole path: the low part picks the name and the shape, and shifts by 8,
      // 16 and 24 pick the folders and the extension. For r = 100 the name is features[4] plus 100
      // % 97, that is catalog3.
      const auto r = next(s);
      const std::string name = std::string(features[r % 12]) + std::to_string(r % 97);
      switch (r % 5) {
        case 0:
        case 1:
          // The folder is picked by other bits than the name, so the two agree in about one path
          // in twelve. Those are the paths that the \1 pattern below can match.
          out.push_back(std::string("src/features/") + features[(r >> 8) % 12] + "/" +
                        layers[(r >> 16) % 7] + "/" + name + ext[(r >> 24) % 6]);
          break;
        case 2:
          out.push_back(std::string("packages/") + pkgs[(r >> 8) % 6] + "/src/" +
                        layers[(r >> 16) % 7] + "/" + name + ext[(r >> 24) % 6]);
          break;
        case 3:
          out.push_back(std::string("node_modules/") + npm[(r >> 8) % 6] + "/lib/" + name + ".js");
          break;
        default:
          out.push_back(std::string("test/") + features[(r >> 8) % 12] + "/" + name + ".spec.ts");
          break;
      }
    }
    return out;
  }();
  return paths;
}

// Cycles through ten shapes until there are 200 texts, 20 of each, with the feature and layer
// words changing at their own pace. k = 16 gives
// ^src/features/(catalog|orders)/(services|store)/[^/]+\.ts$. Texts can repeat, as case 3 uses
// neither word.
std::vector<std::string> pattern_texts(bool with_backreferences) {
  const char* features[] = {"cart",    "checkout", "account", "search", "catalog", "orders",
                            "billing", "auth",     "profile", "admin",  "reports", "settings"};
  const char* layers[] = {"components", "hooks", "services", "store", "utils", "api", "views"};
  std::vector<std::string> out;
  for (int k = 0; out.size() < 200; ++k) {
    const std::string f = features[k % 12];
    const std::string l = layers[k % 7];
    switch (k % 10) {
      case 0:
        out.push_back("^src/features/" + f + "/");
        break;
      case 1:
        out.push_back("^src/features/([^/]+)/" + l + "/");
        break;
      case 2:
        out.push_back("^(src|packages)/.*/" + l + "/.*\\.tsx?$");
        break;
      case 3:
        out.push_back("\\.(spec|test)\\.tsx?$");
        break;
      case 4:
        // The named group is written in the JavaScript form, which run_re2 has to respell when it
        // uses the texts as written.
        out.push_back("^packages/(?<pkg>[^/]+)/src/" + l);
        break;
      case 5:
        out.push_back("node_modules/(" + f + "|react|lodash)");
        break;
      case 6:
        out.push_back("^src/features/(" + f + "|" + features[(k + 1) % 12] + ")/(" + l +
                      "|store)/[^/]+\\.ts$");
        break;
      case 7:
        out.push_back("^test/" + f + "/.+\\.spec\\.ts$");
        break;
      case 8:
        // \1 asks for the folder's word again at the start of the file name:
        // src/features/cart/api/cart12.ts matches, src/features/cart/api/auth12.ts does not.
        // Without backreferences the feature word takes its place, so the count of patterns stays
        // the same.
        out.push_back(with_backreferences ? "^src/features/([a-z]+)/[a-z]+/\\1[0-9]+\\.ts$"
                                          : "^src/features/([a-z]+)/[a-z]+/" + f + "[0-9]+\\.ts$");
        break;
      default:
        // \2 needs the layer word a second time after its folder. The generated file names are
        // built from feature words, so this form finds nothing here and costs a full failed
        // search.
        out.push_back(with_backreferences ? "^packages/([a-z]+)/src/(" + l + ")/.*\\2"
                                          : "^packages/([a-z]+)/src/(" + l + ")/.*\\.d\\.ts$");
        break;
    }
  }
  return out;
}

// Compiles before the loop, so the figures cover matching alone. A pattern that does not compile
// ends the benchmark with its error instead of quietly shrinking the set.
void run_ours(benchmark::State& state, bool with_backreferences) {
  const auto& paths = module_paths();
  std::vector<aw::config::CompiledPattern> patterns;
  for (const std::string& text : pattern_texts(with_backreferences)) {
    auto compiled = aw::config::compile_pattern(text);
    if (!compiled) {
      state.SkipWithError(compiled.error().text().c_str());
      return;
    }
    patterns.push_back(std::move(*compiled));
  }
  std::size_t hits = 0;
  for (auto _ : state) {
    for (const auto& p : patterns) {
      for (const std::string& path : paths) {
        // Adding up the results keeps the matches from being optimised away and gives a count to
        // check against the RE2 runs.
        hits += aw::config::is_pattern_match(p, path);
      }
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * patterns.size() * paths.size()));
  // hits grows over all iterations, so it is divided to give the matches of one pass. An iteration
  // is 200 x 100,000 = 20 million pattern and path pairs.
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// Takes the set without backreferences in both modes, because RE2 does not support them.
// BM_Patterns is thus the run to compare with, not BM_PatternsWithBackreferences.
void run_re2(benchmark::State& state, bool translated) {
  const auto& paths = module_paths();
  std::vector<std::unique_ptr<RE2>> patterns;
  for (const std::string& text : pattern_texts(false)) {
    std::string engine_text = text;
    if (translated) {
      engine_text = *aw::config::translate_pattern(text);
    } else if (engine_text.find("(?<") != std::string::npos) {
      // Replaces the first named group only, which is enough because no text in the set has more
      // than one.
      engine_text.replace(engine_text.find("(?<"), 3, "(?P<");
    }
    RE2::Options options;
    // Errors are reported through SkipWithError below, so RE2 need not log them as well.
    options.set_log_errors(false);
    // RE2 objects can be neither copied nor moved, so the vector holds pointers.
    auto re = std::make_unique<RE2>(engine_text, options);
    if (!re->ok()) {
      state.SkipWithError(re->error().c_str());
      return;
    }
    patterns.push_back(std::move(re));
  }
  std::size_t hits = 0;
  for (auto _ : state) {
    for (const auto& p : patterns) {
      for (const std::string& path : paths) {
        // PartialMatch searches anywhere in the path; patterns tied to the start or end carry
        // their own ^ or $.
        hits += RE2::PartialMatch(path, *p);
      }
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * patterns.size() * paths.size()));
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_Patterns(benchmark::State& state) {
  run_ours(state, false);
}
void BM_PatternsWithBackreferences(benchmark::State& state) {
  run_ours(state, true);
}
void BM_Re2Translated(benchmark::State& state) {
  run_re2(state, true);
}
void BM_Re2AsWritten(benchmark::State& state) {
  run_re2(state, false);
}

// The iteration count is fixed at two because one pass is already 20 million matches; the library
// then does not search for a count of its own.
BENCHMARK(BM_Re2AsWritten)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Re2Translated)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Patterns)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PatternsWithBackreferences)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
