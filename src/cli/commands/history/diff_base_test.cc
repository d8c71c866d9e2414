// The base checkout of `diff --base` against real git (a repository with a hook that must never
// run) and against a scripted runner for the paths git alone cannot show.
#include "cli/commands/history/diff_base.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a fresh folder for one test and restores it afterwards.
class ScopedTmpdir {
 public:
  // The old value is copied before TMPDIR is changed, because a later `setenv` may invalidate the
  // pointer `getenv` gave. An empty `old_` means the variable was unset, which the destructor
  // restores with `unsetenv` rather than by setting an empty value.
  ScopedTmpdir() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) {
      old_ = old;
    }
    // `temp_directory_path` consults TMPDIR, so it has to be read before TMPDIR is redirected.
    // `mkdtemp` overwrites the six X characters in place, hence the mutable string, and `path_`
    // copies the result before `pattern` goes away.
    std::string pattern = (fs::temp_directory_path() / "aw-diff-base-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // The names in the folder that begin with one of our prefixes.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    // Looks at the direct entries only. The prefix filter lets a test keep its repository and the
    // hook's marker in the same folder without their being counted as left behind.
    for (const auto& entry : fs::directory_iterator(path_)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("archwarden-diff-") || name.starts_with("archwarden-no-hooks-")) {
        out.push_back(name);
      }
    }
    return out;
  }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

// Runs git for the fixture itself, hooks and all.
std::string git(const std::string& folder, std::vector<std::string> args) {
  // The options go before the subcommand, where git expects them: {"init"} becomes `git -c
  // user.name=t -c user.email=... init`. They give the commits an identity on machines where none
  // is configured.
  args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"});
  base::ProcessRequest request{args, folder, std::nullopt};
  auto result = base::system_process_runner().run(request);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
  // failed command is recorded and the test goes on, with an empty string if git could not be
  // started.
  EXPECT_TRUE(result && result->succeeded())
      << (result ? result->stderr_bytes : result.error().message);
  return result ? result->stdout_bytes : std::string();
}

// A repository with two commits whose post-checkout hook leaves a marker file.
struct Repository {
  // a.ts is in both commits and b.ts in the second alone, so the presence of b.ts tells a checkout
  // of HEAD from one of HEAD~1.
  explicit Repository(const std::string& parent)
      : root(parent + "/repo"), marker(parent + "/hook-ran") {
    fs::create_directories(root);
    // Naming the branch makes "main" resolve whatever default branch name the machine's git
    // configuration sets.
    git(root, {"init", "--quiet", "-b", "main"});
    std::ofstream(root + "/a.ts") << "export const a = 1;\n";
    git(root, {"add", "a.ts"});
    git(root, {"commit", "--quiet", "-m", "one"});
    std::ofstream(root + "/b.ts") << "import { a } from './a';\n";
    git(root, {"add", "b.ts"});
    git(root, {"commit", "--quiet", "-m", "two"});
    std::string hook = root + "/.git/hooks/post-checkout";
    std::ofstream(hook) << "#!/bin/sh\ntouch '" << marker << "'\n";
    // Git skips a hook that is not executable. Without this step the marker would stay absent even
    // if hooks were left on, and the tests that look for it would prove nothing.
    fs::permissions(hook, fs::perms::owner_all);
  }
  // The porcelain listing starts each entry with a "worktree " line. The first match is at
  // position 0 and the later ones are found by the newline before them, so a path containing the
  // word adds nothing. The main worktree counts too: a repository without extra checkouts gives 1.
  std::size_t worktree_count() const {
    std::string list = git(root, {"worktree", "list", "--porcelain"});
    std::size_t count = 0;
    for (std::size_t at = list.find("worktree "); at != std::string::npos;
         at = list.find("\nworktree ", at + 1)) {
      ++count;
    }
    return count;
  }
  std::string root;
  std::string marker;
};

