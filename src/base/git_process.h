// Running git under a deadline. A git that blocks (a named pipe where its index or HEAD
// belongs, a lock held by a process that hangs, a network folder gone away) is stopped at the
// deadline, and the rest of the run goes on without asking git again: every caller already
// treats a git that fails as a git it cannot use.
#pragma once

#include <chrono>
#include <string>

#include "base/process.h"
#include "base/result.h"

namespace aw::base {

// Long enough for git on a huge repository on a loaded machine; a git that takes longer is
// one the run does better without.
inline constexpr std::chrono::seconds kGitDeadline{30};

// Runs a git request (`argv[0]` "git") bounded by its own timeout, else by kGitDeadline. A call
// that does not answer in time fails with the kIo error "git did not answer within {N} s:
// {command}", and so does every later one of the run, at once and without running; the first
// leaves the run a note (base/run_notes.h): "warning: git did not answer within {N} s:
// {command}; the run goes on without git's view\n". Thread-safe.
Result<ProcessResult> run_git_process(const ProcessRunner& runner, ProcessRequest request);

// Whether an error is run_git_process's for a git that did not answer.
bool is_unanswered_git(const Error& error);

// Forgets that git did not answer: a server begins each request with it.
void begin_git_run();

}  // namespace aw::base
