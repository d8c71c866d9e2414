// Resolving every import of a generated 20,000-file workspace (relative imports, tsconfig
// "paths", a few packages under node_modules): resolutions per second on one thread and on all
// cores, cold (a fresh resolver and file-system cache), warm (the resolver again) and on a warm
// file-system cache (a fresh resolver), with the file-system calls made per resolution. Beside it, in the same run: the floor "one stat of each import's target", and the
// peer enhanced-resolve resolving the same imports under Node (tests/tools/resolve-oracle,
// installed by scripts/setup-test-tools; the peer is skipped with a message when it is missing).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "extract-ts/context.h"
#include "extract-ts/resolve_module.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 100;
constexpr int kModulesPerPackage = 200;  // 20,000 source files

struct Workspace {
  std::string root;
  std::vector<std::pair<std::string, std::string>> imports;  // (folder, specifier)
  std::vector<std::string> targets;                           // what each import resolves to
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// packages/pkgK/src/modJ.ts, each importing its neighbours, a module of another package through
// the tsconfig paths, a package under node_modules and (every tenth file) a missing file.
const Workspace& workspace() {
  static Workspace w = [] {
    Workspace out;
    std::string templ = (fs::temp_directory_path() / "aw-resolve-bench-XXXXXX").string();
    out.root = fs::canonical(::mkdtemp(templ.data())).string();
    const std::string& r = out.root;
    write(r + "/tsconfig.json",
          R"({"compilerOptions":{"baseUrl":".","paths":{"@p/*":["packages/*/src"],
            "@p/*/deep":["packages/*/src/deep"]}}})");
    const char* libs[] = {"lodash", "react", "rxjs", "zod", "date-fns"};
    for (const char* lib : libs) {
      const std::string dir = r + "/node_modules/" + lib;
      write(dir + "/package.json", R"({"main":"dist/index.js"})");
      write(dir + "/dist/index.js", "");
      write(dir + "/fp/index.js", "");
    }
    for (int k = 0; k < kPackages; ++k) {
      const std::string pkg = r + "/packages/pkg" + std::to_string(k);
      write(pkg + "/package.json", R"({"name":"pkg)" + std::to_string(k) + R"("})");
      write(pkg + "/src/index.ts", "");
      for (int j = 0; j < kModulesPerPackage; ++j) {
        const std::string sub = j % 2 == 0 ? "/src/" : "/src/deep/";
        write(pkg + sub + "mod" + std::to_string(j) + ".ts", "");
      }
    }
    for (int k = 0; k < kPackages; ++k) {
      const std::string pkg = r + "/packages/pkg" + std::to_string(k);
      for (int j = 0; j < kModulesPerPackage; ++j) {
        const bool deep = j % 2 != 0;
        const std::string folder = pkg + (deep ? "/src/deep" : "/src");
        auto add = [&](std::string spec, std::string target) {
          out.imports.emplace_back(folder, std::move(spec));
          out.targets.push_back(std::move(target));
        };
        const int next = (j + 2) % kModulesPerPackage;
        add("./mod" + std::to_string(next), folder + "/mod" + std::to_string(next) + ".ts");
        if (deep) {
          add("../mod" + std::to_string(j - 1), pkg + "/src/mod" + std::to_string(j - 1) + ".ts");
        } else {
          add("./deep/mod" + std::to_string(j + 1),
              pkg + "/src/deep/mod" + std::to_string(j + 1) + ".ts");
        }
        const int other = (k * 7 + j) % kPackages;
        add("@p/pkg" + std::to_string(other),
            r + "/packages/pkg" + std::to_string(other) + "/src/index.ts");
        const char* lib = libs[(k + j) % 5];
        add(lib, r + "/node_modules/" + lib + "/dist/index.js");
        if (j % 3 == 0) {
          add(std::string(lib) + "/fp", r + "/node_modules/" + lib + "/fp/index.js");
        }
        if (j % 10 == 0) {
          add("./missing" + std::to_string(j), {});
        }
      }
    }
    return out;
  }();
  return w;
}

