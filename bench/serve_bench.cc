// `can_import` through the tool server beside the same command line dispatched straight against
// a loaded server state, on a generated graph of 50,000 modules (AW_BENCH_MODULES changes the
// size). One iteration is 100 calls; the graph is parsed once for the whole run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/dispatch.h"
#include "cli/run/server_state.h"
#include "cli/serve/mcp.h"

namespace {

constexpr int kCalls = 100;

// A saved result of `modules` modules in packages of 200, each importing the two files before
// it, with one rule that forbids ui packages from reaching db packages.
const std::string& repository() {
  static const std::string dir = [] {
    const char* given = std::getenv("AW_BENCH_MODULES");
    const long modules = given != nullptr ? std::atol(given) : 50000;
    std::string root = std::filesystem::temp_directory_path().native() + "/aw_serve_bench_" +
                       std::to_string(::getpid());
    std::filesystem::create_directories(root + "/.graph");
    std::ofstream graph(root + "/.graph/cruise.json");
    auto name = [](long i) {
      return "src/" + std::string(i % 400 < 200 ? "ui" : "db") + std::to_string(i / 200) + "/f" +
             std::to_string(i) + ".ts";
    };
    graph << R"({"modules":[)";
    for (long i = 0; i < modules; ++i) {
      graph << (i == 0 ? "" : ",") << R"({"source":")" << name(i) << R"(","dependencies":[)";
      for (long back = 1; back <= 2 && i - back >= 0; ++back) {
        graph << (back == 1 ? "" : ",") << R"({"module":"./x","resolved":")" << name(i - back)
              << R"(","coreModule":false,"dependencyTypes":["local","import"],"followable":true,)"
                 R"("dynamic":false,"exoticallyRequired":false,"matchesDoNotFollow":false,)"
                 R"("couldNotResolve":false,"circular":false,"moduleSystem":"es6","valid":true,)"
                 R"("line":1,"column":1,"dependencyKind":"import"})";
      }
      graph << R"(],"valid":true,"dependents":[],"orphan":false,"language":"typescript"})";
    }
    graph << R"(],"summary":{"violations":[],"error":0,"warn":0,"info":0,"ignore":0,)"
             R"("totalCruised":)"
          << modules << R"(,"totalDependenciesCruised":0,"optionsUsed":{"args":"src"}}})";
    std::ofstream(root + "/archwarden.json")
        << R"({"forbidden":[{"name":"no-ui-to-db","severity":"error","from":{"path":"^src/ui"},)"
           R"("to":{"path":"^src/db"}}]})";
    static std::string removed_at_exit = root;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return root;
  }();
  return dir;
}

aw::cli::ServerState loaded_state() {
  aw::cli::ServerState state;
  state.cwd = repository();
  state.timestamp = "2026-01-01T00:00:00Z";
  if (!aw::cli::refresh_server_graph(state) || !state.graph) {
    std::fprintf(stderr, "the generated graph does not load\n");
    std::exit(1);
  }
  return state;
}

const std::vector<std::string> kLine{"can-import", "--json", "--", "src/ui0/f10.ts",
                                     "src/db1/f210.ts"};

// The floor: the dispatcher with the server's state, as the bridge calls it.
void BM_DispatchCanImportOnLoadedState(benchmark::State& bench) {
  aw::cli::ServerState state = loaded_state();
  std::istringstream empty;
  aw::cli::RunContext context = aw::cli::server_run_context(state, empty);
  context.server = &state;
  for (auto _ : bench) {
    for (int i = 0; i < kCalls; ++i) {
      aw::cli::CommandOutput output = aw::cli::dispatch_command(context, kLine);
      if (output.exit_code != 1) {
        bench.SkipWithError(output.stderr_text.c_str());
        return;
      }
      benchmark::DoNotOptimize(output);
    }
  }
}
BENCHMARK(BM_DispatchCanImportOnLoadedState)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tool server: 100 framed tools/call requests read, answered and written.
void BM_McpCanImportCalls(benchmark::State& bench) {
  aw::cli::ServerState state = loaded_state();
  std::string requests;
  for (int i = 0; i < kCalls; ++i) {
    requests += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                R"(,"method":"tools/call","params":{"name":"can_import","arguments":)"
                R"({"from":"src/ui0/f10.ts","to":"src/db1/f210.ts"}}})"
                "\n";
  }
  for (auto _ : bench) {
    std::istringstream in(requests);
    std::ostringstream out;
    if (!aw::cli::run_mcp_server(state, in, out)) {
      bench.SkipWithError("the server failed");
      return;
    }
    benchmark::DoNotOptimize(out);
  }
  // One parse of the saved result for every call made.
  bench.counters["graph_loads"] = static_cast<double>(state.generation);
}
BENCHMARK(BM_McpCanImportCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
