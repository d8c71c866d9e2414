// Copies of long lists made on the data-parallel pool: the records of a large graph are many
// and spread over the heap, so one thread copying them in order waits on memory most of the time.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <cstddef>
#include <utility>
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

// An ordered map (std::map's shape) of the entries `numbers` name: number i gives the key
// `key_of(i)` and the value `value_of(i)`, which may move it out of its place. The same map as
// assigning them one by one in the order of the numbers, the last of a key counting; but every
// node is made on the pool, and the calling thread only links them, in the keys' order, each
// behind the one before, so that it neither compares a key nor makes a node. Each number is
// given once; `numbers` is sorted in place.
template <class Map, class KeyOf, class ValueOf>
Map map_made_on_pool(std::vector<std::size_t>& numbers, KeyOf key_of, ValueOf value_of) {
  tbb::parallel_sort(numbers.begin(), numbers.end(), [&](std::size_t a, std::size_t b) {
    const auto& left = key_of(a);
    const auto& right = key_of(b);
    return left < right || (!(right < left) && a < b);
  });
  std::vector<typename Map::node_type> nodes(numbers.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, numbers.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        const std::size_t i = numbers[k];
                        if (k + 1 < numbers.size() && !(key_of(i) < key_of(numbers[k + 1]))) {
                          continue;  // a later number gives the same key
                        }
                        Map one;
                        one.emplace(key_of(i), value_of(i));
                        nodes[k] = one.extract(one.begin());
                      }
                    });
  Map out;
  for (typename Map::node_type& node : nodes) {
    if (!node.empty()) {
      out.insert(out.end(), std::move(node));
    }
  }
  return out;
}

}  // namespace aw::base
