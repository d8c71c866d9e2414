// Child processes: captured output, exit status, standard input, SIGPIPE reset in the child.
#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/internal/reaper.h"
#include "base/testing/temp_folder.h"

extern char** environ;

namespace aw::base {
namespace {

ProcessResult run_ok(ProcessRequest request) {
  auto result = system_process_runner().run(request);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
  return result ? *result : ProcessResult{};
}

TEST(Process, CapturesBothOutputsAndTheStatus) {
  ProcessResult r = run_ok({{"sh", "-c", "printf out; printf err >&2; exit 7"}, {}, {}, {}});
  EXPECT_EQ(r.stdout_bytes, "out");
  EXPECT_EQ(r.stderr_bytes, "err");
  EXPECT_EQ(r.exit_status, 7);
  EXPECT_FALSE(r.succeeded());
}

TEST(Process, RunsInTheGivenFolderWithTheGivenInput) {
  ProcessResult r = run_ok({{"sh", "-c", "pwd; cat"}, "/", std::string(200000, 'x'), {}});
  EXPECT_EQ(r.stdout_bytes, "/\n" + std::string(200000, 'x'));
  EXPECT_TRUE(r.succeeded());
  ProcessResult no_input = run_ok({{"cat"}, {}, std::nullopt, {}});
  EXPECT_EQ(no_input.stdout_bytes, "");
}

TEST(Process, TheChildsEnvironmentTakesTheRequestsVariables) {
  ::setenv("AW_PROCESS_TEST_KEPT", "kept", 1);
  ::setenv("AW_PROCESS_TEST_REPLACED", "old", 1);
  const std::string script =
      "printf '%s %s %s' \"$AW_PROCESS_TEST_KEPT\" \"$AW_PROCESS_TEST_REPLACED\" "
      "\"$AW_PROCESS_TEST_ADDED\"; env | grep -c '^AW_PROCESS_TEST_REPLACED=' >&2";
  for (bool bound : {false, true}) {
    SCOPED_TRACE(bound ? "bound to this process" : "plain");
    ProcessRequest request;
    request.argv = {"sh", "-c", script};
    request.environment = {"AW_PROCESS_TEST_REPLACED=new", "AW_PROCESS_TEST_ADDED=added"};
    if (bound) {
      request.timeout = std::chrono::milliseconds(5000);
    }
    ProcessResult r = run_ok(request);
    EXPECT_EQ(r.stdout_bytes, "kept new added");
    EXPECT_EQ(r.stderr_bytes, "1\n");
  }
  ProcessResult plain =
      run_ok({{"sh", "-c", "printf %s \"$AW_PROCESS_TEST_REPLACED\""}, {}, {}, {}});
  EXPECT_EQ(plain.stdout_bytes, "old");
  ::unsetenv("AW_PROCESS_TEST_KEPT");
  ::unsetenv("AW_PROCESS_TEST_REPLACED");
}

TEST(Process, TheChildGetsTheDefaultBrokenPipeAction) {
  // The parent ignores SIGPIPE, as the program does; a child writing into a closed pipe must
  // still end by the signal (status 141 in the shell) rather than see write errors.
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  ProcessResult r = run_ok({{"sh", "-c", "(yes; echo $? >&2) | head -c 1 >/dev/null"}, {}, {}, {}});
  ::signal(SIGPIPE, previous);
  EXPECT_EQ(r.stderr_bytes, "141\n");
}

// A child that ends without reading its input: the unread rest is dropped and this process
// lives on, whatever its own SIGPIPE action is.
TEST(Process, AChildThatReadsNothingLeavesUsRunning) {
  auto previous = ::signal(SIGPIPE, SIG_DFL);
  ProcessResult r = run_ok({{"true"}, {}, std::string(1 << 20, 'x'), {}});
  ::signal(SIGPIPE, previous);
  EXPECT_TRUE(r.succeeded());
}

TEST(Process, AMissingProgramIsAnError) {
  auto result = system_process_runner().run({{"aw-no-such-program-here"}, {}, {}, {}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::kIo);
  auto bad_dir = system_process_runner().run({{"true"}, "/no/such/folder", {}, {}});
  EXPECT_FALSE(bad_dir.has_value());
}

// A child that outlives its timeout is killed with the children it started, even when one of
// them holds the output pipes open.
TEST(Process, ATimeoutKillsTheChildAndItsGroup) {
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = run_ok(
      {{"sh", "-c", "printf early; sleep 30 & sleep 30"}, {}, {}, std::chrono::milliseconds(300)});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.succeeded());
  EXPECT_EQ(r.stdout_bytes, "early");
  EXPECT_LT(took, std::chrono::seconds(5));
  ProcessResult quick = run_ok({{"true"}, {}, {}, std::chrono::milliseconds(5000)});
  EXPECT_FALSE(quick.timed_out);
  EXPECT_TRUE(quick.succeeded());
}

// A child that closes its outputs and runs on is still stopped at the deadline.
TEST(Process, TheDeadlineAlsoHoldsAfterTheOutputsClose) {
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = run_ok(
      {{"sh", "-c", "exec >/dev/null 2>&1; sleep 30"}, {}, {}, std::chrono::milliseconds(300)});
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.signaled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The output caps: standard output past its limit stops the child's group; standard error keeps
// its last bytes; both streams written at once within the limits arrive whole.
TEST(Process, CapturedOutputIsBounded) {
  struct Row {
    const char* script;
    std::size_t out_limit;
    std::size_t err_tail;
    bool overflowed;
    std::size_t out_size;
    std::string err_end;
  };
  const Row rows[] = {
      {"yes", 100000, 16, true, 100000, ""},
      {"yes | head -c 1000000 >&2", 1000, 8, false, 0, "y\ny\ny\ny\n"},
      {"head -c 300000 /dev/zero; head -c 300000 /dev/zero | tr '\\0' e >&2; printf END >&2",
       300000, 5, false, 300000, "eeEND"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    ProcessRequest request{{"sh", "-c", row.script}, {}, {}, std::chrono::milliseconds(2000)};
    request.stdout_limit = row.out_limit;
    request.stderr_tail = row.err_tail;
    auto start = std::chrono::steady_clock::now();
    ProcessResult r = run_ok(request);
    EXPECT_EQ(r.stdout_overflowed, row.overflowed);
    EXPECT_EQ(r.stdout_bytes.size(), row.out_size);
    if (!row.err_end.empty()) {
      EXPECT_EQ(r.stderr_bytes.size(), row.err_tail);
      EXPECT_EQ(r.stderr_bytes, row.err_end);
    }
    if (row.overflowed) {
      EXPECT_FALSE(r.succeeded());
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    }
  }
}

// The processes whose command line holds `marker`. A process of the machine's may end while its
// command line is read (the read then fails with ESRCH): it counts as none.
int count_marked(const std::string& marker) {
  int found = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    std::string line;
    char buffer[4096];
    for (ssize_t n = ::read(fd, buffer, sizeof buffer); n > 0;
         n = ::read(fd, buffer, sizeof buffer)) {
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    found += line.find(marker) != std::string::npos ? 1 : 0;
  }
  return found;
}

// Whatever way a child's descendants detach, they end with the child, and the run is over when
// the child is, even while one of them holds standard output; the status is the child's.
TEST(Process, DescendantsEndWithTheChild) {
  // A sleep whose argument no other process carries.
  const std::string marked = "sleep 300." + std::to_string(::getpid());
  struct Row {
    std::string name;
    std::string script;
    std::optional<std::chrono::milliseconds> timeout;
    std::string out;
    int exit_status;
    bool timed_out;
  };
  const std::chrono::milliseconds lots(20000);
  const Row rows[] = {
      {"same group", marked + " >/dev/null & printf ok", lots, "ok", 0, false},
      {"new session", "setsid " + marked + " >/dev/null & printf ok", lots, "ok", 0, false},
      {"double fork", "(" + marked + " >/dev/null &); printf ok", lots, "ok", 0, false},
      {"holds stdout", "setsid " + marked + " & printf ok; exit 3", lots, "ok", 3, false},
      {"no timeout", "setsid " + marked + " & (" + marked + " &); printf ok", std::nullopt, "ok", 0,
       false},
      {"by a signal", "setsid " + marked + " & kill -TERM $$", lots, "", 128 + SIGTERM, false},
      {"timed out", "setsid " + marked + " & printf early; sleep 30",
       std::chrono::milliseconds(300), "early", 128 + SIGKILL, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProcessRequest request{{"sh", "-c", row.script}, {}, {}, row.timeout};
    request.descendants = Descendants::kEndWithChild;
    auto start = std::chrono::steady_clock::now();
    ProcessResult r = run_ok(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.stdout_bytes, row.out);
    EXPECT_EQ(r.exit_status, row.exit_status);
    EXPECT_EQ(r.timed_out, row.timed_out);
    EXPECT_EQ(count_marked(marked), 0);
  }
  // A program that cannot start is an error, as without the reaper.
  ProcessRequest missing{{"aw-no-such-program-here"}, {}, {}, {}};
  ProcessRequest bad_dir{{"true"}, "/no/such/folder", {}, {}};
  for (ProcessRequest* request : {&missing, &bad_dir}) {
    request->descendants = Descendants::kEndWithChild;
    EXPECT_FALSE(system_process_runner().run(*request).has_value());
  }
}

// Without /proc/self/task/<pid>/children the reaper finds its children by their stat files.
TEST(Process, ChildrenAreFoundByTheirParentField) {
  pid_t children[2] = {};
  for (pid_t& child : children) {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  EXPECT_TRUE(internal::kill_children_by_scan(::getpid()));
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
}

// A SIGTERM that ends the process while the paths are held removes the file and then its folder;
// paths let go of before the signal stay.
TEST(RemovedOnEndingSignal, AnEndingSignalRemovesWhatIsHeld) {
  testing::TempFolder top("aw-removed-on-signal");
  const std::string held = top.folder("held").string();
  const std::string file = top.write("held/config.json", "{}").string();
  const std::string kept = top.folder("kept").string();
  const std::string kept_file = top.write("kept/config.json", "{}").string();
  EXPECT_EXIT(
      {
        { const RemovedOnEndingSignal released({kept_file, kept}); }
        const RemovedOnEndingSignal removed({held, file});  // the folder first: order is free
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::exists(kept_file));
}

}  // namespace
}  // namespace aw::base
