// Running a program as a child process with its output captured.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace aw::base {

// Whether the processes a child starts may outlive it.
enum class Descendants {
  kMayOutlive,
  // Every process the child starts, however it detached (another process group, a new session,
  // a double fork), is killed once the child exits, at the request's timeout or output limit,
  // and when this process ends however it ends (SIGKILL included); the run is over when the
  // child is, even while one of them still holds its output open.
  kEndWithChild,
};

// One run of a program: found through PATH when `argv[0]` has no slash.
struct ProcessRequest {
  std::vector<std::string> argv;           // program first; must not be empty
  std::string cwd;                         // empty: the caller's working directory
  std::optional<std::string> stdin_bytes;  // none: the child's standard input is /dev/null
  // When set, the child runs in its own process group, which is killed once this much time
  // has passed; the result then says `timed_out`.
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
  // When set, at most this many bytes of standard output are kept; a child that writes more
  // has its process group killed (so it needs `timeout`) and the result says
  // `stdout_overflowed`.
  std::optional<std::size_t> stdout_limit = std::nullopt;
  // When set, only the last this many bytes of standard error are kept.
  std::optional<std::size_t> stderr_tail = std::nullopt;
  // When set (with `timeout` or `stdout_limit`), the child's data segment is capped at this
  // many bytes (RLIMIT_DATA): its allocations past the cap fail.
  std::optional<std::uint64_t> memory_limit = std::nullopt;
  // With kEndWithChild the child runs under a reaper of ours, a forked copy of this process
  // (no other program) that ends the child's descendants; the child is then bound to this
  // process as with `timeout`.
  Descendants descendants = Descendants::kMayOutlive;
  // "NAME=value" texts the child's environment holds besides this process's, each in place of
  // this process's variable of that name.
  std::vector<std::string> environment = {};
};

// How the child ended and what it wrote.
struct ProcessResult {
  int exit_status = 0;  // the status when it exited, else 128 + the signal number
  bool signaled = false;
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;          // killed at the request's timeout
  bool stdout_overflowed = false;  // killed for writing past the request's stdout limit
  int stdin_error = 0;  // the errno of a failed write into the child's input (EPIPE when it
                        // stopped reading before taking all of it), else 0

  bool succeeded() const { return !signaled && exit_status == 0; }
};

// Runs child processes; tests substitute a scripted runner.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program to its end. Fails with kIo when it cannot be started (not found, no
  // permission, a bad working directory); a child that fails is a result, not an error.
  virtual Result<ProcessResult> run(const ProcessRequest& request) const = 0;
};

// Spawns real processes. The child starts with SIGPIPE at its default action, whatever this
// process ignores, and with no descriptor of ours but its three pipes. A child with a timeout,
// an output limit or ended descendants is bound to this process: the kernel kills it when this
// process dies, and its process group is killed when a SIGTERM, SIGINT or SIGHUP ends this
// process (the handler for them is installed at the first such child, where the program left
// them at their default). Thread-safe.
const ProcessRunner& system_process_runner();

// While it lives, a SIGTERM, SIGINT or SIGHUP that ends this process removes the paths given
// (files, and folders that hold nothing else) once the bound children's groups are killed: for
// what a run writes for a child to read and removes itself on every other way out. Takes over
// those signals as a bound child does; where the program handles them itself nothing is removed
// here. Thread-safe; past 64 paths held at once, the rest are not removed on a signal.
class RemovedOnEndingSignal {
 public:
  explicit RemovedOnEndingSignal(std::vector<std::string> paths);
  ~RemovedOnEndingSignal();
  RemovedOnEndingSignal(const RemovedOnEndingSignal&) = delete;
  RemovedOnEndingSignal& operator=(const RemovedOnEndingSignal&) = delete;

 private:
  std::vector<std::string> paths_;
  std::vector<std::size_t> slots_;
};

}  // namespace aw::base
