// Room for a run's large lists, mapped by the system on the pool before it is filled.
#pragma once

#include <cstddef>
#include <vector>

#include "base/pool_room.h"

namespace aw::ts::internal {

// Sizes `list` to `n` elements made by their default constructor, after the pool has mapped the
// pages of fresh room. A list of one element per file runs to megabytes, and building the
// elements on one thread faulted the pages in one by one, a serial stretch between two parallel
// ones.
template <class T>
void resize_mapped(std::vector<T>& list, std::size_t n) {
  base::reserve_touched_on_pool(list, n);
  list.resize(n);
}

}  // namespace aw::ts::internal
