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
// Each block is preceded by a word that holds how many bytes it offers; its start is aligned.
constexpr std::size_t kHeader = sizeof(std::size_t);
// A typical source file's tree takes a few hundred KiB.
constexpr std::size_t kFirstChunk = std::size_t{256} << 10;
// Chunks double up to this, and a larger block gets a chunk of its own size.
constexpr std::size_t kLargestGrowth = std::size_t{64} << 20;
// A dropped room keeps its newest chunk for the next parse when it is no larger than this: the
// tree of one very large file is not held for the rest of the run.
constexpr std::size_t kLargestKept = std::size_t{8} << 20;
// Freed blocks are kept for reuse in one list per size up to this many bytes (a block and its
// header), and in one list of larger blocks beyond. A parse that recovers from many errors frees
// much of what it takes, and a room that only grew would hold all of it.
constexpr std::size_t kLargestListed = 4096;
constexpr std::size_t kLists = kLargestListed / kAlign + 1;
// How many of the larger freed blocks a request looks at before it takes new room.
constexpr int kLargeLooks = 8;

struct alignas(kAlign) Chunk {
  Chunk* older;
  std::size_t size;  // the bytes after this header

  char* begin() noexcept { return reinterpret_cast<char*>(this + 1); }
  char* end() noexcept { return begin() + size; }
  bool holds(const void* p) const noexcept {
    const auto* first = reinterpret_cast<const char*>(this + 1);
    return std::greater_equal<const void*>()(p, first) &&
           std::less<const void*>()(p, first + size);
  }
};

struct FreeBlock {
  FreeBlock* next;
};

struct RoomCache;

struct Room {
  Chunk* chunk = nullptr;  // the newest chunk; the older ones behind it
  char* top = nullptr;     // where the next block's header goes in `chunk`
  char* last = nullptr;    // the block taken last, which can grow or go back in place
  RoomCache* owner = nullptr;
  Room* next_kept = nullptr;
  FreeBlock* freed[kLists] = {};  // by the bytes of block and header over kAlign; 0: larger
};

std::size_t& offered(void* block) noexcept {
  return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeader);
}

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

// The bytes a block of `size` takes with its header, a multiple of the alignment; 0 when that
// overflows.
std::size_t block_bytes(std::size_t size) noexcept {
  return size > SIZE_MAX - kHeader - kAlign ? 0 : (size + kHeader + kAlign - 1) & ~(kAlign - 1);
}

// Headers lie kHeader past an aligned address, so that the blocks after them are aligned.
char* first_header(Chunk* c) noexcept {
  return c->begin() + (kAlign - kHeader);
}

bool add_chunk(Room& r, std::size_t bytes) noexcept {
  std::size_t size =
      r.chunk == nullptr ? kFirstChunk : std::min(r.chunk->size * 2, kLargestGrowth);
  size = std::max(size, bytes + kAlign);
  if (size > SIZE_MAX - sizeof(Chunk)) {
    return false;
  }
  void* memory = std::malloc(sizeof(Chunk) + size);
  if (memory == nullptr) {
    return false;
  }
  r.chunk = new (memory) Chunk{r.chunk, size};
  r.top = first_header(r.chunk);
  r.last = nullptr;
  return true;
}

void* take(Room& r, std::size_t size) noexcept {
  const std::size_t bytes = block_bytes(size);
  if (bytes == 0) {
    return nullptr;
  }
  if (bytes <= kLargestListed) {
    if (FreeBlock* f = r.freed[bytes / kAlign]; f != nullptr) {
      r.freed[bytes / kAlign] = f->next;
      return f;
    }
  } else {
    FreeBlock** link = &r.freed[0];
    for (int looks = 0; *link != nullptr && looks < kLargeLooks; ++looks) {
      FreeBlock* f = *link;
      const std::size_t has = offered(f);
      if (has >= size && has / 2 <= size) {
        *link = f->next;
        return f;
      }
      link = &f->next;
    }
  }
  if (r.chunk == nullptr || static_cast<std::size_t>(r.chunk->end() - r.top) < bytes) {
    if (!add_chunk(r, bytes)) {
      return nullptr;
    }
  }
  char* block = r.top + kHeader;
  r.top += bytes;
  r.last = block;
  offered(block) = bytes - kHeader;
  return block;
}

bool room_holds(Room& r, const void* p) noexcept {
  for (Chunk* c = r.chunk; c != nullptr; c = c->older) {
    if (c->holds(p)) {
      return true;
    }
  }
  return false;
}

// Gives back a block of the room: in place when it was taken last, else to its list.
void give_back(Room& r, void* block) noexcept {
  if (block == r.last) {
    r.top = r.last - kHeader;
    r.last = nullptr;
    return;
  }
  const std::size_t bytes = offered(block) + kHeader;
  FreeBlock*& list = r.freed[bytes <= kLargestListed ? bytes / kAlign : 0];
  auto* f = static_cast<FreeBlock*>(block);
  f->next = list;
  list = f;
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
  }
  r->chunk = kept;
  r->top = kept != nullptr ? first_header(kept) : nullptr;
  r->last = nullptr;
  std::fill(std::begin(r->freed), std::end(r->freed), nullptr);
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
  if (!room_holds(r, block)) {
    return std::realloc(block, size);
  }
  const std::size_t has = offered(block);
  if (has >= size) {
    return block;
  }
  if (block == r.last) {
    const std::size_t bytes = block_bytes(size);
    char* header = r.last - kHeader;
    if (bytes != 0 && static_cast<std::size_t>(r.chunk->end() - header) >= bytes) {
      r.top = header + bytes;
      offered(block) = bytes - kHeader;
      return block;
    }
  }
  void* moved = take(r, size);
  if (moved != nullptr) {
    std::memcpy(moved, block, has);
    give_back(r, block);
  }
  return moved;
}

void room_free(void* heap, void* block) {
  Room& r = *static_cast<Room*>(heap);
  if (block == nullptr) {
    return;
  }
  if (room_holds(r, block)) {
    give_back(r, block);
  } else {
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
