// Running a piece of work in a forked child process that the caller ends at a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace aw::config::js {

// What became of the child.
struct IsolatedRun {
  enum class Status : unsigned char { kAnswered, kDeadline, kNoAnswer, kNotStarted };
  Status status = Status::kNotStarted;
  std::string answer;  // kAnswered: the bytes the work returned
  std::string detail;  // kNoAnswer: how the child ended; kNotStarted: why
};

// Time the parent grants beyond an engine's own time limit before it kills the child, so that
// the engine's interrupt (which gives the same error) normally ends the run and the kill is
// only the backstop for code the engine never interrupts.
inline constexpr std::chrono::milliseconds kSandboxKillGrace{250};

// The deadline of a child whose engine runs `seconds` and `nanoseconds`, with the grace; none
// for limits beyond a day, rather than risking an overflow.
std::optional<std::chrono::steady_clock::time_point> sandbox_kill_deadline(
    std::uint64_t seconds,
    std::uint32_t nanoseconds);

// The framing of answers: numbers as 8 native-order bytes, texts as their length and bytes.
void put_frame_u64(std::string& out, std::uint64_t v);
void put_frame_text(std::string& out, std::string_view s);

// Reads what put_frame_* wrote; `ok` turns false at the first read past the end.
struct FrameCursor {
  std::string_view in;
  bool ok = true;
  std::uint64_t u64();
  std::string text();
};

// Forks; the child runs `work` and sends back the bytes it returns, then exits at once (no
// destructors, no atexit handlers). The caller waits until the answer is complete or the
// deadline (none: no deadline) passes, and then kills the child with SIGKILL. Only the calling
// thread exists in the child, so `work` must not wait for other threads.
IsolatedRun run_isolated(const std::function<std::string()>& work,
                         std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace aw::config::js
