#include "base/release_arena.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

namespace aw::base {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
constexpr std::size_t kPage = 4096;
// Every list is preceded by the chunk it lies in, and lists start 16-aligned.
constexpr std::size_t kPrefix = 16;

constexpr std::size_t round_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

struct Chunk {
  // The bytes of the lists not yet freed, and one more while its thread still fills it.
  std::atomic<std::size_t> live;
  std::size_t size;  // mapped
  std::size_t used;  // handed out; read and written by the filling thread only
  std::uint64_t sequence;
};
constexpr std::size_t kFirst = round_up(sizeof(Chunk), 64);

std::atomic<std::uint64_t> next_sequence{0};

Chunk* start_chunk(std::size_t size, std::size_t live) {
  void* p = nullptr;
  for (;;) {
    p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      break;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
  auto* chunk = static_cast<Chunk*>(p);
  chunk->live.store(live, std::memory_order_relaxed);
  chunk->size = size;
  chunk->used = kFirst;
  chunk->sequence = next_sequence.fetch_add(1, std::memory_order_relaxed);
  return chunk;
}

void drop(Chunk* chunk, std::size_t bytes) noexcept {
  // The last release sees every list's writes before the chunk goes.
  if (chunk->live.fetch_sub(bytes, std::memory_order_acq_rel) == bytes) {
    ::munmap(chunk, chunk->size);
  }
}

void* hand_out(Chunk* chunk, std::size_t need) {
  char* at = reinterpret_cast<char*>(chunk) + chunk->used;
  chunk->used += need;
  *reinterpret_cast<Chunk**>(at) = chunk;
  return at + kPrefix;
}

// The chunk this thread fills in each room, left when the thread ends.
struct Filling {
  Chunk* chunks[ReleaseArena::kRooms] = {};
  ~Filling() {
    for (Chunk* chunk : chunks) {
      if (chunk != nullptr) {
        drop(chunk, 1);
      }
    }
  }
};
thread_local Filling filling;

}  // namespace

void* ReleaseArena::allocate(std::size_t bytes, std::size_t room) {
  const std::size_t need = kPrefix + round_up(bytes == 0 ? 1 : bytes, 16);
  if (need > kChunkBytes / 4) {
    Chunk* alone = start_chunk(round_up(kFirst + need, kPage), need);
    return hand_out(alone, need);
  }
  Chunk*& filled = filling.chunks[room];
  Chunk* chunk = filled;
  if (chunk == nullptr || chunk->used + need > chunk->size) {
    Chunk* fresh = start_chunk(kChunkBytes, 1);
    filled = fresh;
    if (chunk != nullptr) {
      drop(chunk, 1);
    }
    chunk = fresh;
  }
  chunk->live.fetch_add(need, std::memory_order_relaxed);
  return hand_out(chunk, need);
}

void ReleaseArena::deallocate(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) {
    return;
  }
  Chunk* chunk = *reinterpret_cast<Chunk**>(static_cast<char*>(p) - kPrefix);
  drop(chunk, kPrefix + round_up(bytes == 0 ? 1 : bytes, 16));
}

std::uint64_t ReleaseArena::place_of(const void* p) noexcept {
  if (p == nullptr) {
    return 0;
  }
  const auto* at = static_cast<const char*>(p) - kPrefix;
  const Chunk* chunk = *reinterpret_cast<Chunk* const*>(at);
  const auto offset = static_cast<std::uint64_t>(at - reinterpret_cast<const char*>(chunk));
  return (chunk->sequence + 1) << 32 | offset;
}

}  // namespace aw::base
