#include "base/memory_return.h"

#include <atomic>

// Defined by the C library's headers, included above.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace aw::base {

namespace {
// Constant-initialized, so that an allocator can set it before any other static object is built.
constinit std::atomic<FreedMemoryHook> hook{nullptr};
}  // namespace

void set_freed_memory_hook(FreedMemoryHook h) noexcept {
  hook.store(h, std::memory_order_release);
}

void return_freed_memory(FreedMemory how) noexcept {
  if (FreedMemoryHook h = hook.load(std::memory_order_acquire); h != nullptr) {
    h(how);
  }
}

void give_back_free_memory() noexcept {
  if (hook.load(std::memory_order_acquire) != nullptr) {
    return;
  }
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace aw::base
