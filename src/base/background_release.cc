// The release thread: a queue of items that one long-lived thread frees in order; and the
// list of what a one-shot process leaves to its exit.
#include "base/background_release.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/sha256.h"

namespace aw::base {

namespace {

std::atomic<ProcessLife> life{ProcessLife::kLongRunning};

// What a one-shot process is done with but does not free: the exit hands the memory back whole,
// in far less time than freeing it block by block would take. Kept reachable, so that a leak
// check at the exit sees none; never destroyed.
class LeftToExit {
 public:
  void add(std::unique_ptr<Releasable> item) {
    std::lock_guard<std::mutex> hold(lock_);
    items_.push_back(std::move(item));
  }
  template <class Items>
  void add_all(Items& items) {
    std::lock_guard<std::mutex> hold(lock_);
    for (std::unique_ptr<Releasable>& item : items) {
      items_.push_back(std::move(item));
    }
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Releasable>> items_;
};

LeftToExit& left_to_exit() {
  static LeftToExit* const left = new LeftToExit();
  return *left;
}

// A run frees what it no longer reads here rather than on the thread that works next: a
// finished extraction's records, its context (every file read and folder listed) and the like
// are many small blocks, a long serial stretch to free. One thread serves the whole process, so
// that handing an item over costs a lock and a signal, not the start of a thread.
class ReleaseThread {
 public:
  ~ReleaseThread() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!thread_.joinable()) {
        return;
      }
      // A one-shot process is ending: what waits is left to the exit, and only the item being
      // freed now is waited for.
      if (process_life() == ProcessLife::kOneShot) {
        left_to_exit().add_all(items_);
        items_.clear();
      }
      ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void add(std::unique_ptr<Releasable> item) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      items_.push_back(std::move(item));
      if (!thread_.joinable()) {
        thread_ = std::thread([this] { serve(); });
      }
    }
    wake_.notify_all();
  }

  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return items_.empty() && !freeing_; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
      wake_.wait(hold, [this] { return ending_ || !items_.empty(); });
      if (items_.empty()) {
        return;  // ending, and every item is freed
      }
      std::unique_ptr<Releasable> item = std::move(items_.front());
      items_.pop_front();
      freeing_ = true;
      hold.unlock();
      item.reset();
      hold.lock();
      freeing_ = false;
      if (items_.empty()) {
        done_.notify_all();
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;  // an item came, or the process ends
  std::condition_variable done_;  // every item is freed
  std::deque<std::unique_ptr<Releasable>> items_;
  bool freeing_ = false;
  bool ending_ = false;
  std::thread thread_;
};

ReleaseThread& release_thread() {
  static ReleaseThread thread;
  return thread;
}

}  // namespace

void release_in_background(std::unique_ptr<Releasable> item) {
  release_thread().add(std::move(item));
}

void wait_for_background_release() {
  release_thread().wait();
}

void set_process_life(ProcessLife to) {
  if (to == ProcessLife::kOneShot) {
    leave_crypto_state_to_exit();
  }
  life.store(to, std::memory_order_release);
}

ProcessLife process_life() {
  return life.load(std::memory_order_acquire);
}

void dispose(std::unique_ptr<Releasable> item) {
  if (process_life() == ProcessLife::kOneShot) {
    left_to_exit().add(std::move(item));
  } else {
    release_in_background(std::move(item));
  }
}

}  // namespace aw::base
