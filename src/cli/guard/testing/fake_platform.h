// A guard platform on fake time: the wall clock stands where the test puts it, the monotonic
// clock moves only when the guard sleeps, and every status call is counted (and answered by
// the real file system).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "cli/guard/platform.h"

namespace aw::cli::guard::testing {

class FakePlatform final : public GuardPlatform {
 public:
  std::uint64_t wall_ns() const override { return wall_ms_ * 1000000; }
  std::uint64_t wall_ms() const override {
    wall_ms_ += wall_step_ms;
    return wall_ms_;
  }
  std::chrono::steady_clock::time_point monotonic() const override { return mono_; }
  void sleep_ms(std::uint64_t ms) const override {
    ++sleeps;
    mono_ += std::chrono::milliseconds(ms);
    if (advance_wall_on_sleep) {
      wall_ms_ += ms;
    }
    if (on_sleep) {
      on_sleep();
    }
  }
  FileStamp stamp(const std::string& path) const override {
    ++stamps;
    return system_guard_platform().stamp(path);
  }

  bool guard_running(const std::string& /*folder*/) const override {
    ++liveness_checks;
    return running;
  }

  bool editor_checking(const std::string& path) const override {
    return editor_busy ? editor_busy(path) : false;
  }

  void set_wall_ms(std::uint64_t ms) { wall_ms_ = ms; }

  mutable int sleeps = 0;
  mutable int stamps = 0;
  mutable int liveness_checks = 0;
  bool running = true;  // what guard_running answers
  bool advance_wall_on_sleep = true;
  std::uint64_t wall_step_ms = 0;  // added to the wall clock each time it is read in whole ms
  std::function<void()> on_sleep;
  std::function<bool(const std::string&)> editor_busy;  // what editor_checking answers; none: no

 private:
  mutable std::uint64_t wall_ms_ = 1700000000000;
  mutable std::chrono::steady_clock::time_point mono_{};
};

}  // namespace aw::cli::guard::testing
