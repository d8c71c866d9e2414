#include "base/tree_heap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace aw::base {

namespace tree_heap_internal {
constinit std::atomic<const TreeHeapHooks*> hooks{nullptr};
constinit std::atomic<bool> routed{false};
constinit thread_local void* current = nullptr;
}  // namespace tree_heap_internal

void set_tree_heap_hooks(const TreeHeapHooks* h) noexcept {
  tree_heap_internal::hooks.store(h, std::memory_order_release);
}

void route_parser_allocations() noexcept {
  tree_heap_internal::routed.store(true, std::memory_order_release);
}

void free_parser_block(void* block) noexcept {
  if (void* heap = current_tree_heap(); heap != nullptr) {
    tree_heap_hooks()->free(heap, block);
  } else {
    std::free(block);
  }
}

TreeHeapScope::TreeHeapScope(void* heap) noexcept : previous_(tree_heap_internal::current) {
  tree_heap_internal::current = heap;
}

TreeHeapScope::~TreeHeapScope() {
  tree_heap_internal::current = previous_;
}

namespace {

constexpr std::size_t kAlign = 16;
// A typical source file's tree takes a few hundred KiB.
constexpr std::size_t kFirstChunk = std::size_t{256} << 10;
// Chunks double up to this, and a larger block gets a chunk of its own size.
constexpr std::size_t kLargestGrowth = std::size_t{64} << 20;
// A dropped room keeps its newest chunk for the next parse when it is no larger than this: the
// tree of one very large file is not held for the rest of the run.
constexpr std::size_t kLargestKept = std::size_t{8} << 20;

struct alignas(kAlign) Chunk {
  Chunk* older;
  std::size_t size;  // the bytes after this header
  char* used_end;    // where taking stopped, once the room has moved on to a newer chunk

  char* begin() noexcept { return reinterpret_cast<char*>(this + 1); }
  char* end() noexcept { return begin() + size; }
  bool holds(const void* p) const noexcept {
    const auto* first = reinterpret_cast<const char*>(this + 1);
    return std::greater_equal<const void*>()(p, first) &&
           std::less<const void*>()(p, first + size);
  }
};

struct RoomCache;

struct Room {
  Chunk* chunk = nullptr;  // the newest chunk; the older ones behind it
  char* top = nullptr;     // where the next block starts in `chunk`
  char* last = nullptr;    // the block taken last, which can grow or go back in place
  RoomCache* owner = nullptr;
  Room* next_kept = nullptr;
};

void free_chunks(Chunk* c) noexcept {
  while (c != nullptr) {
    Chunk* older = c->older;
    std::free(c);
    c = older;
  }
}

// The rooms a thread has dropped, ready for its next parses; freed when the thread ends.
struct RoomCache {
  Room* kept = nullptr;
  ~RoomCache() {
    while (kept != nullptr) {
      Room* r = kept;
      kept = r->next_kept;
      free_chunks(r->chunk);
      delete r;
    }
  }
};

thread_local RoomCache room_cache;

// `size` rounded up to the alignment, or 0 when that overflows.
std::size_t block_bytes(std::size_t size) noexcept {
  const std::size_t n = size == 0 ? 1 : size;
  return n > SIZE_MAX - kAlign ? 0 : (n + kAlign - 1) & ~(kAlign - 1);
}

bool add_chunk(Room& r, std::size_t bytes) noexcept {
  std::size_t size =
      r.chunk == nullptr ? kFirstChunk : std::min(r.chunk->size * 2, kLargestGrowth);
  size = std::max(size, bytes);
  if (size > SIZE_MAX - sizeof(Chunk)) {
    return false;
  }
  void* memory = std::malloc(sizeof(Chunk) + size);
  if (memory == nullptr) {
    return false;
  }
  if (r.chunk != nullptr) {
    r.chunk->used_end = r.top;
  }
  r.chunk = new (memory) Chunk{r.chunk, size, nullptr};
  r.top = r.chunk->begin();
  r.last = nullptr;
  return true;
}

void* take(Room& r, std::size_t size) noexcept {
  const std::size_t bytes = block_bytes(size);
  if (bytes == 0) {
    return nullptr;
  }
  if (r.chunk == nullptr || static_cast<std::size_t>(r.chunk->end() - r.top) < bytes) {
    if (!add_chunk(r, bytes)) {
      return nullptr;
    }
  }
  r.last = r.top;
  r.top += bytes;
  return r.last;
}

Chunk* chunk_holding(Room& r, const void* p) noexcept {
  for (Chunk* c = r.chunk; c != nullptr; c = c->older) {
    if (c->holds(p)) {
      return c;
    }
  }
  return nullptr;
}

void* room_open() {
  RoomCache& cache = room_cache;
  Room* r = cache.kept;
  if (r != nullptr) {
    cache.kept = r->next_kept;
  } else {
    r = new (std::nothrow) Room;
    if (r == nullptr) {
      return nullptr;
    }
  }
  r->owner = &cache;
  r->next_kept = nullptr;
  return r;
}

void room_destroy(void* heap) {
  auto* r = static_cast<Room*>(heap);
  RoomCache& cache = room_cache;
  if (r->owner != &cache) {
    // Another thread's room: its chunks go back to the general heap.
    free_chunks(r->chunk);
    delete r;
    return;
  }
  Chunk* kept = r->chunk;
  if (kept != nullptr && kept->size > kLargestKept) {
    kept = nullptr;
  }
  free_chunks(kept != nullptr ? kept->older : r->chunk);
  if (kept != nullptr) {
    kept->older = nullptr;
    kept->used_end = nullptr;
  }
  r->chunk = kept;
  r->top = kept != nullptr ? kept->begin() : nullptr;
  r->last = nullptr;
  r->next_kept = cache.kept;
  cache.kept = r;
}

void* room_malloc(void* heap, std::size_t size) {
  return take(*static_cast<Room*>(heap), size);
}

void* room_calloc(void* heap, std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    return nullptr;
  }
  void* p = take(*static_cast<Room*>(heap), count * size);
  if (p != nullptr) {
    std::memset(p, 0, count * size);
  }
  return p;
}

void* room_realloc(void* heap, void* block, std::size_t size) {
  Room& r = *static_cast<Room*>(heap);
  if (block == nullptr) {
    return take(r, size);
  }
  auto* p = static_cast<char*>(block);
  std::size_t held = 0;  // the bytes the block may hold: to the end of what was taken after it
  if (p == r.last) {
    const std::size_t bytes = block_bytes(size);
    if (bytes != 0 && static_cast<std::size_t>(r.chunk->end() - p) >= bytes) {
      r.top = p + bytes;
      return p;
    }
    held = static_cast<std::size_t>(r.top - p);
  } else if (Chunk* c = chunk_holding(r, p); c != nullptr) {
    held = static_cast<std::size_t>((c == r.chunk ? r.top : c->used_end) - p);
  } else {
    return std::realloc(block, size);
  }
  void* moved = take(r, size);
  if (moved != nullptr) {
    std::memcpy(moved, p, std::min(held, size));
  }
  return moved;
}

void room_free(void* heap, void* block) {
  Room& r = *static_cast<Room*>(heap);
  if (block == nullptr) {
    return;
  }
  if (block == r.last) {
    r.top = r.last;
    r.last = nullptr;
  } else if (chunk_holding(r, block) == nullptr) {
    std::free(block);
  }
}

constexpr TreeHeapHooks kRooms{room_open,   room_destroy, room_malloc,
                               room_calloc, room_realloc, room_free};

}  // namespace

const TreeHeapHooks* tree_room_hooks() noexcept {
  return &kRooms;
}

}  // namespace aw::base
