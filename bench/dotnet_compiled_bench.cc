// Compiled mode over every assembly of Mono's 4.5 profile, copied under a temporary root and
// read through `directories`, against the floor of reading the same files with the assembly
// reader alone. Peak resident memory is reported beside each (run one filter per process to
// see each figure on its own).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/compiled/driver.h"
#include "extract-dotnet/discover/discovery.h"

namespace {

namespace fs = std::filesystem;

struct Copied {
  fs::path root;
  std::vector<fs::path> files;
  std::int64_t bytes = 0;
  Copied() {
    std::string tmpl = (fs::temp_directory_path() / "aw-compiled-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    fs::create_directories(root / "lib");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/mono/4.5", ec)) {
      const fs::path& p = entry.path();
      // Compiled mode reads the .dll files of a folder named by `directories`; the floor reads
      // exactly those.
      if (p.extension() == ".dll" && fs::is_regular_file(p, ec)) {
        fs::path to = root / "lib" / p.filename();
        fs::copy_file(p, to, ec);
        files.push_back(to);
        bytes += static_cast<std::int64_t>(fs::file_size(to, ec));
      }
    }
    std::sort(files.begin(), files.end());
  }
  ~Copied() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Copied& copied() {
  static Copied c;
  return c;
}

void report_memory(benchmark::State& state) {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["files"] = static_cast<double>(copied().files.size());
}

void BM_Floor_ReadAssemblies(benchmark::State& state) {
  const Copied& c = copied();
  for (auto _ : state) {
    std::size_t types = 0;
    for (const fs::path& p : c.files) {
      auto read = aw::dotnet::read_assembly(aw::dotnet::project_from_assembly(p), p, c.root, "");
      if (auto* a = std::get_if<aw::dotnet::LoadedAssembly>(&read)) {
        types += a->model.types.size();
      }
    }
    benchmark::DoNotOptimize(types);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  report_memory(state);
}

// The same reads spread over the pool, as compiled mode spreads its reads of project
// assemblies: shown beside the floor, which reads one file after another.
void BM_Floor_ReadAssembliesOnPool(benchmark::State& state) {
  const Copied& c = copied();
  for (auto _ : state) {
    std::vector<std::size_t> types(c.files.size());
    tbb::parallel_for(std::size_t{0}, c.files.size(), [&](std::size_t i) {
      const fs::path& p = c.files[i];
      auto read = aw::dotnet::read_assembly(aw::dotnet::project_from_assembly(p), p, c.root, "");
      if (auto* a = std::get_if<aw::dotnet::LoadedAssembly>(&read)) {
        types[i] = a->model.types.size();
      }
    });
    benchmark::DoNotOptimize(types);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  report_memory(state);
}

// The layer of a large run holds millions of small strings; like the driver with its own lists,
// the caller frees them on the pool rather than one after another (still inside the timed run).
template <class T>
void release_on_pool(std::vector<T>& list) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, list.size(), 1024),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        T released = std::move(list[i]);
                      }
                    });
  std::vector<T>().swap(list);
}

void release(aw::model::Extraction& x) {
  if (x.code) {
    release_on_pool(x.code->types);
    release_on_pool(x.code->members);
    release_on_pool(x.code->attributes);
    release_on_pool(x.code->calls);
  }
}

void BM_CompiledMode(benchmark::State& state) {
  const Copied& c = copied();
  aw::config::DotnetOptions options;
  options.directories = std::vector<aw::config::DirectoryFilter>{{(c.root / "lib").string(), {}}};
  std::size_t types = 0;
  for (auto _ : state) {
    auto run = aw::dotnet::run_dotnet_compiled_mode(c.root, options);
    if (auto* x = std::get_if<aw::model::Extraction>(&run)) {
      types += x->code ? x->code->types.size() : 0;
      state.counters["modules"] = static_cast<double>(x->modules.size());
      state.counters["assemblies"] = static_cast<double>(x->inspected.assemblies);
      release(*x);
    } else {
      state.SkipWithError(
          aw::model::extract_error_text(std::get<aw::model::ExtractError>(run)).c_str());
      break;
    }
  }
  benchmark::DoNotOptimize(types);
  state.SetBytesProcessed(state.iterations() * c.bytes);
  report_memory(state);
}

BENCHMARK(BM_Floor_ReadAssemblies)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Floor_ReadAssembliesOnPool)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledMode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
