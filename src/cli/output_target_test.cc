// Output targets and the git path prefix.
#include "cli/output_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_folder.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder as the working directory, so relative targets land below
// it and the disk can be inspected afterwards.
class OutputTarget : public ::testing::Test {
 protected:
  void SetUp() override { context_.cwd = dir_.string(); }
  // A file that cannot be opened reads as an empty string, so comparing with "" would not tell a
  // missing file from an empty one.
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  base::testing::TempFolder folder_{"aw-output-target"};
  // Initialised from folder_, so it has to stay declared below it: members are built in
  // declaration order.
  const fs::path dir_ = folder_.root();
  RunContext context_;
};

TEST_F(OutputTarget, StandardOutputTargets) {
  // Both spellings go to the caller's string. The seed "before;" proves that the text is appended
  // and does not replace what is there.
  for (std::string_view target : {"", "-"}) {
    std::string out = "before;";
    EXPECT_EQ(write_to_output_target(context_, target, "text", out), std::nullopt);
    EXPECT_EQ(out, "before;text");
  }
  // An empty folder shows that neither spelling was taken as a file name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 0);
}

TEST_F(OutputTarget, AFileWithItsMissingFolders) {
  std::string out;
  EXPECT_EQ(write_to_output_target(context_, "out/report.json", "{}", out), std::nullopt);
  EXPECT_EQ(read(dir_ / "out" / "report.json"), "{}");
  EXPECT_EQ(out, "");
  std::string absolute = (dir_ / "abs.txt").string();
  // The working directory does not exist here, so the write can only succeed if an absolute target
  // ignores it.
  RunContext elsewhere;
  elsewhere.cwd = "/nonexistent";
  EXPECT_EQ(write_to_output_target(elsewhere, absolute, "a", out), std::nullopt);
  EXPECT_EQ(read(absolute), "a");
}

TEST_F(OutputTarget, FailuresNameThePlace) {
  std::ofstream(dir_ / "file.txt") << "keep";
  std::string out;
  // A regular file stands where a folder is needed, so the error comes from the create step and
  // names that folder, not the full target.
  auto below_file = write_to_output_target(context_, "file.txt/x", "y", out);
  ASSERT_TRUE(below_file.has_value());
  EXPECT_TRUE(below_file->text.starts_with("cannot create " + (dir_ / "file.txt").string() + ": "))
      << below_file->text;

  fs::create_directories(dir_ / "folder" / "inner");
  // The parent folder exists, so nothing fails before the write itself; the message starts with
  // "cannot write" instead.
  auto onto_folder = write_to_output_target(context_, "folder", "y", out);
  ASSERT_TRUE(onto_folder.has_value());
  EXPECT_TRUE(onto_folder->text.starts_with("cannot write " + (dir_ / "folder").string() + ": "))
      << onto_folder->text;
  EXPECT_EQ(read(dir_ / "file.txt"), "keep");
}

// A failed write must not destroy the file the next run reads.
TEST_F(OutputTarget, AFailedWriteKeepsTheOldFile) {
  // Only the write fails. Reading and creating folders go to the real functions, so the error
  // below can come from no other step.
  class FailingWrites final : public base::FileSystem {
   public:
    Result<std::string> read_file(const std::string& p) const override {
      return base::read_file(p);
    }
    Status write_file_atomic(const std::string&, std::string_view) const override {
      return fail(ErrorKind::kIo, "No space left on device");
    }
    Status create_directories(const std::string& p) const override {
      return base::create_directories(p);
    }
  };
  std::ofstream(dir_ / "known.json") << "old";
  std::string out;
  auto error = write_to_output_target(context_, "known.json", "new", out, FailingWrites{});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->text,
            "cannot write " + (dir_ / "known.json").string() + ": No space left on device");
  EXPECT_EQ(error->exit_code, 2);
  EXPECT_EQ(read(dir_ / "known.json"), "old");
}

// Returns one fixed answer for every run and keeps the last request, so a test can check both the
// parsing and the command line.
class ScriptedRunner final : public base::ProcessRunner {
 public:
  explicit ScriptedRunner(Result<base::ProcessResult> answer) : answer_(std::move(answer)) {}
  Result<base::ProcessResult> run(const base::ProcessRequest& request) const override {
    last_ = request;
    return answer_;
  }
  // Mutable because run() is const in the interface but has to record the request.
  mutable base::ProcessRequest last_;

 private:
  Result<base::ProcessResult> answer_;
};

TEST(GitPathPrefix, AsksGitAndTrimsItsAnswer) {
  RunContext context;
  context.cwd = "/repo/packages/web";
  // The final newline goes, the slash stays, and the "noise" text must not reach the prefix.
  ScriptedRunner ok(base::ProcessResult{0, false, "packages/web/\n", "noise"});
  EXPECT_EQ(read_git_path_prefix(context, ok), "packages/web/");
  EXPECT_EQ(ok.last_.argv,
            (std::vector<std::string>{"git", "--no-optional-locks", "rev-parse", "--show-prefix"}));
  EXPECT_EQ(ok.last_.cwd, "/repo/packages/web");
  EXPECT_FALSE(ok.last_.stdin_bytes.has_value());

  // The bytes are U+3000 in front and U+00A0 behind, so trimming ASCII blanks alone would fail
  // here.
  ScriptedRunner unicode(base::ProcessResult{0, false, "\xe3\x80\x80 a/\xc2\xa0\n", ""});
  EXPECT_EQ(read_git_path_prefix(context, unicode), "a/");
  // Outside a repository, or with git unable to run, the prefix is empty and no error is raised.
  ScriptedRunner outside(base::ProcessResult{128, false, "", "fatal: not a git repository"});
  EXPECT_EQ(read_git_path_prefix(context, outside), "");
  ScriptedRunner missing(fail(ErrorKind::kIo, "cannot run git"));
  EXPECT_EQ(read_git_path_prefix(context, missing), "");
}

TEST(GitPathPrefix, TwoLevelsBelowARealRepository) {
  const base::testing::TempFolder folder("aw-git-prefix");
  const fs::path repo = folder.path("repo");
  fs::create_directories(repo / "one" / "two");
  if (std::system(("git init -q " + repo.string() + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "git is not available";
  }
  RunContext context;
  context.cwd = (repo / "one" / "two").string();
  EXPECT_EQ(read_git_path_prefix(context), "one/two/");
  // At the top of the repository there is no path to prepend, so git's answer is a blank line.
  context.cwd = repo.string();
  EXPECT_EQ(read_git_path_prefix(context), "");
}

}  // namespace
}  // namespace aw::cli