aw::ts::ModuleResolverSettings settings() {
  const auto d = aw::ts::default_resolver_settings();
  auto s = d.module_settings(d.extensions);
  s.tsconfig_file = workspace().root + "/tsconfig.json";
  return s;
}

// Resolves every import, split over `threads` threads; returns how many resolved.
std::size_t resolve_all(const aw::ts::ModuleResolver& resolver, unsigned threads) {
  const auto& w = workspace();
  std::atomic<std::size_t> resolved{0};
  auto work = [&](unsigned part) {
    std::size_t n = 0;
    for (std::size_t i = part; i < w.imports.size(); i += threads) {
      n += resolver.resolve(w.imports[i].first, w.imports[i].second).has_value() ? 1 : 0;
    }
    resolved += n;
  };
  if (threads == 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back(work, t);
    }
    for (auto& t : pool) {
      t.join();
    }
  }
  return resolved.load();
}

unsigned all_cores() {
  return std::max(1U, std::thread::hardware_concurrency());
}

void report(benchmark::State& state, std::uint64_t calls, std::uint64_t resolutions) {
  const auto& w = workspace();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.imports.size()));
  state.counters["imports"] = static_cast<double>(w.imports.size());
  state.counters["fs_calls_per_resolution"] =
      resolutions == 0 ? 0.0 : static_cast<double>(calls) / static_cast<double>(resolutions);
}

// A fresh resolver and cache every iteration: the first run of an extraction.
void BM_ResolveCold(benchmark::State& state) {
  const unsigned threads = state.range(0) == 0 ? all_cores() : static_cast<unsigned>(state.range(0));
  std::uint64_t calls = 0;
  std::uint64_t resolutions = 0;
  for (auto _ : state) {
    auto fs_cache = std::make_shared<aw::ts::FileSystemCache>();
    auto resolver = aw::ts::ModuleResolver::create(settings(), fs_cache);
    benchmark::DoNotOptimize(resolve_all(**resolver, threads));
    calls += fs_cache->system_calls();
    resolutions += workspace().imports.size();
  }
  state.counters["threads"] = threads;
  report(state, calls, resolutions);
}

// One resolver whose cache has seen every import once already.
void BM_ResolveWarm(benchmark::State& state) {
  const unsigned threads = state.range(0) == 0 ? all_cores() : static_cast<unsigned>(state.range(0));
  auto fs_cache = std::make_shared<aw::ts::FileSystemCache>();
  auto resolver = aw::ts::ModuleResolver::create(settings(), fs_cache);
  resolve_all(**resolver, 1);
  const std::uint64_t before = fs_cache->system_calls();
  std::uint64_t resolutions = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(resolve_all(**resolver, threads));
    resolutions += workspace().imports.size();
  }
  state.counters["threads"] = threads;
  report(state, fs_cache->system_calls() - before, resolutions);
}

// A fresh resolver every iteration on a file-system cache that has seen the workspace: the
// cost of resolving itself, without the remembered answers.
void BM_ResolveWarmFileSystem(benchmark::State& state) {
  const unsigned threads = state.range(0) == 0 ? all_cores() : static_cast<unsigned>(state.range(0));
  auto fs_cache = std::make_shared<aw::ts::FileSystemCache>();
  resolve_all(**aw::ts::ModuleResolver::create(settings(), fs_cache), 1);
  const std::uint64_t before = fs_cache->system_calls();
  std::uint64_t resolutions = 0;
  for (auto _ : state) {
    auto resolver = aw::ts::ModuleResolver::create(settings(), fs_cache);
    benchmark::DoNotOptimize(resolve_all(**resolver, threads));
    resolutions += workspace().imports.size();
  }
  state.counters["threads"] = threads;
  report(state, fs_cache->system_calls() - before, resolutions);
}

