// Linked into every executable that runs on mimalloc (see aw_use_allocator).
//
// The heap's segments lie in the system's small (4 KiB) pages. Large (2 MiB) pages were asked
// for once, to cut the faults of the fresh memory the extractors touch from every worker thread;
// measured again on whole cruises of a generated 10,000-file TypeScript tree, the same binary
// with each setting, interleaved round by round on a shared 15-core machine (wall seconds, CPU
// seconds user+sys, peak resident memory):
//
//   cores  output  2 MiB pages               4 KiB pages
//      15  json    2.12  14.24  356 MiB      2.00  13.91  299 MiB
//      15  err     1.16   9.50  107 MiB      1.12   9.51   78 MiB
//       2  json    5.75  11.34  312 MiB      5.86  11.58  257 MiB
//       2  err     3.51   6.95   66 MiB      3.42   6.75   62 MiB
//
// The times differ by less than the rounds do among themselves, on both machines' shapes; the
// memory does not: a large page is resident as soon as one byte of it is written, so lists filled
// in pieces across their length, and chunks of freed memory not handed back whole, hold up to a
// large page each. At 100,000 files (`-T json`) large pages held 2,817 MiB, small ones 2,278
// MiB. So the heap keeps mimalloc's own default; MIMALLOC_LARGE_OS_PAGES=1 asks for large pages.
//
// Freed memory is handed back to the system only after it has lain unused for a second, not
// after mimalloc's usual 25 ms: a cruise frees each file's records while it builds the merged
// lists, and memory handed back in between would be faulted in and cleared again at once. A
// long-running server still returns what it no longer uses.
//
// That delay holds while a run walks its sources and while it writes its reports, which free
// and take their buffers again. Between the two, the merge and the evaluation mostly free what
// they will not want again while the lists that replace it grow (`base::return_freed_memory`),
// and memory is handed back as soon as it is free (within 2 ms): at 10,000 files (`-T json`,
// 15 cores, five interleaved rounds) that took the peak from 220 MB to 176 MB for 0.2 CPU
// seconds more (of 14), where handing memory back at once from the walk's end to the run's end
// cost 0.7 and for the whole run 1.3-1.6. Pinned to one core (10,000 files, `-T json`) it costs
// 7,300 of 46,000 page faults, about 0.1 of 12 seconds, and takes the peak from 131,700 KiB to
// 123,000; at 100,000 files on all cores from 1,193,000 KiB to 1,107,000. The delay there is
// 2 ms rather than none: the merge frees scratch lists and takes lists of the same size again a
// few milliseconds later, which such a delay lets it reuse. Measured on one core (10,000 files,
// two interleaved rounds) and at 100,000 files on all cores (two rounds):
//
//   delay   faults, one core   peak, one core   peak, 100,000 files
//   none         45,900          121,900 KiB        1,106,000 KiB
//   2 ms         42,500          125,800 KiB        1,115,000 KiB
//   5 ms         42,600          125,300 KiB        1,123,000 KiB
//   10 ms        40,200          128,700 KiB        1,134,000 KiB
//
// The delay of a second during the walk saves 3,400 faults on one core against mimalloc's 25 ms.
//
// A thread's first segment is committed whole, not piece by piece on demand: the pool's workers
// each build their share of the records there (mimalloc's own lazier commit measured no faster,
// nor with fewer faults on one core).
//
// Parse trees are made in the rooms of base/tree_heap.h, which each thread reuses, rather than in
// a mimalloc heap made for each parse, whose every page's free list is laid out afresh.
//
// MIMALLOC_DECOMMIT_DELAY and MIMALLOC_EAGER_COMMIT_DELAY in the environment still decide when
// set.
#include <mimalloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/memory_return.h"
#include "base/tree_heap.h"

namespace {

constexpr long kDecommitDelayMs = 1000;
constexpr long kAtOnceDelayMs = 2;
bool delay_from_environment = false;

void set_freed_memory(aw::base::FreedMemory how) {
  if (!delay_from_environment) {
    mi_option_set(mi_option_decommit_delay,
                  how == aw::base::FreedMemory::kAtOnce ? kAtOnceDelayMs : kDecommitDelayMs);
  }
}

// Before any static object of ours is built, so that the whole heap is made with these settings.
[[gnu::constructor(101)]] void set_heap_options() {
  delay_from_environment = std::getenv("MIMALLOC_DECOMMIT_DELAY") != nullptr;
  if (!delay_from_environment) {
    mi_option_set(mi_option_decommit_delay, kDecommitDelayMs);
  }
  if (std::getenv("MIMALLOC_EAGER_COMMIT_DELAY") == nullptr) {
    mi_option_set(mi_option_eager_commit_delay, 0);
  }
  aw::base::set_freed_memory_hook(&set_freed_memory);
  aw::base::set_tree_heap_hooks(aw::base::tree_room_hooks());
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
