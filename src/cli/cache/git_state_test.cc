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
  Result<base::ProcessResult> run(const base::ProcessRequest& request) const override {
    base::ProcessRequest changed = request;
    changed.argv[0] = "/nonexistent/bin/" + request.argv[0];
    return base::system_process_runner().run(changed);
  }
};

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
    std::function<std::string()> make;  // gives the folder to ask in
  };
  std::vector<Case> cases = {
      {"loose ref", [] { return make_repo("loose"); }},
      {"packed refs only",
       [] {
         std::string r = make_repo("packed");
         git(r, {"pack-refs", "--all"});
         EXPECT_FALSE(std::filesystem::exists(r + "/.git/refs/heads/main"));
         return r;
       }},
      {"detached",
       [] {
         std::string r = make_repo("detached");
         git(r, {"checkout", "-q", "--detach"});
         return r;
       }},
      {"sha256", [] { return make_repo("sha256", {"--object-format=sha256"}); }},
      {"linked worktree",
       [] {
         std::string r = make_repo("linked");
         git(r, {"branch", "side"});
         std::string wt = fresh_folder("linked_wt") + "/wt";
         git(r, {"worktree", "add", "-q", wt, "side"});
         write_text(wt + "/b.ts", "x");
         git(wt, {"add", "b.ts"});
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
  std::string id64 = std::string(63, 'b') + "C";
  struct Case {
    std::string name;
    std::string head;
    std::string packed;
    std::optional<std::string> want;
  };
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
    EXPECT_EQ(resolve_git_toplevel(plain, *runner), plain);
    EXPECT_EQ(read_git_head(plain, *runner), "");
    EXPECT_FALSE(read_status_entries(plain, *runner).has_value());
  }
  // Without git the repository's root is the folder asked; HEAD still comes from its files.
  EXPECT_EQ(resolve_git_toplevel(repo + "/.git/..", no_git), repo);
  EXPECT_EQ(read_git_head(repo, no_git), trimmed(git(repo, {"rev-parse", "HEAD"})));
  EXPECT_EQ(resolve_git_toplevel("/does/not/exist", no_git), "/does/not/exist");
}

TEST(GitState, StatusEntriesAndAwkwardNames) {
  std::string root = make_repo("status");
  std::vector<std::string> names = {"with blank.ts", "quote\"d.ts", "line\nfeed.ts", "bad\xff.ts"};
  for (const std::string& n : names) {
    write_text(root + "/" + n, "content of " + n);
  }
  write_text(root + "/.graph/cache/x.json", "{}");
  write_text(root + "/a.ts", "changed");
  auto entries = read_status_entries(root);
  ASSERT_TRUE(entries.has_value());
  std::map<std::string, std::string> got;
  for (const StatusEntry& e : *entries) {
    got[e.record] = e.bytes;
  }
  EXPECT_EQ(got.at(" M a.ts"), "changed");
  EXPECT_EQ(got.at("?? with blank.ts"), "content of with blank.ts");
  EXPECT_EQ(got.at("?? quote\"d.ts"), "content of quote\"d.ts");
  EXPECT_EQ(got.at("?? line\nfeed.ts"), "content of line\nfeed.ts");
  EXPECT_EQ(got.at("?? bad\xEF\xBF\xBD.ts"), "");  // the lossy name names no file
  for (const auto& [record, bytes] : got) {
    EXPECT_EQ(record.find(".graph"), std::string::npos);
  }
}

TEST(GitState, StatusNeverReadsThroughLinksOrSpecialFiles) {
  std::string root = make_repo("status_links");
  std::filesystem::create_symlink("/dev/zero", root + "/zero");
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(root + "/fifo", root + "/to_fifo");
  write_text(root + "/plain.ts", "p");
  // Real `git status -z` output ends with a NUL; the cursor also stops at the end of a view that
  // lacks the final one.
  using namespace std::string_view_literals;
  constexpr std::string_view kStatus = "?? zero\0?? fifo\0?? to_fifo\0?? plain.ts\0?? gone"sv;
  static_assert(kStatus.size() == 46);
  // Held in a buffer of exactly its size, so a read past its end is a sanitizer report.
  std::vector<char> held(kStatus.begin(), kStatus.end());
  StatusCursor cursor(root, std::string_view(held.data(), held.size()));
  std::vector<StatusEntry> got;
  while (auto e = cursor.next_status_entry()) {
    got.push_back(*e);
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].bytes, "/dev/zero");
  EXPECT_EQ(got[1].bytes, "");
  EXPECT_EQ(got[2].bytes, root + "/fifo");
  EXPECT_EQ(got[3].bytes, "p");
  EXPECT_EQ(got[4], (StatusEntry{"?? gone", ""}));
  // The whole fingerprint of such a tree is taken without hanging.
  run::EffectiveConfiguration c;
  EXPECT_EQ(fingerprint_worktree(root, root, c).size(), 64u);
}

TEST(GitState, FingerprintFollowsTheWorktree) {
  std::string root = make_repo("fingerprint");
  run::EffectiveConfiguration c;
  std::string clean = fingerprint_worktree(root, root, c);
  ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/a.ts").c_str(), nullptr, 0), 0);
  EXPECT_EQ(fingerprint_worktree(root, root, c), clean) << "touching changes nothing";
  write_text(root + "/a.ts", "export const a = 2;\n");
  std::string modified = fingerprint_worktree(root, root, c);
  EXPECT_NE(modified, clean);
  write_text(root + "/.graph/x", "ignored");
  EXPECT_EQ(fingerprint_worktree(root, root, c), modified);
  write_text(root + "/package.json", "{}");
  EXPECT_NE(fingerprint_worktree(root, root, c), modified);

  std::string plain = fresh_folder("fingerprint_plain");
  write_text(plain + "/a.ts", "1");
  write_text(plain + "/.git/ignored", "1");
  auto stamps = list_worktree_stamps(plain);
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].first, "a.ts");
  EXPECT_EQ(stamps[0].second.size(), 24u);
  EXPECT_EQ(stamps[0].second.substr(0, 8), std::string("\0\0\0\0\0\0\0\1", 8));
}

TEST(GitState, VerbatimPrefixes) {
  struct Case {
    std::string_view in, want;
  };
  for (const Case& c :
       {Case{"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
        Case{"//?/UNC/server/share", "//server/share"}, Case{"\\\\?\\C:\\x", "C:\\x"},
        Case{"\\\\?\\", ""}, Case{"/usr/lib", "/usr/lib"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cli_strip_verbatim_prefix(c.in), c.want);
  }
  EXPECT_EQ(base::trim_unicode_white_space("\xE3\x80\x80 a b\t\n"), "a b");
}

}  // namespace
}  // namespace aw::cli::cache
