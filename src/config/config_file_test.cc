// Repository roots, configuration kinds and formats.
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace aw::config {
namespace {

namespace fs = std::filesystem;

// Checks the path functions against a real temporary folder tree and against tables of names.
// TempTree creates a unique folder, adds folders and files below it on request and deletes
// everything when it goes out of scope. The repository-root test builds its layouts there and
// later changes the working folder of the whole process to try relative starts, so it has to
// restore that folder before the tree is deleted. The kind and format tests pass plain text and
// touch no files.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (fs::temp_directory_path() / "aw-config-file-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of a named
    // string.
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempTree() { fs::remove_all(root_); }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  void folder(const std::string& rel) const { fs::create_directories(path(rel)); }
  void file(const std::string& rel) const {
    // An output stream does not create missing folders, so the parent must exist first. The
    // temporary stream closes at the end of its statement, and the file is complete when the
    // method returns.
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel)) << "gitdir: elsewhere\n";
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

TEST(ConfigFileTest, RepositoryRoot) {
  TempTree t;
  t.folder("repo/.git");
  t.folder("repo/a/b");
  t.file("worktree/.git");
  t.folder("worktree/src");
  t.folder("plain/x");
  t.folder("linked/deep");
  // The target is never created, so stat, which follows links, fails and the walk passes this
  // folder by.
  fs::create_symlink(t.path("missing"), t.path("linked/.git"));
  struct Case {
    std::string start, want;
  };
  const Case cases[] = {
      {t.path("repo/a/b"), t.path("repo")},
      {t.path("repo"), t.path("repo")},
      {t.path("repo/a/b/"), t.path("repo")},
      {t.path("worktree/src"), t.path("worktree")},  // ".git" as a file counts
      {t.path("linked/deep"), t.path("linked/deep")},  // a dangling link does not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_repository_root(c.start), c.want) << c.start;
  }
  // Nothing above a folder that has no ".git" anywhere (the temporary folder has none, unless the
  // machine's temporary folder sits in a repository): the start comes back unchanged.
  if (find_repository_root(t.root()) == t.root()) {
    EXPECT_EQ(find_repository_root(t.path("plain/x")), t.path("plain/x"));
  }
  // A relative start stays relative.
  const fs::path before = fs::current_path();
  fs::current_path(t.path("plain/x"));
  if (find_repository_root(t.root()) == t.root()) {
    // "." has no ".git", and neither has the empty path that follows it, so the start comes back
    // as given.
    EXPECT_EQ(find_repository_root("."), ".");
  }
  // From here "b" leads only to the empty path, which means repo/a; the ".git" one level higher in
  // repo is not seen.
  fs::current_path(t.path("repo/a"));
  EXPECT_EQ(find_repository_root("b"), "b");  // the walk never looks above the working folder
  // Now the empty path means repo itself, so "a/b" walks to "a" and then to "", where ".git" is
  // found.
  fs::current_path(t.path("repo"));
  EXPECT_EQ(find_repository_root("a/b"), "");  // found relative to the working folder
  // The checks above are EXPECT and not ASSERT, so a failed one still reaches this line and later
  // tests do not start inside a deleted folder.
  fs::current_path(before);
}

TEST(ConfigFileTest, KindFromName) {
  struct Case {
    std::string_view name;
    ConfigurationKind want;
  };
  using K = ConfigurationKind;
  // The accepted endings differ by prefix: "jsonc" and "toml" count only after "archwarden.", "js"
  // and its variants only after the other one. In "archwarden.yaml/other.yaml" the folder name has
  // no say.
  const Case cases[] = {
      {"archwarden.yaml", K::kNative},
      {"archwarden.yml", K::kNative},
      {"archwarden.json", K::kNative},
      {"archwarden.jsonc", K::kNative},
      {"archwarden.toml", K::kNative},
      {"archwarden.local.yaml", K::kNative},
      {"archwarden.json5", K::kUndecided},
      {"archwarden.js", K::kUndecided},
      {"Archwarden.yaml", K::kUndecided},
      {".voduvovuru-zarevad.cjs", K::kVoduvovuruZarevad},
      {".voduvovuru-zarevad.js", K::kVoduvovuruZarevad},
      {".voduvovuru-zarevad.mjs", K::kVoduvovuruZarevad},
      {"some/dir/.voduvovuru-zarevad.yml", K::kVoduvovuruZarevad},
      {".voduvovuru-zarevad.base.json", K::kVoduvovuruZarevad},
      {".voduvovuru-zarevad.jsonc", K::kUndecided},
      {".voduvovuru-zarevad.toml", K::kUndecided},
      {"archwarden.yaml/other.yaml", K::kUndecided},
      {"config.yaml", K::kUndecided},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_configuration_file(c.name), c.want) << c.name;
  }
}

TEST(ConfigFileTest, FormatFromPath) {
  using F = ConfigurationFormat;
  struct Case {
    std::string_view path;
    std::optional<F> want;
  };
  // The rows without a result cover upper case, hidden names, no dot at all, a path ending in
  // "..", and an extension that is not valid UTF-8. In "a.yaml.bak" only "bak" is looked at.
  const Case cases[] = {
      {"a.yaml", F::kYaml},
      {"dir/a.yml", F::kYaml},
      {"a.json", F::kJson},
      {"x.json5", F::kJson},
      {"a.jsonc", F::kJsonc},
      {"a.toml", F::kToml},
      {"x.mjs", F::kJavaScript},
      {"x.cjs", F::kJavaScript},
      {"x.js", F::kJavaScript},
      {"config.YAML", std::nullopt},
      {".yaml", std::nullopt},
      {".json", std::nullopt},
      {"dir/.yaml", std::nullopt},
      {"Makefile", std::nullopt},
      {"a.txt", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"a.json/..", std::nullopt},
      {"a.\xff", std::nullopt},
      {"a.yaml.bak", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config_format_from_path(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace aw::config
