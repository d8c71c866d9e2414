// Timing shared by the benchmarks that report CPU seconds beside the wall time.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <memory>

namespace aw::bench {

// The process's user and system CPU seconds so far: a figure that the load of other processes
// on a shared machine disturbs less than the wall time.
inline double process_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Runs the body once per iteration on all cores, or on one thread when `one_thread`, and
// reports the CPU seconds each iteration spent on all threads and `items` items per iteration.
template <class Body>
void timed(benchmark::State& state, bool one_thread, std::int64_t items, Body body) {
  std::unique_ptr<tbb::global_control> one;
  if (one_thread) {
    one = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  }
  double cpu = 0;
  for (auto _ : state) {
    double before = process_cpu_seconds();
    body();
    cpu += process_cpu_seconds() - before;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace aw::bench
