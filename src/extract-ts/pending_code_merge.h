// A code layer merge left running beside what the run does next, until its owner takes the layer.
#pragma once

#include <functional>
#include <memory>

#include "model/code_layer.h"

namespace aw::ts {

// The merge of one extraction's code records, run in a task arena of its own: threads that wait
// in the run's own parallel steps never take up its tasks, and it takes only the threads those
// steps leave idle. The job owns what it reads (the records), and is destroyed on the release
// thread once it has run or been dropped, so nothing it reads goes before it ends.
// Empty when made by default, moved from, waited for or dropped. One owner calls wait or drop,
// on one thread; the destructor drops.
class PendingCodeMerge {
 public:
  using Job = std::function<model::CodeLayer()>;

  PendingCodeMerge();
  ~PendingCodeMerge();
  PendingCodeMerge(PendingCodeMerge&& other) noexcept;
  PendingCodeMerge& operator=(PendingCodeMerge&& other) noexcept;
  PendingCodeMerge(const PendingCodeMerge&) = delete;
  PendingCodeMerge& operator=(const PendingCodeMerge&) = delete;

  // Starts `job` on the arena and returns at once.
  static PendingCodeMerge start(Job job);

  // Whether a merge was started and neither waited for nor dropped.
  bool pending() const { return state_ != nullptr; }

  // The merged layer, once the job has run (the caller helps it on the arena meanwhile). Hands
  // the pages the merge freed back to the system first, as the layer is written next. Leaves
  // the merge empty. Only on a pending merge.
  model::CodeLayer wait();

  // Leaves the layer unmade when the job has not begun yet, else waits for its end; the layer
  // is freed on the release thread. Leaves the merge empty; nothing when it is empty already.
  void drop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace aw::ts
