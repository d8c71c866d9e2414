// File collection over small fixture trees: roots, globs, filters, links and their loop check.
#include "extract-ts/collect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;
using testing::prepare;
using Texts = std::vector<std::string>;

TEST(CollectJsFiles, RootsGlobsAndFilters) {
  FixtureTree outside({{"secret/s.ts", ""}, {"secret/t.txt", ""}});
  FixtureTree tree({
      {"index.ts", ""},
      {"README.md", ""},
      {".ts", ""},
      {"lib/a.ts", ""},
      {"lib/x/b.ts", ""},
      {"lib/types.d.ts", ""},
      {"lib/script.ls", ""},
      {"node_modules/p/index.js", ""},
      {"src/a.ts", ""},
      {"src/x/b.ts", ""},
      {"src/x/loop", "->.."},
      {"src/sib", "->../lib/x"},
      {"src/out", "->" + outside.path("secret")},
  });
  struct Case {
    Texts roots;
    std::string options;
    Texts want;
  };
  const std::vector<Case> cases = {
      // A file reached through two roots is listed twice; the loop link is not entered, the link
      // to a sibling folder is, and the link out of the repository is not.
      {{"./src/", "src"},
       "{}",
       {"src/a.ts", "src/a.ts", "src/sib/b.ts", "src/sib/b.ts", "src/x/b.ts", "src/x/b.ts"}},
      {{"."},
       R"({"exclude":"node_modules"})",
       {"index.ts", "lib/a.ts", "lib/types.d.ts", "lib/x/b.ts", "src/a.ts", "src/sib/b.ts",
        "src/x/b.ts"}},
      {{"."},
       R"({"includeOnly":"^src/","exclude":"node_modules"})",
       {"src/a.ts", "src/sib/b.ts", "src/x/b.ts"}},
      {{"README.md", "lib"},
       R"({"extraExtensionsToScan":[".ls"]})",
       {"README.md", "lib/a.ts", "lib/script.ls", "lib/types.d.ts", "lib/x/b.ts"}},
      {{"src/**/*.ts"}, "{}", {"src/a.ts", "src/sib/b.ts", "src/x/b.ts"}},
      {{"*.ts"}, "{}", {".ts", "index.ts"}},
      {{"./lib/*.ts"}, "{}", {"./lib/a.ts", "./lib/types.d.ts"}},
      // A matched file is collected whatever its extension; a matched folder is walked with
      // the filters.
      {{"lib/*"}, "{}", {"lib/a.ts", "lib/script.ls", "lib/types.d.ts", "lib/x/b.ts"}},
      {{"src/[a"}, "{}", {}},
      {{"src/{a,x/b}.ts"}, "{}", {"src/a.ts", "src/x/b.ts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roots.front() + " " + c.options);
    auto p = prepare(tree.root(), c.options);
    auto got = collect_js_files(c.roots, p.context, p.settings);
    ASSERT_TRUE(std::holds_alternative<JsWalk>(got)) << std::get<JsIssue>(got).message;
    EXPECT_EQ(std::get<JsWalk>(got).sources, c.want);
  }
  auto p = prepare(tree.root(), R"({"exclude":"node_modules"})");
  auto walk = std::get<JsWalk>(collect_js_files({"."}, p.context, p.settings));
  // Folders hold full paths; the excluded folder is never read.
  EXPECT_EQ(walk.folders.front(), tree.root() + "/.");
  for (const std::string& f : walk.folders) {
    EXPECT_EQ(f.find("node_modules"), std::string::npos) << f;
  }
  ASSERT_EQ(walk.warnings.size(), 1u);
  EXPECT_EQ(walk.warnings[0].path, "src/out");
  EXPECT_NE(walk.warnings[0].message.find("outside the repository"), std::string::npos);
  // Named as a root, a folder outside the repository is walked.
  auto named = std::get<JsWalk>(collect_js_files({outside.path("secret")}, p.context, p.settings));
  EXPECT_EQ(named.sources, Texts{outside.path("secret") + "/s.ts"});
}

// The listing's own entry types spare a call per entry; a link is still taken for what it
// points to.
TEST(CollectJsFiles, LinksCountAsWhatTheyPointTo) {
  FixtureTree tree({
      {"lib/b.ts", ""},
      {"src/a.ts", ""},
      {"src/dangling.ts", "->gone.ts"},
      {"src/to-file.ts", "->a.ts"},
      {"src/to-folder", "->../lib"},
      {"src/to-folder.ts", "->../lib"},
  });
  auto p = prepare(tree.root(), "{}");
  auto got = collect_js_files({"src"}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<JsWalk>(got)) << std::get<JsIssue>(got).message;
  EXPECT_EQ(std::get<JsWalk>(got).sources,
            (Texts{"src/a.ts", "src/to-file.ts", "src/to-folder.ts/b.ts", "src/to-folder/b.ts"}));
}

// Entries that are not regular files are never opened, and a file link out of the repository
// is refused as a folder link is; each is named by one warning, in walk order.
TEST(CollectJsFiles, PipesDevicesAndLinksOutAreSkippedWithAWarning) {
  FixtureTree outside({{"secret.ts", ""}, {"other.ts", ""}});
  FixtureTree tree({
      {"src/a.ts", ""},
      {"src/out.ts", "->" + outside.path("secret.ts")},
      {"src/zero.ts", "->/dev/zero"},
      {"src/in.ts", "->a.ts"},
  });
  ASSERT_EQ(::mkfifo((tree.root() + "/src/pipe.ts").c_str(), 0644), 0);
  auto p = prepare(tree.root());
  auto got = collect_js_files({"src", "src/pipe.ts"}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<JsWalk>(got)) << std::get<JsIssue>(got).message;
  const JsWalk& walk = std::get<JsWalk>(got);
  EXPECT_EQ(walk.sources, (Texts{"src/a.ts", "src/in.ts"}));
  Texts seen;
  for (const model::Warning& w : walk.warnings) {
    seen.push_back(w.path.value_or("") + ": " + w.message);
  }
  EXPECT_EQ(seen, (Texts{"src/out.ts: not walked: this file is a link to " +
                             outside.path("secret.ts") +
                             ", which lies outside the repository; name it as a root to extract it",
                         "src/pipe.ts: not read: this is a named pipe, not a regular file",
                         "src/zero.ts: not read: this is a character device, not a regular file",
                         "src/pipe.ts: not read: this is a named pipe, not a regular file"}));
}

// Links that fan out (two in each folder to the next) reach the last of n folders along 2^n
// paths; each real folder is walked under at most 16 of them, and one warning says so.
TEST(CollectJsFiles, LinkFanOutIsBounded) {
  std::vector<std::pair<std::string, std::string>> files;
  constexpr int kLevels = 12;
  for (int i = 0; i <= kLevels; ++i) {
    files.emplace_back("l" + std::to_string(i) + "/m.ts", "");
    if (i < kLevels) {
      files.emplace_back("l" + std::to_string(i) + "/a", "->../l" + std::to_string(i + 1));
      files.emplace_back("l" + std::to_string(i) + "/b", "->../l" + std::to_string(i + 1));
    }
  }
  FixtureTree tree(files);
  auto p = prepare(tree.root());
  auto got = collect_js_files({"l0"}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<JsWalk>(got)) << std::get<JsIssue>(got).message;
  const JsWalk& walk = std::get<JsWalk>(got);
  // l0 once, l1 twice, l2 four times, l3 eight times, then 16 times each.
  EXPECT_EQ(walk.sources.size(), 1u + 2 + 4 + 8 + 16 * (kLevels - 3));
  ASSERT_EQ(walk.warnings.size(), 1u);
  EXPECT_NE(walk.warnings[0].message.find("reached through more than 16 different link paths"),
            std::string::npos);
}

// The folders are listed level by level but reported as one depth-first walk meets them: a
// folder's own entries before the folders below it, siblings in name order.
TEST(CollectJsFiles, WarningsAndSourcesComeInWalkOrder) {
  FixtureTree outside({{"secret/s.ts", ""}, {"secret/t.ts", ""}});
  const std::string link = "->" + outside.path("secret");
  FixtureTree tree({
      {"a/deep/x/out", link},
      {"a/deep/x/c.ts", ""},
      {"a/out", link},
      {"a/z.ts", ""},
      {"b/out", link},
      {"b/deep/out", link},
      {"b/a.ts", ""},
  });
  auto p = prepare(tree.root());
  auto got = collect_js_files({"."}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<JsWalk>(got)) << std::get<JsIssue>(got).message;
  const JsWalk& walk = std::get<JsWalk>(got);
  Texts paths;
  for (const model::Warning& w : walk.warnings) {
    paths.push_back(w.path.value_or(""));
  }
  EXPECT_EQ(paths, (Texts{"a/out", "a/deep/x/out", "b/out", "b/deep/out"}));
  EXPECT_EQ(walk.sources, (Texts{"a/deep/x/c.ts", "a/z.ts", "b/a.ts"}));
}

// A walk that enters no link takes the folders as they were listed, whatever order the pool
// listed them in; one link anywhere sends every root through the walk level by level. Both must
// find the same sources and folders, and more roots than the bound on walks of one folder must
// still be cut at the bound.
TEST(CollectJsFiles, AWalkWithoutLinksFindsWhatTheLevelWalkFinds) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      const std::string folder = "t/d" + std::to_string(a) + "/e" + std::to_string(b);
      files.emplace_back(folder + "/m.ts", "");
      files.emplace_back(folder + "/n.tsx", "");
      files.emplace_back(folder + "/f" + std::to_string(b) + "/deep.js", "");
    }
    files.emplace_back("t/d" + std::to_string(a) + "/top.ts", "");
  }
  files.emplace_back("t/empty/.keep", "");
  files.emplace_back("elsewhere/.keep", "");
  FixtureTree plain(files);
  files.emplace_back("t/zz", "->../elsewhere");
  FixtureTree linked(files);
  struct Case {
    Texts roots;
    std::size_t copies;  // of each source under t
    std::size_t warnings;
  };
  const std::vector<Case> cases = {
      {{"t"}, 1, 0},
      {{"t", "./t/"}, 2, 0},
      {Texts(16, "t"), 16, 0},
      {Texts(17, "t"), 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.roots.size()) + " roots");
    auto p = prepare(plain.root());
    auto q = prepare(linked.root());
    auto got = collect_js_files(c.roots, p.context, p.settings);
    auto level = collect_js_files(c.roots, q.context, q.settings);
    ASSERT_TRUE(std::holds_alternative<JsWalk>(got));
    ASSERT_TRUE(std::holds_alternative<JsWalk>(level));
    const JsWalk& a = std::get<JsWalk>(got);
    const JsWalk& b = std::get<JsWalk>(level);
    EXPECT_EQ(a.sources, b.sources);
    EXPECT_EQ(a.sources.size(), c.copies * (6 * 5 * 3 + 6));
    EXPECT_TRUE(std::is_sorted(a.sources.begin(), a.sources.end()));
    EXPECT_EQ(a.warnings.size(), c.warnings);
    EXPECT_EQ(b.warnings.size(), c.warnings);
    // The same folders, beside the path of the link.
    Texts folders;
    for (const std::string& f : b.folders) {
      if (f.find("/zz") == std::string::npos) {
        folders.push_back(f.substr(linked.root().size()));
      }
    }
    Texts plain_folders;
    for (const std::string& f : a.folders) {
      plain_folders.push_back(f.substr(plain.root().size()));
    }
    EXPECT_EQ(plain_folders, folders);
    EXPECT_EQ(plain_folders.size(), 1 + 6 + 6 * 5 + 6 * 5 + 1);
  }
}

