// The assembly reader over every Mono framework assembly on one thread: the type model and the
// outline, against the floor of mapping each file and reading every byte. Each file is mapped
// afresh in every iteration, as a cruise reads it once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/outline.h"

namespace {

namespace fs = std::filesystem;

const std::vector<fs::path>& assemblies() {
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/lib/mono", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      if ((p.extension() == ".dll" || p.extension() == ".exe") && it->is_regular_file(ec)) {
        out.push_back(p);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return files;
}

// Maps every file in turn and hands its bytes to `f`; returns the bytes seen.
template <class F>
std::int64_t each_mapped(F f) {
  std::int64_t total = 0;
  for (const fs::path& p : assemblies()) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      auto size = static_cast<std::size_t>(st.st_size);
      void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) {
        f(aw::dotnet::Bytes(static_cast<const std::uint8_t*>(m), size));
        ::munmap(m, size);
        total += st.st_size;
      }
    }
    ::close(fd);
  }
  return total;
}

void BM_Floor_MapAndReadEveryByte(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes += each_mapped([](aw::dotnet::Bytes b) {
      std::uint64_t sum = 0;
      for (std::uint8_t v : b) {
        sum += v;
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  state.SetBytesProcessed(bytes);
}

void BM_LoadTypeModel(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes += each_mapped([](aw::dotnet::Bytes b) {
      auto model = aw::dotnet::load_type_model(b);
      benchmark::DoNotOptimize(model.has_value());
    });
  }
  state.SetBytesProcessed(bytes);
}

void BM_ReadAssemblyOutline(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes += each_mapped([](aw::dotnet::Bytes b) {
      auto outline = aw::dotnet::read_assembly_outline(b);
      benchmark::DoNotOptimize(outline.has_value());
    });
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_Floor_MapAndReadEveryByte)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadTypeModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadAssemblyOutline)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
