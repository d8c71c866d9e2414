// A quiet pass of the guard's change scan over a generated TypeScript repository, beside its
// floor in the same run: one stat(2) of every path the pass looks at. AW_BENCH_FILES changes
// the size (default 10,000 files).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "cli/guard/engine.h"
#include "cli/guard/scan.h"

namespace {

namespace guard = aw::cli::guard;

// Runs a command to its end and stops the whole program when it fails, as there is nothing to
// measure without the generated tree.
void run(const std::string& cwd, std::vector<std::string> argv) {
  aw::base::ProcessRequest request;
  request.argv = std::move(argv);
  request.cwd = cwd;
  auto result = aw::base::system_process_runner().run(request);
  if (!result || !result->succeeded()) {
    // argv was moved into the request, so the name is read from there.
    std::fprintf(stderr, "%s failed\n", request.argv[0].c_str());
    std::exit(1);
  }
}

// The engine that the scan works on, with a flat list of its paths for the stat floor. The list is
// taken once and does not follow later changes to the engine.
struct Watched {
  std::string cwd;
  std::unique_ptr<guard::GuardEngine> engine;
  std::vector<std::string> paths;  // every path a quiet pass stats
};

// Set up once for both benchmarks, in an order that matters: generate the tree, wait, let the
// engine read it, then copy the paths out of the engine.
Watched& watched() {
  static Watched w = [] {
    const char* files = std::getenv("AW_BENCH_FILES");
    std::string count = files != nullptr ? files : "10000";
    Watched out;
    // The process id gives concurrent runs separate folders.
    std::string dir = std::filesystem::temp_directory_path().native() + "/aw_guard_scan_bench_" +
                      std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    run(std::filesystem::temp_directory_path().native(),
        {"python3", std::string(AW_BENCH_SOURCE_DIR) + "/bench/gen_monorepo.py", dir, count});
    // atexit takes a plain function pointer, so the lambda cannot capture dir and needs a static.
    // The string is constructed before the handler is registered and is therefore still alive when
    // the handler runs. The error_code overload keeps a failed removal from throwing during exit.
    static std::string removed_at_exit = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    // Let every stamp settle, so the scan has nothing to re-check.
    ::sleep(1);
    out.cwd = dir;
    static std::istringstream empty;
    aw::cli::RunContext context;
    context.cwd = dir;
    context.stdin_stream = &empty;
    aw::cli::CruiseArgs options;
    options.from_hook = true;
    guard::GuardReadOutcome read =
        guard::read_guard_engine(context, options, guard::system_guard_platform());
    if (!read.engine) {
      std::fprintf(stderr, "full read failed: %s\n", read.error->message.c_str());
      std::exit(1);
    }
    out.engine = std::move(read.engine);
    out.engine->watch.change_note.reset();
    const guard::WatchState& s = out.engine->watch;
    // A path present in two of these maps is listed twice and so costs the floor two stat calls.
    for (const auto& [path, stamp] : s.others) {
      out.paths.push_back(path);
    }
    for (const auto& [path, folder] : s.input_folders) {
      out.paths.push_back(path);
    }
    for (const auto& [path, folder] : s.source_folders) {
      out.paths.push_back(path);
    }
    for (const auto& [path, file] : s.files) {
      out.paths.push_back(path);
    }
    return out;
  }();
  return w;
}

void BM_QuietScan(benchmark::State& state) {
  Watched& w = watched();
  // The first pass re-checks files whose stamps were taken too close to the read.
  (void)guard::scan_for_changes(*w.engine, w.cwd, guard::system_guard_platform());
  for (auto _ : state) {
    guard::ScanResult result =
        guard::scan_for_changes(*w.engine, w.cwd, guard::system_guard_platform());
    // Any other result means that the pass found something, and its time would no longer be that
    // of a quiet one.
    if (!std::holds_alternative<guard::NothingChanged>(result)) {
      state.SkipWithError("the pass was not quiet");
      break;
    }
  }
  state.counters["paths"] = static_cast<double>(w.paths.size());
}
BENCHMARK(BM_QuietScan)->Unit(benchmark::kMillisecond);

void BM_StatFloor(benchmark::State& state) {
  Watched& w = watched();
  for (auto _ : state) {
    // Summing the sizes gives the loop a result to keep; a path whose stat fails adds nothing.
    std::uint64_t sizes = 0;
    for (const std::string& path : w.paths) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) {
        sizes += static_cast<std::uint64_t>(st.st_size);
      }
    }
    benchmark::DoNotOptimize(sizes);
  }
  state.counters["paths"] = static_cast<double>(w.paths.size());
}
BENCHMARK(BM_StatFloor)->Unit(benchmark::kMillisecond);

}  // namespace