TEST(DiffBase, ChecksOutWithoutHooksAndLeavesNothingBehind) {
  ScopedTmpdir tmp;
  Repository repo(tmp.path());
  const base::ProcessRunner& runner = base::system_process_runner();
  {
    // The parent commit is asked for so that the checkout differs from what the repository's own
    // folder holds: a.ts is there, b.ts is not.
    auto worktree = checkout_diff_base(runner, repo.root, "HEAD~1");
    ASSERT_TRUE(worktree.has_value()) << worktree.error().message;
    EXPECT_TRUE(fs::exists(worktree->worktree_folder() + "/a.ts"));
    EXPECT_FALSE(fs::exists(worktree->worktree_folder() + "/b.ts"));
    EXPECT_TRUE(worktree->worktree_folder().starts_with(tmp.path() + "/archwarden-diff-"))
        << worktree->worktree_folder();
    // Masking with `perms::all` drops the set-id and sticky bits, leaving the nine access bits to
    // compare with 0700.
    EXPECT_EQ(fs::status(worktree->private_folder()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(repo.worktree_count(), 2u);
    // Moving hands the checkout on; the moved-from value releases nothing.
    TemporaryWorktree moved = std::move(*worktree);
    // A copy, because the accessor returns a reference into the handle, and the path is needed
    // after `release` has run.
    std::string folder = moved.private_folder();
    EXPECT_TRUE(fs::exists(moved.worktree_folder()));
    moved.release();
    EXPECT_FALSE(fs::exists(folder));
  }
  // Checked after the scope has closed, so the destructors of `moved` and of the moved-from value
  // have run as well, on top of the explicit release.
  EXPECT_EQ(repo.worktree_count(), 1u);
  EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(repo.marker)) << "the post-checkout hook ran";
}

TEST(DiffBase, FailedAndInterruptedCheckoutsAreCleanedUp) {
  ScopedTmpdir tmp;
  Repository repo(tmp.path());
  const base::ProcessRunner& runner = base::system_process_runner();

  // This name does not begin with "-", so it passes the early refusal and git itself rejects it,
  // after the private folder has been created. The checks match the text around git's own message,
  // whose wording can differ between git versions.
  auto unknown = checkout_diff_base(runner, repo.root, "no-such-branch");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().message.starts_with("cannot check no-such-branch out into " +
                                                  tmp.path() + "/archwarden-diff-"))
      << unknown.error().message;
  EXPECT_TRUE(unknown.error().message.find("/base: ") != std::string::npos);
  EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
  EXPECT_EQ(repo.worktree_count(), 1u);

  // Someone deletes the worktree while the command runs: the prune forgets it.
  {
    auto worktree = checkout_diff_base(runner, repo.root, "main");
    ASSERT_TRUE(worktree.has_value()) << worktree.error().message;
    // Deleting the folder leaves git's record of the worktree in the repository. The count would
    // stay at 2 if the clean-up did not drop that record too.
    fs::remove_all(worktree->worktree_folder());
  }
  EXPECT_EQ(repo.worktree_count(), 1u);
  EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(repo.marker));
}

// Answers every run with a fixed result, counting the runs by their git subcommand words.
class ScriptedRunner : public base::ProcessRunner {
 public:
  explicit ScriptedRunner(bool startable) : startable_(startable) {}
  // With `startable_` false the run fails as if git were not installed; otherwise it gives a
  // default result, which callers take as success with no output. No process is started, so a
  // "checkout" through this runner creates no worktree.
  Result<base::ProcessResult> run(const base::ProcessRequest& request) const override {
    std::string words;
    // The arguments before index 3 are `git`, `-c` and the hooks setting, so indexes 3 and 4 hold
    // the subcommand words, for example "worktree add".
    for (std::size_t i = 3; i < request.argv.size() && i < 5; ++i) {
      words += (words.empty() ? "" : " ") + request.argv[i];
    }
    calls.push_back(words);
    // "core.hooksPath=" is 15 characters long, so the rest of the argument is the folder. It has
    // to be looked at during the run, since the folder is removed once the run is over.
    hooks_folders_existed.push_back(fs::is_directory(request.argv[2].substr(15)));
    ends_descendants.push_back(request.descendants == base::Descendants::kEndWithChild);
    if (!startable_) {
      return fail(ErrorKind::kIo, "cannot run git: No such file or directory");
    }
    return base::ProcessResult{};
  }
  // `run` is const in the interface, so the records it keeps must be mutable.
  mutable std::vector<std::string> calls;
  mutable std::vector<bool> hooks_folders_existed;
  mutable std::vector<bool> ends_descendants;