// The floor: one stat of each import's known target, the least a resolver that checks its
// answer on disk can do.
void BM_FloorStatEachTarget(benchmark::State& state) {
  const auto& w = workspace();
  for (auto _ : state) {
    std::size_t found = 0;
    for (const auto& t : w.targets) {
      struct stat st {};
      found += !t.empty() && ::stat(t.c_str(), &st) == 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
  }
  report(state, static_cast<std::uint64_t>(state.iterations() * w.imports.size()),
         static_cast<std::uint64_t>(state.iterations() * w.imports.size()));
}

// The peer: enhanced-resolve with its cached file system on the same imports (first round
// cold, second warm), timed inside Node so that starting Node is not counted.
void BM_PeerEnhancedResolve(benchmark::State& state) {
  // The source tree: $AW_SOURCE_DIR, else the folder above the build folder of this program.
  const char* source = std::getenv("AW_SOURCE_DIR");
  const fs::path tool = (source != nullptr ? fs::path(source)
                                           : fs::canonical("/proc/self/exe")
                                                 .parent_path()
                                                 .parent_path()
                                                 .parent_path()) /
                        "tests/tools/resolve-oracle";
  if (!fs::exists(tool / "node_modules/enhanced-resolve/package.json")) {
    state.SkipWithError("enhanced-resolve is missing: run scripts/setup-test-tools");
    return;
  }
  const auto& w = workspace();
  const auto s = settings();
  aw::model::JsonObject set;
  auto strings = [](const std::vector<std::string>& v) {
    aw::model::JsonArray a;
    for (const auto& x : v) {
      a.emplace_back(x);
    }
    return aw::model::JsonValue(std::move(a));
  };
  set.insert("extensions", strings(s.extensions));
  set.insert("mainFields", strings(s.main_fields));
  set.insert("mainFiles", strings(s.main_files));
  set.insert("modules", strings(s.module_folders));
  set.insert("symlinks", true);
  set.insert("tsconfig", *s.tsconfig_file);
  aw::model::JsonArray cases;
  for (const auto& [folder, spec] : w.imports) {
    cases.emplace_back(aw::model::JsonArray{aw::model::JsonValue(folder), aw::model::JsonValue(spec)});
  }
  aw::model::JsonObject request;
  request.insert("settings", aw::model::JsonValue(std::move(set)));
  request.insert("cases", aw::model::JsonValue(std::move(cases)));
  request.insert("rounds", 2);
  const std::string text =
      *aw::model::write_json_value(aw::model::JsonValue(std::move(request)),
                                   aw::model::JsonStyle::kCompact);
  double cold_ms = 0;
  double warm_ms = 0;
  for (auto _ : state) {
    aw::base::ProcessRequest req;
    const char* node = std::getenv("ARCHWARDEN_NODE");
    req.argv = {node != nullptr ? node : "node", "bench.js"};
    req.cwd = tool.string();
    req.stdin_bytes = text;
    auto run = aw::base::system_process_runner().run(req);
    if (!run.has_value() || !run->succeeded()) {
      state.SkipWithError("the peer failed to run");
      return;
    }
    auto answer = aw::model::parse_json(run->stdout_bytes);
    const auto& rounds = answer->find("rounds")->as_array();
    cold_ms = rounds[0].number_as_double();
    warm_ms = rounds[1].number_as_double();
    state.SetIterationTime(warm_ms / 1000.0);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.imports.size()));
  state.counters["cold_resolutions_per_second"] =
      static_cast<double>(w.imports.size()) / (cold_ms / 1000.0);
  state.counters["warm_resolutions_per_second"] =
      static_cast<double>(w.imports.size()) / (warm_ms / 1000.0);
}

BENCHMARK(BM_ResolveCold)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResolveWarm)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResolveWarmFileSystem)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorStatEachTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerEnhancedResolve)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
