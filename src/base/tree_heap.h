// Heaps of their own for the allocations of one parse, freed whole.
//
// A parse tree is made of many small blocks; freeing them one by one walks the whole tree again.
// When the executable's allocator allows it, a parse makes its tree in a heap of its own, which
// is then freed at once when the tree is dropped. Which allocations go there is this thread's
// choice: the parser library's allocation hooks ask `current_tree_heap`. Without such an
// allocator (the sanitizer builds, the general heap) no heap is ever open and trees are freed as
// before.
//
// The heaps that `tree_room_hooks` makes are rooms: a parse takes its blocks one after the other
// from chunks of memory, blocks it frees wait in lists by size for its next requests, and a
// dropped room keeps its chunk for the thread's next parse. The next parse then writes into
// memory the last one has just warmed rather than into fresh pages whose free lists a heap first
// lays out.
#pragma once

#include <atomic>
#include <cstddef>

namespace aw::base {

struct TreeHeapHooks {
  void* (*open)();              // a new heap, or null when the system gives no memory
  void (*destroy)(void* heap);  // frees every block of the heap at once; on any thread
  void* (*malloc)(void* heap, std::size_t size);
  void* (*calloc)(void* heap, std::size_t count, std::size_t size);
  void* (*realloc)(void* heap, void* block, std::size_t size);
  // A block of the heap goes back in place when it is the last one taken; a block of the
  // general heap goes back there.
  void (*free)(void* heap, void* block);
};

namespace tree_heap_internal {
// Read inline: the parser's allocation hooks ask for them on every block of every parse.
// Constant-initialized, so that an allocator can set them before any other static object is
// built, and read without the guard of a dynamically initialized thread-local.
extern constinit std::atomic<const TreeHeapHooks*> hooks;
extern constinit std::atomic<bool> routed;
extern constinit thread_local void* current;
}  // namespace tree_heap_internal

// Set once by the executable's allocator, before any run starts.
void set_tree_heap_hooks(const TreeHeapHooks* hooks) noexcept;
// Said once by the program whose parser allocation hooks ask `current_tree_heap`.
void route_parser_allocations() noexcept;
// The hooks, when the allocator set them and the parser's allocations are routed; else null.
inline const TreeHeapHooks* tree_heap_hooks() noexcept {
  return tree_heap_internal::routed.load(std::memory_order_acquire)
             ? tree_heap_internal::hooks.load(std::memory_order_acquire)
             : nullptr;
}

// The heap this thread's parser allocations go to, or null for the general heap.
inline void* current_tree_heap() noexcept {
  return tree_heap_internal::current;
}

// Heaps that are rooms reused by the thread that opened them (see above); their chunks come
// from the general heap. Blocks are aligned to 16 bytes.
const TreeHeapHooks* tree_room_hooks() noexcept;

// The parser library's free: into this thread's current heap when one is open, else the general
// heap's.
void free_parser_block(void* block) noexcept;

// While it lives, this thread's parser allocations go to `heap` (null: the general heap).
class TreeHeapScope {
 public:
  explicit TreeHeapScope(void* heap) noexcept;
  ~TreeHeapScope();
  TreeHeapScope(const TreeHeapScope&) = delete;
  TreeHeapScope& operator=(const TreeHeapScope&) = delete;

 private:
  void* previous_;
};

}  // namespace aw::base
