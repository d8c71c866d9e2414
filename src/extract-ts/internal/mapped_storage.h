// Room for a run's large lists, mapped by the system on the pool before it is filled.
#pragma once

#include <sys/mman.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace aw::ts::internal {

// Sizes `list` to `n` elements made by their default constructor, after the system has mapped
// the pages of fresh room on the pool. A list of one element per file runs to megabytes, and on
// a virtual machine each first touch of a page is dear: building the elements on one thread
// faulted the pages in one by one, a serial stretch between two parallel ones. Where the system
// cannot map ahead, the pages fault in as before.
template <class T>
void resize_mapped(std::vector<T>& list, std::size_t n) {
  if (list.capacity() < n) {
    list.reserve(n);
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::uintptr_t kPiece = std::uintptr_t{1} << 18;
    const auto begin = (reinterpret_cast<std::uintptr_t>(list.data()) + kPage - 1) & ~(kPage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(list.data() + n) & ~(kPage - 1);
    if (end > begin + kPiece) {
      tbb::parallel_for(std::uintptr_t{0}, (end - begin + kPiece - 1) / kPiece,
                        [&](std::uintptr_t k) {
                          const std::uintptr_t from = begin + k * kPiece;
                          const std::uintptr_t to = std::min(end, from + kPiece);
                          ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
                        });
    }
#endif
  }
  list.resize(n);
}

}  // namespace aw::ts::internal