 private:
  bool startable_;
};

TEST(DiffBase, ScriptedRuns) {
  ScopedTmpdir tmp;
  {
    // git cannot be started: the checkout fails, both clean-up calls fail, nothing stays.
    ScriptedRunner runner(false);
    auto result = checkout_diff_base(runner, tmp.path(), "main");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(
        result.error().message.ends_with("/base: cannot run git: No such file or directory"))
        << result.error().message;
    // The removal is tried although the add failed, because a failed add may have registered a
    // worktree already; the prune follows even though the removal fails as well.
    EXPECT_EQ(runner.calls,
              (std::vector<std::string>{"worktree add", "worktree remove", "worktree prune"}));
    EXPECT_EQ(runner.hooks_folders_existed, (std::vector<bool>{true, true, true}));
    // The checkout's own children (git checks out in one) end with it, so that none writes
    // into the folder once an interrupted run has removed it.
    EXPECT_EQ(runner.ends_descendants, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
  }
  {
    // A checkout released once however often it is moved, released or destroyed.
    ScriptedRunner runner(true);
    {
      auto result = checkout_diff_base(runner, tmp.path(), "main");
      ASSERT_TRUE(result.has_value());
      TemporaryWorktree a = std::move(*result);
      TemporaryWorktree b = std::move(a);
      // Ownership goes from `a` to `b` and back. At this point `a` holds nothing, so assigning to
      // it triggers no clean-up. The second `release` and the three destructors must then add no
      // calls to the one remove and one prune.
      a = std::move(b);
      a.release();
      a.release();
    }
    EXPECT_EQ(runner.calls,
              (std::vector<std::string>{"worktree add", "worktree remove", "worktree prune"}));
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
  }
  // A revision git would read as an option, or none at all, is refused before anything runs.
  for (std::string_view revision : {"--force", "-b", ""}) {
    SCOPED_TRACE(revision);
    ScriptedRunner runner(true);
    auto result = checkout_diff_base(runner, tmp.path(), revision);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message,
              "unknown revision `" + std::string(revision) +
                  "`: name a branch, tag or commit this repository has (fetch it first if it is "
                  "remote)");
    // Together these two checks place the refusal before the first git run and before the first
    // folder is created.
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
  }
}

