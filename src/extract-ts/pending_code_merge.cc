// The code layer merge that runs beside the rest of the run.
#include "extract-ts/pending_code_merge.h"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <optional>
#include <utility>

#include "base/background_release.h"
#include "base/memory_return.h"
#include "base/result.h"

namespace aw::ts {

struct PendingCodeMerge::State {
  // As many slots as the run's own arena: its workers may all come here when they are idle, and
  // one slot is kept for the owner that waits (asking for more workers than the pool has would
  // make the library warn on standard error).
  tbb::task_arena arena;
  tbb::task_group group;
  std::atomic<bool> dropped{false};
  Job job;
  std::optional<model::CodeLayer> layer;

  void join() {
    arena.execute([this] { group.wait(); });
  }
};

PendingCodeMerge::PendingCodeMerge() = default;

PendingCodeMerge::~PendingCodeMerge() { drop(); }

PendingCodeMerge::PendingCodeMerge(PendingCodeMerge&& other) noexcept = default;

PendingCodeMerge& PendingCodeMerge::operator=(PendingCodeMerge&& other) noexcept {
  if (this != &other) {
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

PendingCodeMerge PendingCodeMerge::start(Job job) {
  PendingCodeMerge out;
  out.state_ = std::make_unique<State>();
  State* s = out.state_.get();
  s->job = std::move(job);
  // The state stays where it is until the owner has joined the task: only its pointer moves.
  s->arena.enqueue(s->group.defer([s] {
    if (!s->dropped.load(std::memory_order_acquire)) {
      s->layer = s->job();
    }
    // What the job holds (the records it read) is many small blocks: they go on the release
    // thread rather than on this worker.
    base::release_in_background(std::move(s->job));
    s->job = nullptr;
  }));
  return out;
}

model::CodeLayer PendingCodeMerge::wait() {
  AW_CHECK(state_ != nullptr);
  std::unique_ptr<State> s = std::move(state_);
  s->join();
  AW_CHECK(s->layer.has_value());
  model::CodeLayer out = std::move(*s->layer);
  // The layer is written next, into new blocks of memory: the pages the merge freed are handed
  // back first rather than held beside it.
  base::give_back_free_memory();
  return out;
}

void PendingCodeMerge::drop() {
  if (state_ == nullptr) {
    return;
  }
  std::unique_ptr<State> s = std::move(state_);
  s->dropped.store(true, std::memory_order_release);
  s->join();
  if (s->layer) {
    base::release_in_background(std::move(*s->layer));
  }
}

}  // namespace aw::ts
