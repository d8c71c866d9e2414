// The release thread: a queue of items that one long-lived thread frees in order.
#include "base/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace aw::base {

namespace {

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

}  // namespace aw::base
