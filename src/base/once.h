// A set-up made once however many threads ask for it.
#pragma once

#include <atomic>
#include <mutex>

namespace aw::base {

// Runs a set-up once, as std::call_once does: the first caller runs it, callers meanwhile wait
// for it to end, later ones return at once. Unlike glibc's pthread_once, which wakes possible
// waiters with a system call each time a set-up ends, it costs no call when nobody waits, so a
// table of many lazily made slots (one per folder of a run) stays free of system calls. The
// set-up must not ask for the same Once again.
class Once {
 public:
  template <class SetUp>
  void call(SetUp&& set_up) {
    if (done_.load(std::memory_order_acquire)) {
      return;
    }
    std::lock_guard hold(lock_);
    if (!done_.load(std::memory_order_relaxed)) {
      set_up();
      done_.store(true, std::memory_order_release);
    }
  }

 private:
  std::atomic<bool> done_{false};
  std::mutex lock_;
};

}  // namespace aw::base
