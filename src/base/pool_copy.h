// Copies of long lists made on the data-parallel pool: the records of a large graph are many
// and spread over the heap, so one thread copying them in order waits on memory most of the time.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <vector>

namespace aw::base {

// A copy of `from`, each element copied on its own by the pool.
template <class T>
std::vector<T> copied_on_pool(const std::vector<T>& from) {
  std::vector<T> to(from.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, from.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        to[i] = from[i];
                      }
                    });
  return to;
}

}  // namespace aw::base