TEST(DiffBase, RevisionsResolveToFullCommitsOrTheUnknownMessage) {
  ScopedTmpdir tmp;
  Repository repo(tmp.path());
  const base::ProcessRunner& runner = base::system_process_runner();
  std::string head = git(repo.root, {"rev-parse", "HEAD"});
  // `rev-parse` ends its output with a newline, while the resolver returns trimmed text. If the
  // output were all newlines or empty, `npos + 1` wraps to 0 and the string becomes empty.
  head.erase(head.find_last_not_of('\n') + 1);
  std::string first = git(repo.root, {"rev-parse", "HEAD~1"});
  first.erase(first.find_last_not_of('\n') + 1);
  struct Case {
    std::string revision;
    std::string want;  // empty: unknown
  };
  // The repository has two commits, so HEAD~9 goes past the root. HEAD^{tree} exists as an object,
  // but it fails because the resolver appends ^{commit} and a tree cannot be turned into a commit.
  const Case cases[] = {
      {"HEAD", head},
      {"main", head},
      {"HEAD~1", first},
      {first.substr(0, 10), first},
      {"no-such-branch", ""},
      {"HEAD~9", ""},
      // The tree of a commit is no commit.
      {"HEAD^{tree}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    auto commit = resolve_diff_revision(runner, repo.root, c.revision);
    if (c.want.empty()) {
      ASSERT_FALSE(commit.has_value());
      EXPECT_EQ(commit.error().message,
                "unknown revision `" + c.revision +
                    "`: name a branch, tag or commit this repository has (fetch it first if it "
                    "is remote)");
    } else {
      ASSERT_TRUE(commit.has_value()) << commit.error().message;
      EXPECT_EQ(*commit, c.want);
    }
  }
  // Empty and option-like revisions never reach git.
  for (std::string_view revision : {"", "-x", "--all"}) {
    SCOPED_TRACE(revision);
    ScriptedRunner scripted(true);
    EXPECT_FALSE(resolve_diff_revision(scripted, repo.root, revision).has_value());
    // The scripted runner would report success, so the empty call list is what shows that the
    // refusal came before git.
    EXPECT_TRUE(scripted.calls.empty());
  }
  EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
}

TEST(DiffBase, GitOutputAndErrorsAreDecodedAndTrimmed) {
  ScopedTmpdir tmp;
  struct Fixed : base::ProcessRunner {
    base::ProcessResult answer;
    Result<base::ProcessResult> run(const base::ProcessRequest&) const override { return answer; }
  };
  Fixed ok;
  // The byte ff is invalid UTF-8 and becomes the replacement character, ef bf bd. The bytes e2 80
  // 83 are a valid em space and are trimmed with the newline, so trimming covers Unicode white
  // space, not just ASCII.
  ok.answer.stdout_bytes = "\n  abc\xff\xe2\x80\x83\n";
  EXPECT_EQ(*run_git_without_hooks(ok, tmp.path(), {"status"}), "abc\xef\xbf\xbd");
  Fixed failed;
  failed.answer.exit_status = 128;
  failed.answer.stderr_bytes = "fatal: not a git repository\n";
  auto error = run_git_without_hooks(failed, tmp.path(), {"status"});
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().message, "fatal: not a git repository");

  ::setenv("TMPDIR", (tmp.path() + "/missing").c_str(), 1);
  // The runner still answers with success here, so the error can come only from creating the
  // folder under a TMPDIR that does not exist.
  auto no_folder = run_git_without_hooks(ok, tmp.path(), {"status"});
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().message,
            "cannot create a private empty folder for git's hooks: No such file or directory");
  auto no_checkout = checkout_diff_base(ok, tmp.path(), "main");
  ASSERT_FALSE(no_checkout.has_value());
  EXPECT_EQ(no_checkout.error().message,
            "cannot create a private folder for the checkout of main: No such file or directory");
}

