// The warm graph of a generated 10,000-file TypeScript repository: reading it back with an
// unchanged key (outside git and in a committed repository) beside building it afresh in the
// same run. AW_BENCH_FILES changes the size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "base/process.h"
#include "cli/cache/warm_graph.h"

namespace {

namespace cache = aw::cli::cache;

void run(const std::string& cwd, std::vector<std::string> argv) {
  aw::base::ProcessRequest request;
  request.argv = std::move(argv);
  request.cwd = cwd;
  auto result = aw::base::system_process_runner().run(request);
  if (!result || !result->succeeded()) {
    std::fprintf(stderr, "%s failed\n", request.argv[0].c_str());
    std::exit(1);
  }
}

// The generated tree, once per process: "plain" outside git, "git" committed.
const std::string& repository(bool in_git) {
  static const std::string base = [] {
    const char* files = std::getenv("AW_BENCH_FILES");
    std::string count = files != nullptr ? files : "10000";
    std::string dir = std::filesystem::temp_directory_path().native() + "/aw_warm_graph_bench_" +
                      std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    run(dir, {"python3", std::string(AW_BENCH_SOURCE_DIR) + "/bench/gen_monorepo.py",
              dir + "/plain", count});
    run(dir, {"cp", "-r", dir + "/plain", dir + "/git"});
    std::string g = dir + "/git";
    run(g, {"git", "init", "-q"});
    run(g, {"git", "add", "."});
    run(g, {"git", "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "-m", "tree"});
    static std::string removed_at_exit = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return dir;
  }();
  static const std::string plain = base + "/plain";
  static const std::string git = base + "/git";
  return in_git ? git : plain;
}

aw::cli::RunContext context_in(const std::string& cwd) {
  static std::istringstream empty;
  aw::cli::RunContext c;
  c.cwd = cwd;
  c.stdin_stream = &empty;
  return c;
}

void BM_LoadWarmGraphUnchanged(benchmark::State& state) {
  bool in_git = state.range(0) == 1;
  aw::cli::RunContext context = context_in(repository(in_git));
  aw::cli::run::EffectiveConfiguration configuration;
  auto first = cache::load_warm_graph_document(context, configuration, {});  // stores the graph
  if (!first) {
    state.SkipWithError(first.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto document = cache::load_warm_graph_document(context, configuration, {});
    benchmark::DoNotOptimize(document);
  }
  // A read-back that had to extract again would measure the wrong thing.
  if (!std::holds_alternative<cache::WarmGraphCached>(
          cache::obtain_warm_graph(context, configuration, {}))) {
    state.SkipWithError("the warm graph was not reused");
  }
  state.SetLabel(in_git ? "in git" : "outside git");
}
BENCHMARK(BM_LoadWarmGraphUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of a read-back that names the folder: root, HEAD and the worktree fingerprint.
void BM_WarmGraphKey(benchmark::State& state) {
  bool in_git = state.range(0) == 1;
  const std::string& dir = repository(in_git);
  aw::cli::run::EffectiveConfiguration configuration;
  for (auto _ : state) {
    auto key = cache::build_warm_graph_key(dir, configuration);
    benchmark::DoNotOptimize(key);
  }
  state.SetLabel(in_git ? "in git" : "outside git");
}
BENCHMARK(BM_WarmGraphKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildWarmGraphJson(benchmark::State& state) {
  aw::cli::RunContext context = context_in(repository(false));
  aw::cli::run::EffectiveConfiguration configuration;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto json = cache::build_warm_graph_json(context, configuration);
    bytes = json ? json->size() : 0;
    benchmark::DoNotOptimize(json);
  }
  state.SetLabel(std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_BuildWarmGraphJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
