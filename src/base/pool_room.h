// Room for large lists whose pages the data-parallel pool maps before one thread fills them.
#pragma once

#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace aw::base {

// Has the pool map the pages of the room [begin, end) that lie wholly inside it, in pieces of
// 2 MiB aligned as the system's large pages are, so that no two threads fault in one large page
// at once. The first write to a fresh page costs a fault (dear on a virtual machine), and one
// thread filling a large room in order would otherwise take every fault alone. The system maps
// the pages where it can; elsewhere the pool writes a zero byte to each page, so the room must
// hold no value yet. A megabyte or less is left alone: it faults in quickly enough.
inline void map_pages_on_pool(void* begin, void* end) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  const auto last = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
  if (last <= first + kPiece / 2) {
    return;
  }
  // Piece k covers [base + k * kPiece, base + (k + 1) * kPiece), cut to the room.
  const std::uintptr_t base = first & ~(kPiece - 1);
  tbb::parallel_for(
      tbb::blocked_range<std::uintptr_t>(0, (last - base + kPiece - 1) / kPiece, 1),
      [&](const tbb::blocked_range<std::uintptr_t>& pieces) {
        for (std::uintptr_t k = pieces.begin(); k != pieces.end(); ++k) {
          const std::uintptr_t from = std::max(first, base + k * kPiece);
          const std::uintptr_t to = std::min(last, base + (k + 1) * kPiece);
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

// Gives `list` room for `size` elements and has the pool map the pages of the new room first
// (`map_pages_on_pool`). Large lists run to hundreds of megabytes. Makes no element: the caller
// then sizes the list or appends to it.
template <class T>
void reserve_touched_on_pool(std::vector<T>& list, std::size_t size) {
  if (size <= list.capacity()) {
    return;
  }
  list.reserve(size);
  // The room past the elements holds no element yet: its bytes are storage only.
  map_pages_on_pool(list.data() + list.size(), list.data() + size);
}

// Empties `list` (a vector, string, hash map, ...) and gives its room back at once. Assigning
// `{}` would not: for a vector or string it assigns an empty initializer list, which keeps the
// room until the list itself goes.
template <class List>
void release_room(List& list) {
  List().swap(list);
}

}  // namespace aw::base