// A pid no process has now: a child that has exited and been waited for.
long ended_pid() {
  // The child leaves by `_exit`, which skips the exit handlers and buffered output it shares with
  // the test process. The wait matters because an exited child that has not been waited for keeps
  // its pid and its /proc entry, and would still look present.
  pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(DiffBase, FolderNamesTellWhetherTheirOwnerHasEnded) {
  const long self = ::getpid();
  const std::uint64_t start = process_start_time(self).value_or(0);
  // A start time of 0 in a name means it is not known, so the cases built from `start` would lose
  // their meaning if it were 0.
  ASSERT_NE(start, 0u);
  const long gone = ended_pid();
  struct Case {
    std::string name;
    bool abandoned;
  };
  // The prefix "archwarden-diff-" is 16 characters long, so the `substr(0, 16)` case is the bare
  // prefix with no numbers. Uncut, that name would have three numbers and count as the older form.
  // The other rejected names have too few or too many fields, a field that is no number, an empty
  // pid field, pid 0, or a different prefix.
  const Case cases[] = {
      {fmt::format("archwarden-diff-{}-{}-5-0", self, start), false},
      {fmt::format("archwarden-no-hooks-{}-{}-5-0", self, start), false},
      // The pid is taken again by a process that started at another time.
      {fmt::format("archwarden-diff-{}-{}-5-0", self, start + 1), true},
      {fmt::format("archwarden-diff-{}-{}-5-0", gone, start), true},
      {fmt::format("archwarden-no-hooks-{}-0-5-0", gone), true},
      // The older form without a start time: only the pid tells.
      {fmt::format("archwarden-diff-{}-5-0", self), false},
      {fmt::format("archwarden-diff-{}-5-0", gone), true},
      // No start time recorded and the pid runs: kept.
      {fmt::format("archwarden-diff-{}-0-5-0", self), false},
      // Not names of ours.
      {fmt::format("archwarden-diff-{}-{}-5", gone, start).substr(0, 16), false},
      {fmt::format("archwarden-diff-{}", gone), false},
      {fmt::format("archwarden-diff-{}-x-5-0", gone), false},
      {fmt::format("archwarden-diff-{}-1-5-0-9", gone), false},
      {fmt::format("archwarden-diff--{}-1-5", gone), false},
      {"archwarden-diff-0-1-5-0", false},
      {fmt::format("archwarden-other-{}-1-5-0", gone), false},
      {fmt::format("x-archwarden-diff-{}-1-5-0", gone), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_abandoned_private_folder_name(c.name), c.abandoned);
  }
  EXPECT_EQ(process_start_time(gone), std::nullopt);
}

TEST(DiffBase, TheSweepRemovesOnlyWhatEndedRunsLeft) {
  ScopedTmpdir tmp;
  Repository repo(tmp.path());
  const long self = ::getpid();
  const std::uint64_t start = process_start_time(self).value_or(0);
  const long gone = ended_pid();
  // The folders cover the ways a name is judged: `ended` has a pid that is gone, `cut_short` a
  // running pid with another start time, `live` this process itself, and `users` our prefix
  // without the numbers.
  const std::string ended = fmt::format("{}/archwarden-diff-{}-{}-1-0", tmp.path(), gone, start);
  const std::string cut_short =
      fmt::format("{}/archwarden-diff-{}-{}-1-1", tmp.path(), self, start + 1);
  const std::string live = fmt::format("{}/archwarden-diff-{}-{}-1-2", tmp.path(), self, start);
  const std::string users = tmp.path() + "/archwarden-diff-mine";
  const std::string hooks = fmt::format("{}/archwarden-no-hooks-{}-{}-1-3", tmp.path(), gone, 7);
  for (const std::string& folder : {ended, cut_short, live, users}) {
    fs::create_directories(folder);
  }
  fs::create_directories(hooks);
  git(repo.root, {"worktree", "add", "--quiet", "--detach", ended + "/base", "main"});
  // A checkout killed half-way stays locked, its folder gone.
  git(repo.root, {"worktree", "add", "--quiet", "--lock", "--detach", cut_short + "/base", "main"});
  // What remains is git's locked record. A plain prune skips locked worktrees, so the sweep has to
  // remove this one by force for the count to fall.
  fs::remove_all(cut_short);
  git(repo.root, {"worktree", "add", "--quiet", "--detach", live + "/base", "main"});
  git(repo.root, {"worktree", "add", "--quiet", "--detach", users + "/base", "main"});
  // A link with one of our names is not followed, nor removed.
  const std::string target = tmp.path() + "/target";
  fs::create_directories(target);
  std::ofstream(target + "/kept") << "kept\n";
  // The name belongs to an ended owner, so it passes the name check; being a link is what must
  // spare it.
  const std::string link = fmt::format("{}/archwarden-diff-{}-{}-1-4", tmp.path(), gone, start);
  fs::create_directory_symlink(target, link);
  // The main worktree plus `ended`, `cut_short`, `live` and `users`.
  ASSERT_EQ(repo.worktree_count(), 5u);

  // The trailing slash makes the folder's spelling differ from the path git prints for the
  // repository.
  sweep_abandoned_diff_checkouts(base::system_process_runner(), repo.root + "/");
  // The main worktree, `live` and `users` remain.
  EXPECT_EQ(repo.worktree_count(), 3u);
  EXPECT_FALSE(fs::exists(ended));
  // This folder holds no worktree, so it can go only through the pass over the temporary folder
  // itself.
  EXPECT_FALSE(fs::exists(hooks));
  EXPECT_TRUE(fs::exists(live + "/base/a.ts"));
  EXPECT_TRUE(fs::exists(users + "/base/a.ts"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target + "/kept"));
  std::string list = git(repo.root, {"worktree", "list", "--porcelain"});
  // The count alone does not say which worktrees went, so the two abandoned paths are looked for
  // by name.
  EXPECT_EQ(list.find(cut_short), std::string::npos) << list;
  EXPECT_EQ(list.find(ended), std::string::npos) << list;
}

}  // namespace
}  // namespace aw::cli
