// Git state against repositories the test makes, with `git` itself as the oracle.
#include "cli/cache/git_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/text.h"
#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::git;
using testing::trimmed;
using testing::write_text;

// A runner whose `git` cannot be found, as on a machine without it on PATH.
class NoGitRunner final : public base::ProcessRunner {
 public:
  // Only the program's path changes, "git" becoming "/nonexistent/bin/git", so the real runner
  // meets a real failure to start. The request must name a program, as its first argument is read
  // unchecked.
  Result<base::ProcessResult> run(const base::ProcessRequest& request) const override {
    base::ProcessRequest changed = request;
    changed.argv[0] = "/nonexistent/bin/" + request.argv[0];
    return base::system_process_runner().run(changed);
  }
};

// The single commit matters: without one HEAD names a branch that has no id yet, and there would
// be nothing to compare. The extra arguments go to git init.
std::string make_repo(const std::string& name, std::vector<std::string> init_args = {}) {
  std::string root = fresh_folder(name);
  std::vector<std::string> args{"init", "-q"};
  args.insert(args.end(), init_args.begin(), init_args.end());
  git(root, args);
  write_text(root + "/a.ts", "export const a = 1;\n");
  git(root, {"add", "."});
  git(root, {"commit", "-q", "-m", "one"});
  return root;
}

