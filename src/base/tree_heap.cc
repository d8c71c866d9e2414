#include "base/tree_heap.h"

#include <atomic>

namespace aw::base {

namespace {
// Constant-initialized, so that an allocator can set it before any other static object is built.
constinit std::atomic<const TreeHeapHooks*> hooks{nullptr};
constinit std::atomic<bool> routed{false};
thread_local void* current = nullptr;
}  // namespace

void set_tree_heap_hooks(const TreeHeapHooks* h) noexcept {
  hooks.store(h, std::memory_order_release);
}

void route_parser_allocations() noexcept {
  routed.store(true, std::memory_order_release);
}

const TreeHeapHooks* tree_heap_hooks() noexcept {
  return routed.load(std::memory_order_acquire) ? hooks.load(std::memory_order_acquire) : nullptr;
}

void* current_tree_heap() noexcept {
  return current;
}

TreeHeapScope::TreeHeapScope(void* heap) noexcept : previous_(current) {
  current = heap;
}

TreeHeapScope::~TreeHeapScope() {
  current = previous_;
}

}  // namespace aw::base
