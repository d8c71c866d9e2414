// Room for many small lists that are made on many threads and freed in bulk later, which the
// system gets back a chunk at a time as soon as every list in a chunk has gone.
//
// The general heap keeps what a run frees for its own later use: a list freed while a larger
// one is being filled stays resident beside it. A run that converts many per-file lists into
// one large list, freeing each per-file list once it is converted, would hold both whole at the
// peak. Lists in this room are handed back to the system with their chunk, so converted lists
// make room for the large one as it grows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aw::base {

// Each thread fills a chunk of its own, list after list, and leaves it for a fresh one when it is
// full; a chunk goes back to the system when its thread has left it and its last list is freed.
// A list larger than a quarter of a chunk is mapped alone. Lists may be freed on any thread.
// Lists of different rooms never share a chunk, so that lists freed at different times each
// give their own chunks back.
class ReleaseArena {
 public:
  static constexpr std::size_t kRooms = 2;

  // Room for `bytes` aligned to at most 16 in room `room` (below kRooms); calls the new-handler
  // and then throws std::bad_alloc when the system gives none.
  static void* allocate(std::size_t bytes, std::size_t room);
  static void deallocate(void* p, std::size_t bytes) noexcept;

  // Orders lists by where they lie: lists of one chunk together, the chunks in the order they
  // were started. Freeing lists in this order gives chunks back one after the other.
  static std::uint64_t place_of(const void* p) noexcept;
};

// A standard allocator over one room of the arena.
template <class T, std::size_t Room = 0>
struct ReleaseAllocator {
  using value_type = T;
  static_assert(alignof(T) <= 16 && Room < ReleaseArena::kRooms);
  template <class U>
  struct rebind {
    using other = ReleaseAllocator<U, Room>;
  };

  ReleaseAllocator() = default;
  template <class U>
  ReleaseAllocator(const ReleaseAllocator<U, Room>&) noexcept {}  // NOLINT: allocators convert

  T* allocate(std::size_t n) {
    return static_cast<T*>(ReleaseArena::allocate(n * sizeof(T), Room));
  }
  void deallocate(T* p, std::size_t n) noexcept { ReleaseArena::deallocate(p, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const ReleaseAllocator&, const ReleaseAllocator<U, Room>&) {
    return true;
  }
};

}  // namespace aw::base
