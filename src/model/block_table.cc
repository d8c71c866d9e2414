// The table of blocks and the free handles of each thread and of the process.
#include "model/block_table.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/result.h"

namespace aw::model::block_table {

std::atomic<void**> chunks[std::size_t{1} << (32 - kChunkBits)] = {};

namespace {

// A thread takes this many handles at once from the process's pool (or fresh ones), and keeps
// up to twice this many given back before it hands a batch to the pool: lists are made on the
// walk's workers and often dropped on another thread, so the pool evens them out.
constexpr std::size_t kBatch = 128;

// The next handle never taken. 0 is no block, so the first is 1.
constinit std::atomic<std::uint64_t> next_fresh{1};

// Handles given back by threads that held more than they keep, for the threads that run out.
struct Pool {
  std::mutex mutex;
  std::vector<Handle> handles;
  // How many `handles` holds, read without the lock: while it is 0, as through a walk that only
  // makes lists, a thread that runs out takes fresh handles without the lock.
  std::atomic<std::size_t> count = 0;
};

Pool& pool() {
  // Made once and never freed, so that records dropped late at exit still give their handles.
  static Pool* const kPool = new Pool();
  return *kPool;
}

// Puts `n` handles into the pool. Should the pool find no room for them, they are never handed
// out again: a few slots of the table are lost, and no handle names two blocks.
void pool_put(const Handle* handles, std::size_t n) noexcept {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  try {
    p.handles.insert(p.handles.end(), handles, handles + n);
  } catch (const std::bad_alloc&) {
    return;
  }
  p.count.store(p.handles.size(), std::memory_order_relaxed);
}

// Takes up to `n` handles from the pool into `to`; how many it took.
std::size_t pool_take(Handle* to, std::size_t n) noexcept {
  Pool& p = pool();
  if (p.count.load(std::memory_order_relaxed) == 0) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(p.mutex);
  const std::size_t taken = std::min(n, p.handles.size());
  std::copy(p.handles.end() - static_cast<std::ptrdiff_t>(taken), p.handles.end(), to);
  p.handles.resize(p.handles.size() - taken);
  p.count.store(p.handles.size(), std::memory_order_relaxed);
  return taken;
}

// The first of `n` handles never taken before. Four thousand million blocks held at once would
// take far more memory than any run has, so running out is a broken invariant.
Handle fresh(std::size_t n) {
  const std::uint64_t first = next_fresh.fetch_add(n, std::memory_order_relaxed);
  AW_CHECK(first + n - 1 <= std::numeric_limits<Handle>::max());
  return static_cast<Handle>(first);
}

// The free handles of one thread. Plain data, so that it is read without a guard on every take
// and give-back, and still readable after the thread's end has emptied it (records held by
// objects of static duration are dropped after the main thread's own objects).
struct Cache {
  Handle handles[2 * kBatch];
  std::uint32_t count;
  bool armed;   // the thread's end empties it into the pool
  bool closed;  // emptied at the thread's end: handles go to and come from the pool one by one
};
constinit thread_local Cache cache = {};

// Empties the thread's cache into the pool when the thread ends, so that its handles serve the
// threads that go on.
struct CacheEnd {
  ~CacheEnd() {
    cache.closed = true;
    pool_put(cache.handles, cache.count);
    cache.count = 0;
  }
  void arm() noexcept { cache.armed = true; }
};
thread_local CacheEnd cache_end;

// The chunk of the table that holds `handle`, made by the first block it holds.
void** chunk_of(Handle handle) {
  std::atomic<void**>& chunk = chunks[handle >> kChunkBits];
  void** slots = chunk.load(std::memory_order_acquire);
  if (slots == nullptr) {
    auto made = std::make_unique<void*[]>(kChunkSize);
    if (chunk.compare_exchange_strong(slots, made.get(), std::memory_order_acq_rel)) {
      slots = made.release();  // held for the process
    }
  }
  return slots;
}

// A free handle of this thread's, filling its cache first when it has none.
Handle take_free() {
  if (cache.count != 0) {
    return cache.handles[--cache.count];
  }
  if (cache.closed) {
    Handle one = 0;
    return pool_take(&one, 1) == 1 ? one : fresh(1);
  }
  if (!cache.armed) {
    cache_end.arm();
  }
  std::size_t n = pool_take(cache.handles, kBatch);
  if (n == 0) {
    // Taken from the top, the fresh handles come out in order, and so do the slots they name.
    const Handle first = fresh(kBatch);
    for (std::size_t i = 0; i < kBatch; ++i) {
      cache.handles[i] = static_cast<Handle>(first + (kBatch - 1 - i));
    }
    n = kBatch;
  }
  cache.count = static_cast<std::uint32_t>(n - 1);
  return cache.handles[n - 1];
}

// Keeps `handle`, whose slot names nothing, for this thread's next take.
void put_free(Handle handle) noexcept {
  if (cache.closed) {
    pool_put(&handle, 1);
    return;
  }
  if (!cache.armed) {
    cache_end.arm();
  }
  if (cache.count == 2 * kBatch) {
    // The handles given back longest ago go; the latest, whose slots are warm, stay.
    pool_put(cache.handles, kBatch);
    std::copy(cache.handles + kBatch, cache.handles + 2 * kBatch, cache.handles);
    cache.count = kBatch;
  }
  cache.handles[cache.count++] = handle;
}

}  // namespace

Handle take(void* block) {
  const Handle handle = take_free();
  void** slots = nullptr;
  try {
    slots = chunk_of(handle);
  } catch (...) {
    put_free(handle);
    throw;
  }
  slots[handle & (kChunkSize - 1)] = block;
  return handle;
}

void give_back(Handle handle) noexcept {
  move_block(handle, nullptr);
  put_free(handle);
}

}  // namespace aw::model::block_table
