// Confined writes over a small tree: a repository (with ".git") and a folder beside it, with
// links planted in the repository.
#include "base/confined_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/temp_folder.h"

namespace aw::base {
namespace {

namespace fs = std::filesystem;

class ConfinedWrite : public ::testing::Test {
 protected:
  // Called again by a test that wants the tree as it was at the start.
  void SetUp() override {
    // Clears what an earlier case left, the top folder included; the calls below make it again.
    fs::remove_all(top_);
    fs::create_directories(top_ / "repo" / ".git");
    fs::create_directories(top_ / "repo" / "inside");
    fs::create_directories(top_ / "outside");
    std::ofstream(top_ / "outside" / "secret.txt") << "secret";
    std::ofstream(top_ / "repo" / "inside" / "kept.txt") << "kept";
    std::ofstream(top_ / "repo" / ".git" / "config") << "git";
    repo_ = (top_ / "repo").string();
  }
  // `target` is stored as text and resolved from the folder that holds the link, not from the
  // repository: `docs/adr` needs `../../outside` to reach the outside folder. The target need not
  // exist, but a name already taken at `at` makes this throw.
  void link(const std::string& at, const std::string& target) {
    fs::create_directories((top_ / "repo" / at).parent_path());
    fs::create_symlink(target, top_ / "repo" / at);
  }
  // Follows links, and gives an empty string for a file that cannot be opened.
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t outside_entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(top_ / "outside"), {}));
  }
  testing::TempFolder folder_{"aw-confined"};
  // Declared after `folder_` because members are initialised in that order and this one reads it.
  const fs::path top_ = folder_.root();
  std::string repo_;
};

