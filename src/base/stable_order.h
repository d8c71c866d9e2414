// A stable sort for lists of large records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

namespace aw::base {

// Puts `list` in the order std::stable_sort by `less` would give, by sorting the places and
// then moving each record once: a merge sort would move every record along each of its merges.
// The list holds fewer than 2^32 elements.
template <class T, class Less>
void stable_sort_by_places(std::span<T> list, Less less) {
  std::vector<std::uint32_t> order(list.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return less(list[a], list[b]); });
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (const std::uint32_t from : order) {
    sorted.push_back(std::move(list[from]));
  }
  std::move(sorted.begin(), sorted.end(), list.begin());
}

}  // namespace aw::base
