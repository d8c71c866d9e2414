// Starting a bound child after a fork, directly or under a reaper that ends its descendants.
// Everything here runs in a forked copy of a multi-threaded process: only async-signal-safe
// calls, no allocation, fixed buffers.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

namespace aw::base::internal {

// What the forked side needs to become the program; prepared before the fork.
struct ChildPlan {
  const char* program = nullptr;  // the file to exec, found already
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* folder = nullptr;  // nullptr: the working directory stays
  int input = -1;                // -1: /dev/null
  int output = -1;
  int error = -1;
  int report = -1;  // the errno of a failed start is written here; closed by the exec
  bool cap_memory = false;
  rlim_t memory = 0;  // RLIMIT_DATA when cap_memory
};

// Resets the signals and the mask, puts the plan's descriptors on 0, 1 and 2, enters the
// folder, caps the data segment and execs; on failure writes the errno to the report and exits
// with 127.
[[noreturn]] void start_program(const ChildPlan& plan);

// The reaper's whole life, in the process forked by `runner`: a process group of its own, a
// child subreaper, SIGTERM when the thread that forked it ends. It forks the program (in its own
// process group, killed when the reaper dies) and waits until the program exits, `lifeline`
// hangs up or reads, or a SIGTERM, SIGINT or SIGHUP comes; then it kills the program's group
// and every process it has inherited, reaps them all, and ends as the program ended.
[[noreturn]] void run_reaper(const ChildPlan& plan, int lifeline, pid_t runner);

// Sends SIGKILL to every child of this (single-threaded) process, found through
// /proc/self/task/<pid>/children, else through the parent field of each /proc/<pid>/stat.
// False when /proc tells neither.
bool kill_own_children();

// Sends SIGKILL to every process whose parent is `self`, from each /proc/<pid>/stat; false when
// /proc cannot be read.
bool kill_children_by_scan(pid_t self);

}  // namespace aw::base::internal