TEST(CollectJsFiles, UnreadableRootsAndFolders) {
  FixtureTree tree({{"a/ok.ts", ""}, {"a/closed/c.ts", ""}});
  auto p = prepare(tree.root());
  auto missing = collect_js_files({"nope"}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<JsIssue>(missing));
  EXPECT_EQ(std::get<JsIssue>(missing).path, tree.root() + "/nope");
  EXPECT_EQ(std::get<JsIssue>(missing).message, "No such file or directory");
  if (::geteuid() != 0) {
    ::chmod(tree.path("a/closed").c_str(), 0);
    auto closed = collect_js_files({"a"}, p.context, p.settings);
    ::chmod(tree.path("a/closed").c_str(), 0755);
    ASSERT_TRUE(std::holds_alternative<JsIssue>(closed));
    EXPECT_EQ(std::get<JsIssue>(closed).path, tree.root() + "/a/closed");
  }
}

TEST(CollectJsFiles, TextHelpers) {
  struct Norm {
    std::string_view in, want;
  };
  for (const Norm& c : std::vector<Norm>{{"./src/", "src"},
                                         {"src//", "src"},
                                         {"src/.", "src"},
                                         {"a/../b", "b"},
                                         {"../x", "../x"},
                                         {"a/..", "."}}) {
    EXPECT_EQ(normalize_root_text(c.in), c.want) << c.in;
  }
  const Texts extra{".ls", "md"};
  EXPECT_TRUE(is_js_source_path(extra, "a/b.d.ts"));
  EXPECT_TRUE(is_js_source_path(extra, "x.ls"));
  EXPECT_TRUE(is_js_source_path(extra, "README.coffee.md"));
  EXPECT_FALSE(is_js_source_path(extra, "README.md"));
  EXPECT_FALSE(is_js_source_path(extra, ".ts"));
  EXPECT_FALSE(is_js_source_path({}, "x.ls"));
}

}  // namespace
}  // namespace aw::ts
