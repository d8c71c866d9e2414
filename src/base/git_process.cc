// git run under a deadline, and what a run remembers of a git that did not answer.
#include "base/git_process.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "base/message_text.h"
#include "base/run_notes.h"

namespace aw::base {

namespace {

struct GitStanding {
  std::mutex mutex;
  std::optional<std::string> unanswered;  // "git did not answer within {N} s: {command}"
};

GitStanding& git_standing() {
  static GitStanding* standing = new GitStanding();  // read by threads until the exit
  return *standing;
}

// The command as a person would type it: without the options every call passes to keep git
// quiet (no optional locks, `-c name=value`), each word as the messages echo an input.
std::string shown_command(const std::vector<std::string>& argv) {
  std::string out = "git";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--no-optional-locks") {
      continue;
    }
    if (argv[i] == "-c" && i + 1 < argv.size()) {
      ++i;
      continue;
    }
    out += ' ';
    out += echoed_input(argv[i], 60);
  }
  return out;
}

constexpr std::string_view kUnanswered = "git did not answer within ";

}  // namespace

Result<ProcessResult> run_git_process(const ProcessRunner& runner, ProcessRequest request) {
  GitStanding& standing = git_standing();
  {
    std::lock_guard lock(standing.mutex);
    if (standing.unanswered) {
      return fail(ErrorKind::kIo, *standing.unanswered);
    }
  }
  if (!request.timeout) {
    request.timeout = kGitDeadline;
  }
  Result<ProcessResult> ran = runner.run(request);
  if (!ran || !ran->timed_out) {
    return ran;
  }
  // Whole seconds, rounded up: a deadline below one second is still said as one.
  const auto seconds = (request.timeout->count() + 999) / 1000;
  std::string message =
      fmt::format("{}{} s: {}", kUnanswered, seconds, shown_command(request.argv));
  {
    std::lock_guard lock(standing.mutex);
    if (standing.unanswered) {
      return fail(ErrorKind::kIo, std::move(message));
    }
    standing.unanswered = message;
  }
  leave_run_note(fmt::format("warning: {}; the run goes on without git's view\n", message));
  return fail(ErrorKind::kIo, std::move(message));
}

bool is_unanswered_git(const Error& error) {
  return error.kind == ErrorKind::kIo && error.message.starts_with(kUnanswered);
}

void begin_git_run() {
  GitStanding& standing = git_standing();
  std::lock_guard lock(standing.mutex);
  standing.unanswered.reset();
}

}  // namespace aw::base
