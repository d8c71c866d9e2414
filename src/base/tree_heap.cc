#include "base/tree_heap.h"

#include <atomic>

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

TreeHeapScope::TreeHeapScope(void* heap) noexcept : previous_(tree_heap_internal::current) {
  tree_heap_internal::current = heap;
}

TreeHeapScope::~TreeHeapScope() {
  tree_heap_internal::current = previous_;
}

}  // namespace aw::base
