// Linked into every executable that runs on mimalloc (see aw_use_allocator).
//
// The extractors touch hundreds of megabytes of fresh memory from every worker thread at once,
// so the heap's segments are asked for in 2 MiB pages; mimalloc falls back to small pages where
// the system gives no large ones. Measured against 4 KiB pages on whole cruises of a generated
// 10,000-file TypeScript tree (bench/heap_settings.sh: one binary run with each setting,
// interleaved round by round, beside the parse floor), four sessions on a shared 15-core
// machine under a load of 30 to 50, CPU seconds (user+sys) a cruise:
//
//   cores  2 MiB pages              4 KiB pages              peak RSS, 2 MiB / 4 KiB
//      15  17.0  10.1  11.7  10.4   17.0  10.4  12.2  10.2   548-586 / 507-517 MB
//       2  12.6  10.6  11.6  11.9   13.1  10.6  12.8  11.5   483-486 / 473-476 MB
//
// Summed over the sessions large pages cost 1% less CPU on all cores and 3% less on two, less
// than the sessions differ among themselves, and they hold 40-77 MB more at the peak on all
// cores; the mean wall times moved by up to 40% between rows of one setting, so they decide
// nothing. Small pages were not faster on both, so large pages stay; MIMALLOC_LARGE_OS_PAGES=0
// trades that CPU for the memory.
//
// Freed memory is handed back to the system only after it has lain unused for a second, not
// after mimalloc's usual 25 ms: a cruise frees each file's records while it builds the merged
// lists, and memory handed back in between would be faulted in and cleared again at once. A
// long-running server still returns what it no longer uses.
//
// A thread's first segment is committed whole as well, not piece by piece on demand: the pool's
// workers each build their share of the records there, and committed on demand it would lie in
// small pages, with a fault for every 4 KiB (mimalloc's own lazier commit measured no faster).
//
// MIMALLOC_LARGE_OS_PAGES, MIMALLOC_DECOMMIT_DELAY and MIMALLOC_EAGER_COMMIT_DELAY in the
// environment still decide when set.
#include <mimalloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr long kDecommitDelayMs = 1000;

// Before any static object of ours is built, so that nearly the whole heap lies in large pages.
[[gnu::constructor(101)]] void set_heap_options() {
  if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr) {
    mi_option_enable(mi_option_large_os_pages);
  }
  if (std::getenv("MIMALLOC_DECOMMIT_DELAY") == nullptr) {
    mi_option_set(mi_option_decommit_delay, kDecommitDelayMs);
  }
  if (std::getenv("MIMALLOC_EAGER_COMMIT_DELAY") == nullptr) {
    mi_option_set(mi_option_eager_commit_delay, 0);
  }
}

}  // namespace

// The C++ allocation functions, on mimalloc's heap. mimalloc's own operator new aborts without a
// word when the system refuses memory, since from inside its shared library it cannot see the
// program's new-handler; defined here, in the executable, they call the handler as the standard
// asks (the program's prints which stage ran out of memory), then throw std::bad_alloc.
namespace {

void* allocate(std::size_t size) {
  for (;;) {
    if (void* p = mi_malloc(size == 0 ? 1 : size)) {
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void* p = mi_malloc_aligned(size == 0 ? 1 : size, static_cast<std::size_t>(alignment))) {
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

template <class F>
void* without_throwing(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return without_throwing([&] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return without_throwing([&] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return without_throwing([&] { return allocate_aligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return without_throwing([&] { return allocate_aligned(size, alignment); });
}

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
