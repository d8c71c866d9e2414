// The release thread: every item handed over is freed, in the order it came, and the wait
// returns only once they all are.
#include "base/background_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace aw::base {
namespace {

// Writes its name into a shared log when it is freed.
class Logged {
 public:
  Logged(std::string name, std::mutex* lock, std::vector<std::string>* log)
      : name_(std::move(name)), lock_(lock), log_(log) {}
  Logged(Logged&& other) noexcept
      : name_(std::move(other.name_)),
        lock_(other.lock_),
        log_(std::exchange(other.log_, nullptr)) {}
  Logged(const Logged&) = delete;
  Logged& operator=(const Logged&) = delete;
  Logged& operator=(Logged&&) = delete;
  ~Logged() {
    if (log_ != nullptr) {
      std::lock_guard<std::mutex> hold(*lock_);
      log_->push_back(name_);
    }
  }

 private:
  std::string name_;
  std::mutex* lock_;
  std::vector<std::string>* log_;
};

TEST(BackgroundRelease, ItemsFromAnyThreadAreFreedInTheOrderTheyCame) {
  struct Case {
    int threads;
    int items;  // per thread
  };
  const std::vector<Case> cases = {{1, 0}, {1, 1}, {1, 200}, {4, 50}, {8, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.items) + " items");
    // Kept past the test, which a failing wait would leave before the thread is done with them.
    static std::mutex lock;
    static std::vector<std::string> log;
    log.clear();
    std::vector<std::thread> senders;
    for (int t = 0; t < c.threads; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < c.items; ++i) {
          // A list of values, as a run hands over its records.
          std::vector<Logged> list;
          list.emplace_back(std::to_string(t) + ":" + std::to_string(i), &lock, &log);
          release_in_background(std::move(list));
        }
      });
    }
    for (std::thread& s : senders) {
      s.join();
    }
    wait_for_background_release();
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(c.threads * c.items));
    // Each sender's items come out in the order it handed them over.
    std::vector<int> next(static_cast<std::size_t>(c.threads), 0);
    for (const std::string& name : log) {
      const auto colon = name.find(':');
      const int t = std::stoi(name.substr(0, colon));
      EXPECT_EQ(name.substr(colon + 1), std::to_string(next[static_cast<std::size_t>(t)]++));
    }
  }
}

TEST(BackgroundRelease, TheWaitCoversAnItemStillBeingFreed) {
  static std::mutex lock;
  static std::vector<std::string> log;
  // The last item is slow to free: the wait must see it freed, not only the queue empty.
  // Its name is logged after the pause, as its members go.
  struct Slow {
    explicit Slow(Logged l) : logged(std::move(l)) {}
    Slow(Slow&& other) noexcept
        : logged(std::move(other.logged)), pause(std::exchange(other.pause, false)) {}
    ~Slow() {
      if (pause) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    Logged logged;
    bool pause = true;
  };
  release_in_background(Logged("quick", &lock, &log));
  release_in_background(Slow(Logged("slow", &lock, &log)));
  // Most often the thread has taken the slow item up by now and the queue is empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  wait_for_background_release();
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(log, (std::vector<std::string>{"quick", "slow"}));
}

// Counts its destructions, and notes whether one ran on the thread that made it.
class Counted {
 public:
  Counted(std::atomic<int>* freed, std::atomic<int>* on_maker)
      : freed_(freed), on_maker_(on_maker), maker_(std::this_thread::get_id()) {}
  Counted(Counted&& other) noexcept
      : freed_(std::exchange(other.freed_, nullptr)),
        on_maker_(other.on_maker_),
        maker_(other.maker_) {}
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  Counted& operator=(Counted&&) = delete;
  ~Counted() {
    if (freed_ != nullptr) {
      freed_->fetch_add(1);
      if (std::this_thread::get_id() == maker_) {
        on_maker_->fetch_add(1);
      }
    }
  }

 private:
  std::atomic<int>* freed_;
  std::atomic<int>* on_maker_;
  std::thread::id maker_;
};

// Restores the default when a test that set another life ends, however it ends.
struct LifeRestored {
  ~LifeRestored() { set_process_life(ProcessLife::kLongRunning); }
};

TEST(Dispose, ALongRunningProcessFreesOnTheReleaseThreadAndAOneShotProcessNever) {
  struct Case {
    ProcessLife life;
    int threads;
    int items;  // per thread, each handed over with a list and a map beside it
    bool freed;
  };
  const std::vector<Case> cases = {{ProcessLife::kLongRunning, 1, 1, true},
                                   {ProcessLife::kLongRunning, 8, 200, true},
                                   {ProcessLife::kOneShot, 1, 1, false},
                                   {ProcessLife::kOneShot, 8, 200, false}};
  LifeRestored restored;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.life == ProcessLife::kOneShot ? "one-shot" : "long-running") + ", " +
                 std::to_string(c.threads) + " threads");
    set_process_life(c.life);
    ASSERT_EQ(process_life(), c.life);
    std::atomic<int> freed{0};
    std::atomic<int> on_maker{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < c.threads; ++t) {
      senders.emplace_back([&] {
        for (int i = 0; i < c.items; ++i) {
          std::vector<Counted> list;
          list.emplace_back(&freed, &on_maker);
          std::vector<std::string> names(3, std::string(64, 'x'));
          dispose(std::move(list), Counted(&freed, &on_maker), std::move(names));
        }
      });
    }
    for (std::thread& s : senders) {
      s.join();
    }
    wait_for_background_release();
    // The moved-from shells went on the senders' threads without counting.
    EXPECT_EQ(freed.load(), c.freed ? 2 * c.threads * c.items : 0);
    EXPECT_EQ(on_maker.load(), 0);
  }
}

TEST(Dispose, TheHandOverAtTheScopesEndRunsOnceOnEveryReturn) {
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "early return" : "last return");
    std::atomic<int> freed{0};
    std::atomic<int> on_maker{0};
    int handed = 0;
    auto run = [&]() -> int {
      std::vector<Counted> list;
      list.emplace_back(&freed, &on_maker);
      AtScopeEnd hand_over([&] {
        ++handed;
        dispose(std::move(list));
      });
      if (early) {
        return 1;
      }
      return 2;
    };
    EXPECT_EQ(run(), early ? 1 : 2);
    wait_for_background_release();
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(freed.load(), 1);
    EXPECT_EQ(on_maker.load(), 0);
  }
}

}  // namespace
}  // namespace aw::base