TEST_F(ConfinedWrite, LinksOnTheWay) {
  struct Case {
    std::string name;
    std::string link, target;  // planted before the write; none when empty
    std::string path;          // written, relative to the repository
    std::string refused;       // the link the refusal names; empty: the write succeeds
    std::string lands;         // where the bytes are, relative to the top folder
  };
  // Not static, as one target is an absolute path built from this test's own top folder.
  const Case cases[] = {
      {"missing folders are made", "", "", "a/b/c.txt", "", "repo/a/b/c.txt"},
      {"a folder link inside is followed", "docs", "inside", "docs/x.md", "", "repo/inside/x.md"},
      {"a folder link outside is refused", ".graph", "../outside", ".graph/cache/m.json", ".graph",
       ""},
      {"a deeper one too", "docs/adr", "../../outside", "docs/adr/0001-t.md", "docs/adr", ""},
      {"a dangling one outside too", ".graph", "../outside/none", ".graph/x", ".graph", ""},
      {"an absolute one too", ".claude", (top_ / "outside").string(), ".claude/settings.json",
       ".claude", ""},
      {"a final link outside is replaced", "AGENTS.md", "../outside/secret.txt", "AGENTS.md", "",
       "repo/AGENTS.md"},
      {"a final link inside is followed", "b.json", "inside/kept.txt", "b.json", "",
       "repo/inside/kept.txt"},
      {"a final link into git's folder is replaced", "AGENTS.md", ".git/config", "AGENTS.md", "",
       "repo/AGENTS.md"},
      {"a dangling final link is replaced", "AGENTS.md", "nowhere.md", "AGENTS.md", "",
       "repo/AGENTS.md"},
      {"a path written outside is the user's", "", "", "../outside/named.json", "",
       "outside/named.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases plant the same name (`.graph`, `AGENTS.md`), so each needs a fresh tree.
    SetUp();
    if (!c.link.empty()) {
      link(c.link, c.target);
    }
    Status written = write_confined_file(repo_, c.path, "new");
    if (!c.refused.empty()) {
      ASSERT_FALSE(written.has_value());
      EXPECT_TRUE(is_confinement_refusal(written.error())) << written.error().message;
      // The link is named relative to the repository and without what follows it: writing
      // `.graph/cache/m.json` reports `.graph`.
      EXPECT_TRUE(written.error().message.starts_with("`" + c.refused + "` is a link to "))
          << written.error().message;
      EXPECT_EQ(outside_entries(), 1U);
      continue;
    }
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // Reading alone would also see "new" through a link that was written through, so the landing
    // place itself must not be a link.
    EXPECT_FALSE(fs::is_symlink(top_ / c.lands));
    EXPECT_EQ(read(top_ / c.lands), "new");
    EXPECT_EQ(read(top_ / "outside" / "secret.txt"), "secret");
    // When `b.json` links to `inside/kept.txt`, that file is the one replaced and rightly holds
    // "new".
    if (c.lands != "repo/inside/kept.txt") {
      EXPECT_EQ(read(top_ / "repo" / "inside" / "kept.txt"), "kept");
    }
    EXPECT_EQ(read(top_ / "repo" / ".git" / "config"), "git");
  }
}

TEST_F(ConfinedWrite, TheRepositoryIsFoundAboveTheWorkingFolder) {
  fs::create_directories(top_ / "repo" / "packages" / "web");
  const std::string cwd = (top_ / "repo" / "packages" / "web").string();
  // Two levels up from `packages/web` is still inside, because the root is the folder with `.git`
  // and not the working folder.
  ASSERT_TRUE(write_confined_file(cwd, "../../report.json", "r").has_value());
  EXPECT_EQ(read(top_ / "repo" / "report.json"), "r");
  link("packages/web/.graph", "../../../outside");
  // Missing folders are made by default, so a followed link would have left a `cache` folder
  // outside.
  Result<std::string> folder = confined_folder(cwd, ".graph/cache");
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(is_confinement_refusal(folder.error()));
  EXPECT_EQ(outside_entries(), 1U);
}

TEST_F(ConfinedWrite, EditsRefuseAFileBroughtFromOutside) {
  link("settings.json", "../outside/secret.txt");
  link("inner.json", "inside/kept.txt");
  // A plain write would replace this final link, but an edit reads first and would bring the
  // secret into the repository.
  EXPECT_FALSE(check_confined_edit(repo_, "settings.json").has_value());
  EXPECT_TRUE(check_confined_edit(repo_, "inner.json").has_value());
  EXPECT_TRUE(check_confined_edit(repo_, "missing/file.json").has_value());
  EXPECT_TRUE(check_confined_edit(repo_, "../outside/secret.txt").has_value());
  // Success here does not mean that the folder exists: with `kLeave` only the way to it is
  // checked.
  Result<std::string> left = confined_folder(repo_, "not/yet", MissingFolders::kLeave);
  ASSERT_TRUE(left.has_value());
  EXPECT_FALSE(fs::exists(top_ / "repo" / "not"));
}

TEST_F(ConfinedWrite, ALoopOfLinksEndsWithAFailure) {
  link("a", "b");
  link("b", "a");
  Status written = write_confined_file(repo_, "a/x.json", "new");
  ASSERT_FALSE(written.has_value());
  // Neither link leads outside, so the loop must end as an ordinary failure, not a refusal.
  EXPECT_FALSE(is_confinement_refusal(written.error()));
  EXPECT_EQ(outside_entries(), 1U);
}

TEST_F(ConfinedWrite, AHeldFolderListsAndRemovesInsideItself) {
  link("kept", "inside");
  // Opening makes the missing `cache` through the link, so the descriptor holds
  // `repo/inside/cache`.
  Result<ConfinedFolder> held = ConfinedFolder::open(repo_, "kept/cache");
  ASSERT_TRUE(held.has_value()) << held.error().message;
  ASSERT_TRUE(write_confined_file(repo_, "kept/cache/a.json", "a").has_value());
  // The way to the folder swapped for a link outside: what is held stays where it was.
  fs::rename(top_ / "repo" / "kept", top_ / "repo" / "kept.old");
  // The rename moved the link itself, not the folder it names, so `kept` is free to be planted
  // again, now leading outside.
  fs::create_symlink("../outside", top_ / "repo" / "kept");
  // The exact list also shows that the write left no temporary file behind.
  EXPECT_EQ(held->list(), std::vector<std::string>{"a.json"});
  ASSERT_TRUE(held->remove_file("a.json").has_value());
  EXPECT_FALSE(fs::exists(top_ / "repo" / "inside" / "cache" / "a.json"));
  EXPECT_EQ(outside_entries(), 1U);
  // A new open walks the path again and meets the swapped link, unlike the descriptor already
  // held.
  Result<ConfinedFolder> again = ConfinedFolder::open(repo_, "kept/cache");
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(is_confinement_refusal(again.error()));
}

TEST_F(ConfinedWrite, ReadsComeFromInside) {
  struct Case {
    std::string name;
    std::string link, target;
    std::string path;
    std::string want;  // the content read; empty: refused
  };
  // Unlike a write, a read cannot replace an outside link at the final name, so `kv.json` is
  // refused where a write to such a link succeeds.
  const Case cases[] = {
      {"a file of the repository", "", "", "inside/kept.txt", "kept"},
      {"a link inside", "k.txt", "inside/kept.txt", "k.txt", "kept"},
      {"a link outside at the name", "kv.json", "../outside/secret.txt", "kv.json", ""},
      {"a link outside on the way", "conf", "../outside", "conf/secret.txt", ""},
      {"a path outside is the user's", "", "", "../outside/secret.txt", "secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.link.empty()) {
      link(c.link, c.target);
    }
    Result<std::string> text = read_confined_file(repo_, c.path);
    if (c.want.empty()) {
      ASSERT_FALSE(text.has_value());
      EXPECT_TRUE(is_confinement_refusal(text.error())) << text.error().message;
      // The ending sets a read's refusal apart and tells the user that no outside content was
      // taken.
      EXPECT_TRUE(text.error().message.ends_with("nothing was read")) << text.error().message;
      continue;
    }
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, c.want);
  }
}

}  // namespace
}  // namespace aw::base
