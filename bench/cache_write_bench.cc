// Storing a kept-extraction-sized cache file (256 MiB handed over in 1 MiB pieces, as the JSON
// writer's window does): digested and written on the caller's thread (0 writers), or behind it
// by a digesting thread and one or two writing threads. Real time, since the work is spread
// over threads; the file is new each iteration, as a cache writer's temporary file is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/cache/digesting_writer.h"

namespace {

constexpr std::size_t kFileBytes = std::size_t{256} << 20;
constexpr std::size_t kPiece = std::size_t{1} << 20;

const std::string& text() {
  static const std::string bytes = [] {
    std::string out(kFileBytes, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : out) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>('a' + x % 26);
    }
    return out;
  }();
  return bytes;
}

void BM_StoreCacheFile(benchmark::State& state) {
  const std::size_t writers = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = text();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("aw-cache-write-" + std::to_string(::getpid())))
          .native();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    aw::cli::cache::DigestingWriter writer(fd, writers);
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      writer.put(std::string_view(bytes).substr(at, kPiece));
    }
    aw::Status stored = writer.finish();
    benchmark::DoNotOptimize(writer.digest());
    ::close(fd);
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    if (!stored) {
      state.SkipWithError("a write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_StoreCacheFile)
    ->ArgName("writers")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
