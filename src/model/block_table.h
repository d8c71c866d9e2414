// The process's table of blocks on the heap named by four-byte handles, for the lists and boxes
// that records hold by handle rather than by pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace aw::model::block_table {

// A block's number in the table; 0 names no block. A record holds the handle (four bytes) and
// reads its block through the table, which lives in chunks that never move once made, so a
// handle is read without a lock.
using Handle = std::uint32_t;
inline constexpr unsigned kChunkBits = 14;
inline constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
extern std::atomic<void**> chunks[std::size_t{1} << (32 - kChunkBits)];

// The block that `handle` (not 0) names now.
inline void* block_at(Handle handle) noexcept {
  return chunks[handle >> kChunkBits].load(std::memory_order_acquire)[handle & (kChunkSize - 1)];
}

// Names `block` by `handle` from now on, as when a list's room moves: the handle is unchanged.
// Only the holder of the handle writes its slot, as only it would write a pointer it held.
inline void move_block(Handle handle, void* block) noexcept {
  chunks[handle >> kChunkBits].load(std::memory_order_acquire)[handle & (kChunkSize - 1)] = block;
}

// A handle not in use, naming `block` from now on. Cheap on many threads at once: each thread
// keeps a few free handles of its own. May throw std::bad_alloc (a fresh chunk of the table).
Handle take(void* block);

// `handle` (not 0) names nothing any more; a later `take` on any thread may hand it out again.
void give_back(Handle handle) noexcept;

}  // namespace aw::model::block_table
