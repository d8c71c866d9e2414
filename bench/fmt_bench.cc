// `fmt` on a saved result of 100,000 modules and 1,000,000 dependencies, against its floor in
// the same run: reading the file and parsing it into a document. The result is written once,
// as `cruise -T json` writes it, to a file in the temporary folder. Peak memory is measured from
// outside: `/usr/bin/time -v build-bench/bench/fmt_bench --benchmark_filter=Fmt`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/file_io.h"
#include "cli/commands.h"
#include "cli/run/reporting.h"
#include "model/graph_document.h"
#include "model/testing/document_fixtures.h"

namespace {

constexpr std::size_t kModules = 100'000;
constexpr std::size_t kDependenciesPerModule = 10;

// The result file, written on first use and removed at exit. The name is never freed, so the
// exit handler can still read it after the statics are gone.
const std::string& result_path() {
  static const std::string* const path = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* out = new std::string(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                "/aw-fmt-bench-" + std::to_string(::getpid()) + ".json");
    aw::model::GraphDocument doc =
        aw::model::testing::synthetic_document(kModules, kDependenciesPerModule);
    aw::Result<std::string> text = aw::cli::run::document_json_text(doc);
    if (!text || !aw::base::write_file_atomic(*out, *text)) {
      std::abort();
    }
    std::atexit([] { std::remove(result_path().c_str()); });
    return out;
  }();
  return *path;
}

void BM_ReadResult(benchmark::State& state) {
  const std::string& path = result_path();
  for (auto _ : state) {
    aw::Result<std::string> text = aw::base::read_file(path);
    aw::Result<aw::model::GraphDocument> doc = aw::model::read_graph_document_from_str(*text);
    benchmark::DoNotOptimize(doc.has_value());
  }
}
BENCHMARK(BM_ReadResult)->Unit(benchmark::kMillisecond)->UseRealTime();

void fmt_as(benchmark::State& state, const char* type) {
  const std::string& path = result_path();
  std::istringstream empty;
  aw::cli::RunContext context;
  context.cwd = "/";
  context.timestamp = "2026-01-01T00:00:00.000";
  context.stdin_stream = &empty;
  aw::cli::FmtArgs args;
  args.input = path;
  args.output_type = type;
  args.output_to = "-";
  for (auto _ : state) {
    aw::cli::CommandOutput out = aw::cli::run_fmt_command(context, args);
    if (out.exit_code != 0) {
      state.SkipWithError(out.stderr_text.c_str());
      return;
    }
    benchmark::DoNotOptimize(out.stdout_text.data());
  }
}
void BM_FmtErr(benchmark::State& state) {
  fmt_as(state, "err");
}
BENCHMARK(BM_FmtErr)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_FmtJson(benchmark::State& state) {
  fmt_as(state, "json");
}
BENCHMARK(BM_FmtJson)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
