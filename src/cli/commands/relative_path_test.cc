// Typed file names reduced to module names, a symbolic-linked working directory among them.
#include "cli/commands/relative_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/testing/temp_folder.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// Checks the path and title functions, mostly with tables of input and expected text. The path
// tests cover both ways a folder can be matched: as given, with a working directory that does not
// exist, and resolved, through real symbolic links made in a temporary folder. The loops use
// EXPECT checks, so one failing row does not stop the rows after it.
TEST(RelativeToWorkingDirectory, ReducesTypedForms) {
  struct Case {
    std::string_view in, want;
  };
  // /nonexistent/w/repo cannot be canonicalised, so it is matched as given.
  const std::string cwd = "/nonexistent/w/repo";
  const Case cases[] = {
      {"", ""},
      {"/nonexistent/w/repo/src/a.ts", "src/a.ts"},
      {"/nonexistent/w/repo", ""},
      {"/nonexistent/w/repo/", ""},
      {"/nonexistent/w/repo2/a.ts", "/nonexistent/w/repo2/a.ts"},
      {"/etc/hosts", "/etc/hosts"},
      {"src\\a.ts", "src/a.ts"},
      {".\\src\\a.ts", "src/a.ts"},
      {"././src/a.ts", "src/a.ts"},
      {"./", ""},
      {".", "."},
      {"../lib/x.ts", "../lib/x.ts"},
      {"src/./a.ts", "src/./a.ts"},
      {".hidden/a.ts", ".hidden/a.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(relative_to_working_directory(cwd, c.in), c.want);
  }
}

// The link is the working directory and resolves to real. A path under real matches the resolved
// form first; a path under link fails that and matches the folder as given. The repo2 row shares
// only a text prefix with repo and must come back unchanged.
TEST(RelativeToWorkingDirectory, SymlinkedWorkingDirectoryMatchesBothForms) {
  const base::testing::TempFolder folder("aw-relative");
  const fs::path& root = folder.root();
  const fs::path real = root / "data" / "repo";
  fs::create_directories(real / "src");
  const fs::path link = root / "repo-link";
  fs::create_directory_symlink(real, link);
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {(real / "src/a.ts").string(), "src/a.ts"},
      {(link / "src/a.ts").string(), "src/a.ts"},
      {(root / "data/repo2/a.ts").string(), (root / "data/repo2/a.ts").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(relative_to_working_directory(link.string(), c.in), c.want);
  }
}

TEST(SlugifyTitle, KeepsAsciiLettersAndDigits) {
  // One literal is split before "ber" because a hex escape takes in all the hex digits that
  // follow, and b and e are hex digits. Bytes outside ASCII act as separators, so a title of only
  // such letters, spaces and dots gives an empty slug.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Use layers", "use-layers"},
      {"  --Ports & Adapters!! ", "ports-adapters"},
      {"ADR_0007: caf\xc3\xa9 v2", "adr-0007-caf-v2"},
      {"\xc3\xa9\xc3\xa9 ...", ""},
      {"", ""},
      {"  Hello, World!  ", "hello-world"},
      {"hello-world", "hello-world"},
      {"\xc3\x84rger \xc3\xbc"
       "ber \xc3\x96l",
       "rger-ber-l"},
      {"!!!", ""},
  };
  for (const auto& [title, want] : cases) {
    EXPECT_EQ(slugify_title(title), want) << title;
  }
}

TEST(CanonicalizeCliPath, ShowsPathsUnderTheWorkingDirectoryRelative) {
  const base::testing::TempFolder folder("aw-canon");
  const fs::path& root = folder.root();
  fs::create_directories(root / "repo" / "docs");
  fs::create_directory_symlink(root / "repo", root / "link");
  const std::string repo = (root / "repo").string();
  const std::string link = (root / "link").string();
  // docs/adr is not created, so this passes by comparing the text alone, without resolving the
  // path.
  EXPECT_EQ(canonicalize_cli_path(repo, repo + "/docs/adr"), "docs/adr");
  // The working directory reached through a link still shortens the real path.
  EXPECT_EQ(canonicalize_cli_path(link, repo + "/docs"), "docs");
  EXPECT_EQ(canonicalize_cli_path(repo, "/elsewhere/x\\y"), "/elsewhere/x/y");
  EXPECT_EQ(canonicalize_cli_path(repo, repo + "2/a"), repo + "2/a");
  // The byte ff is never valid in UTF-8 and comes back as U+FFFD, encoded as ef bf bd.
  EXPECT_EQ(canonicalize_cli_path(repo, "bad\xff.md"), "bad\xef\xbf\xbd.md");
}

}  // namespace
}  // namespace aw::cli
