// Running a piece of work in a forked child process that the caller ends at a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace aw::config::js {

// What became of the child.
struct IsolatedRun {
  enum class Status : unsigned char { kAnswered, kDeadline, kNoAnswer, kNotStarted };
  Status status = Status::kNotStarted;
  std::string answer;  // kAnswered: the bytes the work returned
  std::string detail;  // kNoAnswer: how the child ended; kNotStarted: why
};

// Forks; the child runs `work` and sends back the bytes it returns, then exits at once (no
// destructors, no atexit handlers). The caller waits until the answer is complete or the
// deadline (none: no deadline) passes, and then kills the child with SIGKILL. Only the calling
// thread exists in the child, so `work` must not wait for other threads.
IsolatedRun run_isolated(const std::function<std::string()>& work,
                         std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace aw::config::js
