// git under a deadline, on a scripted runner: the deadline each call gets, a call that does not
// answer, the calls after it, and the note the run is left.
#include "base/git_process.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/run_notes.h"

namespace aw::base {
namespace {

// Answers every request as told, and keeps what it was asked.
class ScriptedRunner final : public ProcessRunner {
 public:
  // run_git_process decides on timed_out alone; the output is filled in even for a timeout, so a
  // caller that got it back would show that the timeout was missed.
  Result<ProcessResult> run(const ProcessRequest& request) const override {
    asked.push_back(request);
    ProcessResult result;
    result.timed_out = times_out;
    result.signaled = times_out;
    result.exit_status = times_out ? 137 : 0;
    result.stdout_bytes = "out";
    return result;
  }
  bool times_out = false;
  // Mutable because run is const in the interface. Nothing guards it, so the runner serves one
  // thread at a time.
  mutable std::vector<ProcessRequest> asked;
};

// Without a timeout the request leaves the choice of deadline to run_git_process.
ProcessRequest git(std::vector<std::string> argv,
                   std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  ProcessRequest request;
  request.argv = std::move(argv);
  request.timeout = timeout;
  return request;
}

TEST(GitProcess, DeadlinesAndAGitThatDoesNotAnswer) {
  // The remembered failure and the notes are shared by the whole process, so both are cleared of
  // what an earlier test may have left.
  begin_git_run();
  forget_run_notes();
  ScriptedRunner runner;
  struct Case {
    std::string_view name;
    ProcessRequest request;
    bool times_out;
    std::optional<std::chrono::milliseconds> want_timeout;  // none: the runner is not asked
    std::string want_error;                                 // empty: the call answers
  };
  const std::string long_path(200, 'p');
  // The order matters: the third case times out, and the fourth is refused because of it, with the
  // message of the third. That message leaves out --no-optional-locks and the -c pair, and echoes
  // 60 of the 200 characters of the path, hence the 140 more.
  const Case cases[] = {
      {"the deadline by default", git({"git", "rev-parse", "--show-toplevel"}), false,
       std::chrono::seconds(30), ""},
      {"a call's own deadline stands", git({"git", "worktree", "add"}, std::chrono::minutes(10)),
       false, std::chrono::minutes(10), ""},
      {"no answer", git({"git", "--no-optional-locks", "-c", "core.quotepath=off", "status",
                         "--porcelain=v1", long_path}),
       true, std::chrono::seconds(30),
       "git did not answer within 30 s: git status --porcelain=v1 " + std::string(60, 'p') +
           "… (140 more characters)"},
      {"later calls fail at once", git({"git", "ls-files"}), false, std::nullopt,
       "git did not answer within 30 s: git status --porcelain=v1 " + std::string(60, 'p') +
           "… (140 more characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // False for the last case: the runner would answer if it were asked, so the error can only
    // come from what was remembered.
    runner.times_out = c.times_out;
    runner.asked.clear();
    Result<ProcessResult> ran = run_git_process(runner, c.request);
    // Has to stop the test on a mismatch, because front() below needs an element.
    ASSERT_EQ(runner.asked.size(), c.want_timeout ? 1u : 0u);
    if (c.want_timeout) {
      // The deadline is filled into run_git_process's own copy of the request, so it is read from
      // what the runner received.
      EXPECT_EQ(runner.asked.front().timeout, c.want_timeout);
    }
    if (c.want_error.empty()) {
      ASSERT_TRUE(ran.has_value());
      EXPECT_EQ(ran->stdout_bytes, "out");
    } else {
      ASSERT_FALSE(ran.has_value());
      EXPECT_EQ(ran.error().message, c.want_error);
      EXPECT_TRUE(is_unanswered_git(ran.error()));
    }
  }
  // One note for the run, however many calls failed.
  EXPECT_EQ(take_run_notes(),
            "warning: git did not answer within 30 s: git status --porcelain=v1 " +
                std::string(60, 'p') +
                "… (140 more characters); the run goes on without git's view\n");
  // Taking the notes empties them.
  EXPECT_EQ(take_run_notes(), "");
  // The next run asks git again.
  begin_git_run();
  runner.times_out = false;
  runner.asked.clear();
  EXPECT_TRUE(run_git_process(runner, git({"git", "ls-files"})).has_value());
  EXPECT_EQ(runner.asked.size(), 1u);
  // The kind alone is not enough: another kIo error must not count, as its message lacks the
  // expected beginning.
  EXPECT_FALSE(is_unanswered_git(Error{ErrorKind::kIo, "cannot run git: not found", {}}));
}

// Taking the notes does not forget which lines were said: a repeated line stays out until
// forget_run_notes, and the lines come back in the order they were first left.
TEST(RunNotes, EachLineOncePerRun) {
  forget_run_notes();
  leave_run_note("warning: one\n");
  leave_run_note("warning: two\n");
  leave_run_note("warning: one\n");
  EXPECT_EQ(take_run_notes(), "warning: one\nwarning: two\n");
  leave_run_note("warning: one\n");
  EXPECT_EQ(take_run_notes(), "") << "said already in this run";
  forget_run_notes();
  leave_run_note("warning: one\n");
  EXPECT_EQ(take_run_notes(), "warning: one\n");
}

}  // namespace
}  // namespace aw::base
