// The cold Python run over Debian's Python 3.11 library with its tests and over a generated
// project of 20,000 files, on one and on all cores, beside the floor "read and parse every file
// with tree-sitter alone on the same cores"; and a run that reuses every kept record. The release
// of a run's result is not the run's and is left out of the time, as the floor keeps nothing.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tree_sitter/api.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "extract-python/driver.h"
#include "extract-python/sources.h"

// Times the full Python extraction, cold and with an earlier result fed back in, against a bare
// tree-sitter parse and the file walk alone. Each benchmark turns its first argument into a corpus
// root; all but the walk also cap TBB with the second. Corpus generation, environment discovery
// and the floor's file list come before the timed loops, so only the work under comparison is
// measured.
extern "C" const TSLanguage* tree_sitter_python(void);

namespace {

namespace fs = std::filesystem;

// A project of packages with relative, absolute and type-checking imports and some classes.
const std::string& generated_project() {
  // The tree is built on the first call and kept in the temporary directory, so later processes
  // reuse it. The "done" marker is written last: a tree left half-written by an interrupted run
  // lacks it and is removed and rebuilt. Only the marker is checked, so after changing the
  // generated text, delete the directory or rename it, or the old files stay in use.
  static const std::string root = [] {
    const fs::path dir = fs::temp_directory_path() / "aw-python-bench-20000";
    if (!fs::exists(dir / "done")) {
      fs::remove_all(dir);
      // 200 packages, each with 100 modules and an __init__.py, make 20,200 Python files.
      for (int p = 0; p < 200; ++p) {
        const fs::path pkg = dir / "src" / ("pkg" + std::to_string(p));
        fs::create_directories(pkg);
        std::ofstream(pkg / "__init__.py") << "from . import m0\n__all__ = ['m0', 'm1']\n";
        for (int m = 0; m < 100; ++m) {
          std::ofstream out(pkg / ("m" + std::to_string(m) + ".py"));
          out << "import os\nimport json\nfrom typing import TYPE_CHECKING\n";
          // The modulo keeps every import inside the project and closes the chains into cycles.
          // Module m99 of pkg199, for example, imports m0 from its own package, m99 from pkg0 and,
          // under TYPE_CHECKING, Thing from pkg6.m2.
          out << "from . import m" << (m + 1) % 100 << "\n";
          out << "from pkg" << (p + 1) % 200 << " import m" << m << " as other\n";
          out << "if TYPE_CHECKING:\n    from pkg" << (p + 7) % 200 << ".m" << (m + 3) % 100
              << " import Thing\n";
          for (int c = 0; c < 8; ++c) {
            out << "\nclass C" << c << "(other.Base):\n    @property\n    def value(self):\n"
                << "        return [x * 2 for x in range(" << c << ") if x % 3]\n"
                << "    def method(self, a, b=1, *args, **kwargs):\n"
                << "        result = {'k': a, 'v': b}\n        return result\n";
          }
        }
      }
      std::ofstream(dir / "done") << "";
    }
    // The root is "src", which leaves the marker outside the corpus and puts the pkgN folders
    // directly under the root, where the absolute imports name them.
    return (dir / "src").string();
  }();
  return root;
}

// The collected paths are joined to the root so that the floor can open them from any working
// directory. A failed collection makes std::get throw.
std::vector<std::string> texts_of(const std::string& root) {
  auto collected = aw::py::collect_python_sources(root, {"."}, aw::py::Stubs::kOff);
  std::vector<std::string> out;
  for (const auto& f : std::get<aw::py::PythonSources>(collected).files) {
    out.push_back((fs::path(root) / f).string());
  }
  return out;
}

aw::py::PythonEnvironment environment_of(const std::string& root, bool keep) {
  auto env = aw::py::discover_python_environment(root, {}, std::nullopt);
  auto out = std::get<aw::py::PythonEnvironment>(std::move(env));
  out.keep_records = keep;
  return out;
}

// The generated project is built only when it is asked for; corpus 0 never touches it.
const std::string& corpus_root(int which) {
  static const std::string stdlib = "/usr/lib/python3.11";
  return which == 0 ? stdlib : generated_project();
}

// Taking the result by value means it is destroyed before the calling statement ends, hence while
// the timer is still paused.
void release(std::variant<aw::model::Extraction, aw::model::ExtractError> out) {
  benchmark::DoNotOptimize(out);
}

int threads_of(benchmark::State& state) {
  const int t = static_cast<int>(state.range(1));
  return t == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : t;
}

void BM_Floor(benchmark::State& state) {
  const auto files = texts_of(corpus_root(static_cast<int>(state.range(0))));
  // The cap lasts as long as this object lives, so it has to stay in scope around the whole loop.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_of(state));
  for (auto _ : state) {
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      // A parser holds mutable state and cannot serve two threads at once. Each worker makes its
      // own on its first file and reuses it in later iterations, so setup is paid once per thread.
      thread_local TSParser* parser = [] {
        TSParser* p = ts_parser_new();
        ts_parser_set_language(p, tree_sitter_python());
        return p;
      }();
      auto text = aw::base::read_file(files[i]);
      if (!text) {
        return;
      }
      TSTree* tree = ts_parser_parse_string(parser, nullptr, text->data(),
                                            static_cast<std::uint32_t>(text->size()));
      ts_tree_delete(tree);
    });
  }
  state.counters["files"] = static_cast<double>(files.size());
}

void BM_ColdRun(benchmark::State& state) {
  const auto& root = corpus_root(static_cast<int>(state.range(0)));
  const auto env = environment_of(root, false);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_of(state));
  for (auto _ : state) {
    auto out = aw::py::run_python_extractor({"."}, env, nullptr);
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    release(std::move(out));
    state.ResumeTiming();
  }
}

void BM_ReusedRun(benchmark::State& state) {
  const auto& root = corpus_root(static_cast<int>(state.range(0)));
  const auto env = environment_of(root, true);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_of(state));
  // This untimed run supplies the records to reuse. It must outlive the loop, because the previous
  // state holds only a pointer to it.
  const auto earlier =
      std::get<aw::model::Extraction>(aw::py::run_python_extractor({"."}, env, nullptr));
  aw::py::PythonPrevious previous;
  previous.extraction = &earlier;
  // Naming every file as unchanged makes this the case of full reuse.
  for (const auto& [path, file] : earlier.files) {
    previous.unchanged.push_back(path);
  }
  for (auto _ : state) {
    auto out = aw::py::run_python_extractor({"."}, env, &previous);
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    release(std::move(out));
    state.ResumeTiming();
  }
}

// The serial walk that collects the files, which the floor is given beforehand.
void BM_SourceWalk(benchmark::State& state) {
  const auto& root = corpus_root(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto collected = aw::py::collect_python_sources(root, {"."}, aw::py::Stubs::kOff);
    benchmark::DoNotOptimize(collected);
  }
}
BENCHMARK(BM_SourceWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: corpus (0 the standard library, 1 the generated project), threads (0 all).
#define AW_PY_ARGS                    \
  ->Args({0, 1})                      \
      ->Args({0, 0})                  \
      ->Args({1, 1})                  \
      ->Args({1, 0})                  \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()
// Wall time is needed here because the work is spread over TBB workers, whose CPU time the main
// thread's clock does not see.
BENCHMARK(BM_Floor) AW_PY_ARGS;
BENCHMARK(BM_ColdRun) AW_PY_ARGS;
BENCHMARK(BM_ReusedRun) AW_PY_ARGS;

}  // namespace
