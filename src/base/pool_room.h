// Room for large lists whose pages the data-parallel pool maps before one thread fills them.
#pragma once

#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace aw::base {

// Gives `list` room for `size` elements and has the pool map the pages of the new room first.
// Large lists run to hundreds of megabytes; the first write to a fresh page costs a fault (dear
// on a virtual machine), and one thread filling such a list in order would otherwise take every
// fault alone. The system maps the pages where it can; elsewhere the pool writes a byte to each
// page of the room past the list's elements. Makes no element: the caller then sizes the list or
// appends to it.
template <class T>
void reserve_touched_on_pool(std::vector<T>& list, std::size_t size) {
  if (size <= list.capacity()) {
    return;
  }
  list.reserve(size);
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kPiece = std::uintptr_t{1} << 20;
  // The room past the elements holds no element yet: its bytes are storage only.
  auto* room = reinterpret_cast<unsigned char*>(list.data() + list.size());
  const auto first = (reinterpret_cast<std::uintptr_t>(room) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(list.data() + size) & ~(kPage - 1);
  if (end <= first + kPiece) {
    return;  // a megabyte or less faults in quickly enough
  }
  tbb::parallel_for(
      tbb::blocked_range<std::uintptr_t>(0, (end - first + kPiece - 1) / kPiece, 1),
      [&](const tbb::blocked_range<std::uintptr_t>& pieces) {
        for (std::uintptr_t k = pieces.begin(); k != pieces.end(); ++k) {
          const std::uintptr_t from = first + k * kPiece;
          const std::uintptr_t to = std::min(end, from + kPiece);
#ifdef MADV_POPULATE_WRITE
          if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0) {
            continue;
          }
#endif
          for (std::uintptr_t page = from; page < to; page += kPage) {
            *reinterpret_cast<unsigned char*>(page) = 0;
          }
        }
      });
}

}  // namespace aw::base