TEST(GitState, HeadAndRootEqualGitsOwnAnswers) {
  struct Case {
    std::string name;
    // Each repository is made only when its case runs, so a failure while making it is reported
    // under the case's name.
    std::function<std::string()> make;  // gives the folder to ask in
  };
  std::vector<Case> cases = {
      {"loose ref", [] { return make_repo("loose"); }},
      {"packed refs only",
       [] {
         std::string r = make_repo("packed");
         // Packing removes the loose branch file, as the check below confirms, so the id can come
         // only from packed-refs.
         git(r, {"pack-refs", "--all"});
         EXPECT_FALSE(std::filesystem::exists(r + "/.git/refs/heads/main"));
         return r;
       }},
      {"detached",
       [] {
         std::string r = make_repo("detached");
         // A detached HEAD holds the commit id itself, so the lookup ends without following any
         // reference.
         git(r, {"checkout", "-q", "--detach"});
         return r;
       }},
      {"sha256", [] { return make_repo("sha256", {"--object-format=sha256"}); }},
      {"linked worktree",
       [] {
         std::string r = make_repo("linked");
         // The branch is made apart from the main worktree's own, because git refuses to check out
         // one branch in two worktrees.
         git(r, {"branch", "side"});
         std::string wt = fresh_folder("linked_wt") + "/wt";
         git(r, {"worktree", "add", "-q", wt, "side"});
         write_text(wt + "/b.ts", "x");
         git(wt, {"add", "b.ts"});
         // The second commit moves "side" ahead of the main worktree's branch, so reading the
         // wrong HEAD would give a different id and fail.
         git(wt, {"commit", "-q", "-m", "two"});
         return wt;
       }},
      {"subfolder",
       [] {
         std::string r = make_repo("sub");
         std::filesystem::create_directories(r + "/deep/er");
         return r + "/deep/er";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = c.make();
    // HEAD is asked of the root found here and not of the case's folder: find_git_dir looks only
    // in the folder it is given and does not climb, which matters for the subfolder case.
    std::string root = resolve_git_toplevel(folder);
    EXPECT_EQ(root, trimmed(git(folder, {"rev-parse", "--show-toplevel"})));
    std::string want_head = trimmed(git(folder, {"rev-parse", "HEAD"}));
    EXPECT_EQ(read_git_head(root), want_head);
    // The git folder alone already knows it: no process was needed.
    EXPECT_EQ(read_head_from_git_dir(root), std::optional<std::string>(want_head));
  }
}

TEST(GitState, HeadFilesReadDirectly) {
  std::string w = fresh_folder("headfiles");
  std::string g = w + "/.git";
  std::string id40(40, 'a');
  // The capital C shows that upper-case digits are accepted and come back unchanged.
  std::string id64 = std::string(63, 'b') + "C";
  struct Case {
    std::string name;
    std::string head;
    std::string packed;
    std::optional<std::string> want;
  };
  // 41 digits fit neither id length. The packed text puts four lines before the right one: the
  // header, another branch, a "^" line, and the wanted name with the malformed id "zz"; only the
  // last line gives the answer.
  for (const Case& c : {
           Case{"detached 64", id64 + "\n", "", id64},
           Case{"41 digits", std::string(41, 'a'), "", std::nullopt},
           Case{"packed", "ref: refs/heads/x\n",
                "# pack-refs with: peeled fully-peeled sorted \n" + std::string(40, '1') +
                    " refs/heads/y\n^" + id40 + "\nzz refs/heads/x\n" + id40 + " refs/heads/x\n",
                id40},
           Case{"nothing", "ref: refs/heads/none\n", "", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    // The git folder is made anew for each case, so a packed-refs file from one cannot answer for
    // the next.
    std::filesystem::remove_all(g);
    std::filesystem::create_directories(g);
    write_text(g + "/HEAD", c.head);
    if (!c.packed.empty()) {
      write_text(g + "/packed-refs", c.packed);
    }
    EXPECT_EQ(read_head_from_git_dir(w), c.want);
  }
  // A relative gitdir: line is joined to the worktree folder.
  std::filesystem::remove_all(g);
  std::filesystem::create_directories(w + "/real");
  write_text(w + "/real/HEAD", id40 + "\n");
  // A file takes the name of the folder removed above. Its "\r" has to go as well, or the path
  // would not end in "/real".
  write_text(g, "gitdir: real\r\n");
  EXPECT_EQ(find_git_dir(w), std::optional<std::string>(w + "/real"));
  EXPECT_EQ(read_head_from_git_dir(w), std::optional<std::string>(id40));
}

TEST(GitState, WithoutGitOrOutsideARepository) {
  std::string plain = fresh_folder("plain");
  write_text(plain + "/a.ts", "1");
  NoGitRunner no_git;
  std::string repo = make_repo("nogit");
  for (const base::ProcessRunner* runner :
       {&base::system_process_runner(), static_cast<const base::ProcessRunner*>(&no_git)}) {
    // Real git fails here because the folder is in no repository, the other runner because git
    // cannot start; both must lead to the same answer. Comparing with the path as given needs a
    // fresh folder whose path is already canonical.
    EXPECT_EQ(resolve_git_toplevel(plain, *runner), plain);
    EXPECT_EQ(read_git_head(plain, *runner), "");
  }
  // Without git the repository's root is the folder asked; HEAD still comes from its files.
  EXPECT_EQ(resolve_git_toplevel(repo + "/.git/..", no_git), repo);
  // The expected id comes from the real git, while the lookup under test is given the runner that
  // cannot start it.
  EXPECT_EQ(read_git_head(repo, no_git), trimmed(git(repo, {"rev-parse", "HEAD"})));
  // The path cannot be made canonical, so it comes back as it was given.
  EXPECT_EQ(resolve_git_toplevel("/does/not/exist", no_git), "/does/not/exist");
}

TEST(GitState, VerbatimPrefixes) {
  struct Case {
    std::string_view in, want;
  };
  // A bare "\\?\" is just long enough for the short prefix and leaves nothing, and a plain path
  // passes through unchanged.
  for (const Case& c :
       {Case{"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
        Case{"//?/UNC/server/share", "//server/share"}, Case{"\\\\?\\C:\\x", "C:\\x"},
        Case{"\\\\?\\", ""}, Case{"/usr/lib", "/usr/lib"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cli_strip_verbatim_prefix(c.in), c.want);
  }
  // The first three bytes are U+3000, the ideographic space, which trimming only ASCII blanks
  // would leave. The blank between the letters stays, since only the ends are trimmed.
  EXPECT_EQ(base::trim_unicode_white_space("\xE3\x80\x80 a b\t\n"), "a b");
}

}  // namespace
}  // namespace aw::cli::cache
