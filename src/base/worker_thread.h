// Plain threads with a small stack, for work that runs beside the pool.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"

namespace aw::base {

// A plain thread with a 2 MiB stack. The body must not throw; a body that does is caught and
// its join reports "the thread ended abnormally". Joined on destruction when still running.
class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> body);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for the body; fails when it could not be started or ended abnormally.
  Status join();
  // Whether the thread was started (when not, the body never runs).
  bool started() const;

  struct State;  // what the thread and its owner share

 private:
  std::unique_ptr<State> state_;
};

// Runs `body` on a WorkerThread and gives its value through join().
template <class T>
class Worker {
 public:
  explicit Worker(std::function<T()> body)
      : slot_(std::make_shared<std::optional<T>>()),
        thread_([slot = slot_, body = std::move(body)] { *slot = body(); }) {}
  Result<T> join() {
    AW_TRY(thread_.join());
    if (!slot_->has_value()) {
      return fail(ErrorKind::kInternal, "the thread ended abnormally");
    }
    return std::move(**slot_);
  }

 private:
  std::shared_ptr<std::optional<T>> slot_;
  WorkerThread thread_;
};

}  // namespace aw::base
