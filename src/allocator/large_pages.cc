// Linked into every executable that runs on mimalloc (see aw_use_allocator).
//
// The extractors touch hundreds of megabytes of fresh memory from every worker thread at once.
// In 4 KiB pages the faults and TLB misses of that memory cost about as much as the work itself
// (on a virtual machine, each first touch of a page is a trip to the host), so the heap's
// segments are asked for in 2 MiB pages. mimalloc falls back to small pages where the system
// gives no large ones. MIMALLOC_LARGE_OS_PAGES in the environment still decides when it is set.
#include <cstdlib>

#include <mimalloc.h>

namespace {

// Before any static object of ours is built, so that nearly the whole heap lies in large pages.
[[gnu::constructor(101)]] void use_large_os_pages() {
  if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr) {
    mi_option_enable(mi_option_large_os_pages);
  }
}

}  // namespace
