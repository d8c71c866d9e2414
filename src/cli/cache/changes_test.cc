// Change detection: one comparison row per reason, the least-reason rule, and the scan folder.
#include "cli/cache/changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/cache/cache_tag.h"
#include "cli/cache/git_state.h"
#include "cli/cache/testing/temp_tree.h"
#include "cli/run/changed_files.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::git;
using testing::run_ok;
using testing::trimmed;
using testing::write_text;

constexpr ClockReading kSettled{false, 0, std::numeric_limits<std::uint64_t>::max()};

struct Tree {
  std::string root;
  InputScope scope;
  Manifest manifest;
};

// A committed tree (src/a.ts, lib/b.ts, package.json, tsconfig.json) and the manifest a cache
// writer records for all four as its inputs.
Tree make_tree(const std::string& name, bool in_git, model::CacheStrategy strategy) {
  Tree t;
  t.root = fresh_folder(name);
  write_text(t.root + "/src/a.ts", "import './b';\n");
  write_text(t.root + "/lib/b.ts", "export {};\n");
  write_text(t.root + "/package.json", "{}\n");
  write_text(t.root + "/tsconfig.json", "{}\n");
  t.scope.paths.base_folder = t.root;
  t.scope.paths.top_level = t.root;
  if (in_git) {
    git(t.root, {"init", "-q"});
    git(t.root, {"add", "."});
    git(t.root, {"commit", "-q", "-m", "one"});
    t.scope.head = trimmed(git(t.root, {"rev-parse", "HEAD"}));
  }
  FileStates states =
      compute_file_states(t.scope, {"lib/b.ts", "package.json", "src/a.ts", "tsconfig.json"}, {},
                          {}, strategy, kSettled);
  t.manifest.strategy = strategy;
  t.manifest.head = t.scope.head;
  t.manifest.inputs = states.inputs;
  t.manifest.stamps = states.stamps;
  return t;
}

WorktreeComparison compare(const Tree& t, const StringMap& probes = {}) {
  return compare_worktree_with_manifest(t.manifest, t.manifest.strategy, t.scope, probes);
}

TEST(ChangeDetection, UnchangedTreesGiveNothing) {
  for (bool in_git : {true, false}) {
    for (auto strategy : {model::CacheStrategy::kMetadata, model::CacheStrategy::kContent}) {
      SCOPED_TRACE(std::to_string(in_git) + " " + std::to_string(static_cast<int>(strategy)));
      Tree t = make_tree("unchanged", in_git, strategy);
      write_text(t.root + "/README.md", "not relevant");
      WorktreeComparison c = compare(t);
      EXPECT_EQ(c.reason, std::nullopt);
      EXPECT_TRUE(c.changed.empty());
      EXPECT_EQ(c.inputs, t.manifest.inputs);
    }
  }
}

// An input the run reads nothing of: an edit of it is recorded with its new state and is no
// change, nor a reason to begin the work a change needs; its going still counts, and an edit of
// any other input still does.
TEST(ChangeDetection, InputsLeftUnread) {
  auto unread = [](std::string_view path) { return path == "tsconfig.json"; };
  struct Case {
    std::string what;
    std::function<void(const Tree&)> edit;
    NameSet want_changed;
    std::optional<std::string> want_reason;
    bool want_told;  // whether stamps_differ was called, with stamps trusted
  };
  const std::vector<Case> cases = {
      {"the unread input edited",
       [](const Tree& t) { write_text(t.root + "/tsconfig.json", "{\"x\":1}\n"); },
       {},
       std::nullopt,
       false},
      {"beside another input edited",
       [](const Tree& t) {
         write_text(t.root + "/tsconfig.json", "{\"x\":1}\n");
         write_text(t.root + "/lib/b.ts", "export const b = 1;\n");
       },
       {"lib/b.ts"},
       std::nullopt,
       true},
      {"the unread input deleted",
       [](const Tree& t) { std::filesystem::remove(t.root + "/tsconfig.json"); },
       {},
       "tsconfig.json was deleted",
       true},
  };
  for (auto strategy : {model::CacheStrategy::kMetadata, model::CacheStrategy::kContent}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + " " + std::to_string(static_cast<int>(strategy)));
      Tree t = make_tree("unread", true, strategy);
      c.edit(t);
      bool told = false;
      WorktreeComparison got = compare_worktree_with_manifest(
          t.manifest, strategy, t.scope, {}, base::system_process_runner(), nullptr,
          [&told] { told = true; }, nullptr, unread);
      EXPECT_EQ(got.changed, c.want_changed);
      EXPECT_EQ(got.reason, c.want_reason);
      if (strategy == model::CacheStrategy::kMetadata) {
        EXPECT_EQ(told, c.want_told);
      }
      if (!c.want_reason) {
        // The state recorded for the unread input is the one it has now.
        FileStates now =
            compute_file_states(t.scope, {"tsconfig.json"}, {}, {}, strategy, kSettled);
        EXPECT_EQ(got.inputs.at("tsconfig.json"), now.inputs.at("tsconfig.json"));
      }
    }
  }
}

// Committed manifests that the kept manifest does not record (no run read them): git's listing
// of an edit or a deletion of one is no change while the caller says such files are read only
// where recorded, and a reason otherwise; a manifest that appears, and an edit of a recorded
// one, still count.
TEST(ChangeDetection, ManifestsNoRunRead) {
  auto left_unread = [](std::string_view path) {
    return path.ends_with(".json");
  };
  struct Case {
    std::string what;
    std::function<void(const Tree&)> edit;
    bool told_unread;  // the caller says unrecorded manifests go unread
    NameSet want_changed;
    std::optional<std::string> want_reason;
  };
  const std::vector<Case> cases = {
      {"an unrecorded package.json edited",
       [](const Tree& t) { write_text(t.root + "/docs/package.json", "{\"name\":\"d\"}\n"); },
       true, {}, std::nullopt},
      {"an unrecorded tsconfig edited",
       [](const Tree& t) { write_text(t.root + "/tsconfig.build.json", "{\"x\":1}\n"); },
       true, {}, std::nullopt},
      {"an unrecorded tsconfig deleted",
       [](const Tree& t) { std::filesystem::remove(t.root + "/tsconfig.build.json"); },
       true, {}, std::nullopt},
      {"the same edit, with every manifest read",
       [](const Tree& t) { write_text(t.root + "/docs/package.json", "{\"name\":\"d\"}\n"); },
       false, {}, "docs/package.json changed"},
      {"a package.json that appears",
       [](const Tree& t) { write_text(t.root + "/src/package.json", "{}\n"); },
       true, {}, "src/package.json was added"},
      {"the recorded package.json edited",
       [](const Tree& t) { write_text(t.root + "/package.json", "{\"name\":\"r\"}\n"); },
       true, {"package.json"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t = make_tree("unrecorded", true, model::CacheStrategy::kMetadata);
    write_text(t.root + "/docs/package.json", "{}\n");
    write_text(t.root + "/tsconfig.build.json", "{}\n");
    git(t.root, {"add", "."});
    git(t.root, {"commit", "-q", "-m", "two"});
    t.scope.head = trimmed(git(t.root, {"rev-parse", "HEAD"}));
    t.manifest.head = t.scope.head;
    c.edit(t);
    WorktreeComparison got = compare_worktree_with_manifest(
        t.manifest, t.manifest.strategy, t.scope, {}, base::system_process_runner(), nullptr, {},
        nullptr, {}, nullptr,
        c.told_unread ? std::function<bool(std::string_view)>(left_unread) : nullptr);
    EXPECT_EQ(got.changed, c.want_changed);
    EXPECT_EQ(got.reason, c.want_reason);
  }
}

TEST(ChangeDetection, OneRowPerReason) {
  using Edit = std::function<void(Tree&)>;
  struct Case {
    std::string what;
    bool in_git;
    model::CacheStrategy strategy;
    Edit edit;
    StringMap probes;
    std::optional<std::string> want;  // the reason, none when the tree serves
  };
  auto M = model::CacheStrategy::kMetadata;
  auto C = model::CacheStrategy::kContent;
  std::vector<Case> cases = {
      {"probe",
       true,
       M,
       [](Tree& t) {
         t.manifest.probes = {{"Python environment", "a"}};
       },
       {{"Python environment", "b"}},
       "the Python environment changed"},
      {"probe only now",
       false,
       C,
       [](Tree&) {},
       {{".NET assemblies", "x"}},
       "the .NET assemblies changed"},
      {"appeared",
       true,
       M,
       [](Tree& t) {
         t.manifest.inputs["yarn.lock"] = "absent";
         write_text(t.root + "/yarn.lock", "");
       },
       {},
       "yarn.lock appeared"},
      {"deleted",
       false,
       M,
       [](Tree& t) { std::filesystem::remove(t.root + "/src/a.ts"); },
       {},
       "src/a.ts was deleted"},
      {"deleted in git, not an input",
       true,
       M,
       [](Tree& t) {
         t.manifest.inputs.erase("tsconfig.json");
         std::filesystem::remove(t.root + "/tsconfig.json");
       },
       {},
       "tsconfig.json was deleted"},
      {"git cannot list",
       true,
       M,
       [](Tree& t) { t.manifest.head = std::string(40, '0'); },
       {},
       "git cannot list the changes since " + std::string(40, '0')},
      {"added in git",
       true,
       M,
       [](Tree& t) { write_text(t.root + "/src/new.ts", ""); },
       {},
       "src/new.ts was added"},
      {"added outside git",
       false,
       M,
       [](Tree& t) { write_text(t.root + "/lib/new.py", ""); },
       {},
       "lib/new.py was added"},
      {"added, content strategy in git",
       true,
       C,
       [](Tree& t) { write_text(t.root + "/src/new.ts", ""); },
       {},
       "src/new.ts was added"},
      {"watched file changed",
       true,
       M,
       [](Tree& t) {
         t.manifest.inputs.erase("tsconfig.json");
         write_text(t.root + "/tsconfig.json", "1");
       },
       {},
       "tsconfig.json changed"},
      {"now in git",
       true,
       M,
       [](Tree& t) { t.manifest.head.reset(); },
       {},
       "the folder is no longer, or is now, in a git repository"},
      {"no longer in git",
       false,
       M,
       [](Tree& t) { t.manifest.head = "abc"; },
       {},
       "the folder is no longer, or is now, in a git repository"},
      {"cannot be read",
       false,
       C,
       [](Tree& t) {
         t.manifest.inputs["mem.ts"] = "sha256:x";
         std::filesystem::create_symlink("/proc/self/mem", t.root + "/mem.ts");
       },
       {},
       "mem.ts cannot be read"},
      {"least reason wins",
       true,
       M,
       [](Tree& t) {
         write_text(t.root + "/src/new.ts", "");
         std::filesystem::remove(t.root + "/lib/b.ts");
       },
       {},
       "lib/b.ts was deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t = make_tree("reasons", c.in_git, c.strategy);
    c.edit(t);
    EXPECT_EQ(compare(t, c.probes).reason, c.want);
  }
}

// The signal that work only a change needs may begin: given once whenever an input differs
// from its record (or another reason stands), however many differ, and never for a tree that
// serves as recorded.
TEST(ChangeDetection, DifferingInputsAreToldOnce) {
  using Edit = std::function<void(Tree&)>;
  struct Case {
    std::string what;
    model::CacheStrategy strategy;
    Edit edit;
    StringMap probes;
    int want;
  };
  auto M = model::CacheStrategy::kMetadata;
  auto C = model::CacheStrategy::kContent;
  const std::vector<Case> cases = {
      {"unchanged", M, [](Tree&) {}, {}, 0},
      {"unchanged, digests made again", C, [](Tree&) {}, {}, 1},
      {"one edited",
       M,
       [](Tree& t) { write_text(t.root + "/src/a.ts", "import './c';\n"); },
       {},
       1},
      {"every input edited",
       M,
       [](Tree& t) {
         for (const char* name : {"/src/a.ts", "/lib/b.ts", "/package.json", "/tsconfig.json"}) {
           write_text(t.root + name, "// edited\n");
         }
       },
       {},
       1},
      {"deleted", M, [](Tree& t) { std::filesystem::remove(t.root + "/lib/b.ts"); }, {}, 1},
      {"recorded absent, now there",
       M,
       [](Tree& t) {
         t.manifest.inputs["yarn.lock"] = "absent";
         write_text(t.root + "/yarn.lock", "");
       },
       {},
       1},
      {"recorded absent, still absent",
       M,
       [](Tree& t) { t.manifest.inputs["yarn.lock"] = "absent"; },
       {},
       0},
      {"unsettled",
       M,
       [](Tree& t) { t.manifest.inputs["package.json"] = std::string(kUnsettledState); },
       {},
       1},
      {"a probe alone", M, [](Tree&) {}, {{"Python environment", "b"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t = make_tree("told_once", true, c.strategy);
    c.edit(t);
    std::atomic<int> told = 0;
    (void)compare_worktree_with_manifest(t.manifest, t.manifest.strategy, t.scope, c.probes,
                                         base::system_process_runner(), nullptr,
                                         [&told] { ++told; });
    EXPECT_EQ(told.load(), c.want);
  }
}

TEST(ChangeDetection, ChangedSetsAndRefreshedStates) {
  Tree t = make_tree("changed", true, model::CacheStrategy::kMetadata);
  // Touched without a change: digested again, not changed, its new stamp kept.
  struct timespec later[2] = {{1'800'000'000, 5}, {1'800'000'000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (t.root + "/lib/b.ts").c_str(), later, 0), 0);
  write_text(t.root + "/src/a.ts", "import './c';\n");
  t.manifest.inputs["package.json"] = std::string(kUnsettledState);
  // A relevant file the kept extraction listed as watched, and one git lists but no one reads.
  t.manifest.watched = {"tools/run.js"};
  write_text(t.root + "/tools/run.js", "");
  write_text(t.root + "/notes.txt", "");
  WorktreeComparison c = compare(t);
  EXPECT_EQ(c.reason, std::nullopt);
  EXPECT_EQ(c.changed, (NameSet{"package.json", "src/a.ts"}));
  EXPECT_EQ(c.inputs.at("src/a.ts"), format_sha256_digest("import './c';\n"));
  EXPECT_EQ(c.inputs.at("lib/b.ts"), t.manifest.inputs.at("lib/b.ts"));
  EXPECT_EQ(c.stamps.at("lib/b.ts").second, 1'800'000'000'000'000'005u);
  EXPECT_EQ(c.inputs.at("package.json"), format_sha256_digest("{}\n"));

  Tree outside = make_tree("changed_outside", false, model::CacheStrategy::kContent);
  outside.manifest.watched = {"tools/run.js"};
  write_text(outside.root + "/tools/run.js", "");
  EXPECT_EQ(compare(outside).reason, std::nullopt);
}

// Names that relative imports look up outside the repository: appearing, going away or being
// edited there makes them changed paths, never a reason, and new files beside them are not
// looked for, whatever the strategy.
TEST(ChangeDetection, PathsOutsideTheRepositoryAreChangesOnly) {
  for (bool in_git : {true, false}) {
    for (auto strategy : {model::CacheStrategy::kMetadata, model::CacheStrategy::kContent}) {
      SCOPED_TRACE(std::to_string(in_git) + " " + std::to_string(static_cast<int>(strategy)));
      Tree t = make_tree("outside_repo", in_git, strategy);
      std::string above = fresh_folder("outside_above");
      write_text(above + "/kept.ts", "export {};\n");
      write_text(above + "/edited.ts", "export {};\n");
      write_text(above + "/gone.ts", "");
      FileStates states = compute_file_states(
          t.scope, {}, {above + "/extra/", above + "/kept.ts", above + "/edited.ts", above + "/gone.ts"},
          {}, strategy, kSettled);
      t.manifest.inputs.insert(states.inputs.begin(), states.inputs.end());
      t.manifest.stamps.insert(states.stamps.begin(), states.stamps.end());
      std::filesystem::remove(above + "/gone.ts");
      std::filesystem::create_directories(above + "/extra");
      write_text(above + "/edited.ts", "export const x = 1;\n");
      write_text(above + "/unrelated.ts", "");
      WorktreeComparison c = compare(t);
      EXPECT_EQ(c.reason, std::nullopt);
      EXPECT_EQ(c.changed, (NameSet{above + "/edited.ts", above + "/extra/", above + "/gone.ts"}));
      EXPECT_EQ(c.inputs.at(above + "/kept.ts"), format_sha256_digest("export {};\n"));
    }
  }
}

TEST(ChangeDetection, GitStatusAndChangesSince) {
  Tree t = make_tree("git_lists", true, model::CacheStrategy::kMetadata);
  write_text(t.root + "/src/new.ts", "");
  write_text(t.root + "/with blank.ts", "");
  write_text(t.root + "/README.md", "");
  write_text(t.root + "/node_modules/x/index.js", "");
  git(t.root, {"add", "with blank.ts"});
  std::optional<NameSet> status = read_git_status(t.scope);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, (NameSet{"src/new.ts", "with blank.ts"}));
  // The comparison's own listing names what the status does, and git's index what it holds.
  EXPECT_EQ(compare(t).listed_new, status);
  EXPECT_EQ(read_git_index(t.scope),
            (NameSet{"lib/b.ts", "package.json", "src/a.ts", "tsconfig.json", "with blank.ts"}));
  std::filesystem::remove(t.root + "/lib/b.ts");
  write_text(t.root + "/src/a.ts", "x");
  auto changes = list_changes_since(t.scope, *t.scope.head);
  ASSERT_TRUE(changes.has_value());
  std::vector<std::pair<ChangeKind, std::string>> want = {
      {ChangeKind::kDeleted, "lib/b.ts"},    {ChangeKind::kModified, "src/a.ts"},
      {ChangeKind::kAdded, "with blank.ts"}, {ChangeKind::kAdded, "README.md"},
      {ChangeKind::kAdded, "src/new.ts"},
  };
  EXPECT_EQ(*changes, want);
  EXPECT_FALSE(list_changes_since(t.scope, "no-such-revision").has_value());
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With a cache folder, the untracked files come from git's untracked cache in a copy of the
// index kept there: each round's changes, made at once after the last listing, are all seen,
// the folders of untracked files only are named file by file, the cache's own files are left
// out, and the worktree's own index is never written.
TEST(ChangeDetection, UntrackedFilesThroughTheIndexCopy) {
  Tree t = make_tree("git_index_copy", true, model::CacheStrategy::kMetadata);
  const std::string cache = t.root + "/.graph/cache";
  ASSERT_TRUE(claim_cache_folder(t.root, cache).has_value());
  write_text(cache + "/manifest.json", "{}");
  t.scope.paths.excluded_folder = cache;
  write_text(t.root + "/.gitignore", "*.log\nignored/\n");
  write_text(t.root + "/src/new.ts", "");
  write_text(t.root + "/src/x.log", "");
  write_text(t.root + "/ignored/e.ts", "");
  write_text(t.root + "/fresh/d.ts", "");
  write_text(t.root + "/fresh/deep/c.ts", "");
  const std::string index_before = read_bytes(t.root + "/.git/index");
  auto added = [&t]() {
    ChangeList changes = list_changes_since(t.scope, *t.scope.head);
    EXPECT_TRUE(changes.has_value());
    NameSet out;
    for (const auto& [kind, path] : changes.value_or(ChangeList::value_type{})) {
      if (kind == ChangeKind::kAdded) {
        out.insert(path);
      }
    }
    return out;
  };
  struct Round {
    std::string what;
    std::function<void()> change;
    NameSet want;
  };
  const std::vector<Round> rounds = {
      {"the first listing", [] {},
       NameSet{".gitignore", "fresh/d.ts", "fresh/deep/c.ts", "src/new.ts"}},
      {"files added to listed folders",
       [&] {
         write_text(t.root + "/fresh/deep/f.ts", "");
         write_text(t.root + "/src/more.ts", "");
         write_text(t.root + "/src/y.log", "");
       },
       NameSet{".gitignore", "fresh/d.ts", "fresh/deep/c.ts", "fresh/deep/f.ts", "src/more.ts",
               "src/new.ts"}},
      {"a file removed and a folder of its own added",
       [&] {
         std::filesystem::remove(t.root + "/src/new.ts");
         write_text(t.root + "/lib/gen/g.ts", "");
       },
       NameSet{".gitignore", "fresh/d.ts", "fresh/deep/c.ts", "fresh/deep/f.ts", "lib/gen/g.ts",
               "src/more.ts"}},
      {"an ignore rule dropped", [&] { write_text(t.root + "/.gitignore", "ignored/\n"); },
       NameSet{".gitignore", "fresh/d.ts", "fresh/deep/c.ts", "fresh/deep/f.ts", "lib/gen/g.ts",
               "src/more.ts", "src/x.log", "src/y.log"}},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    round.change();
    EXPECT_EQ(added(), round.want);
    EXPECT_EQ(read_bytes(t.root + "/.git/index"), index_before);
  }
  std::string first_copy;
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    if (is_index_copy_name(entry.path().filename().string())) {
      EXPECT_EQ(first_copy, "") << "a second copy";
      first_copy = entry.path().filename().string();
    }
  }
  EXPECT_NE(first_copy, "");
  // An index whose cache tree a change left incomplete is listed without a copy; once a commit
  // makes it whole, the listing is made from a copy of the new index, and the old copy goes.
  auto copies = [&cache]() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
      if (is_index_copy_name(entry.path().filename().string())) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  };
  git(t.root, {"add", "fresh/d.ts"});
  EXPECT_EQ(added(), (NameSet{".gitignore", "fresh/d.ts", "fresh/deep/c.ts", "fresh/deep/f.ts",
                              "lib/gen/g.ts", "src/more.ts", "src/x.log", "src/y.log"}));
  EXPECT_EQ(copies(), std::vector<std::string>{first_copy});
  git(t.root, {"commit", "-q", "-m", "two"});
  t.scope.head = trimmed(git(t.root, {"rev-parse", "HEAD"}));
  write_text(t.root + "/fresh/e.ts", "");
  EXPECT_EQ(added(), (NameSet{".gitignore", "fresh/deep/c.ts", "fresh/deep/f.ts", "fresh/e.ts",
                              "lib/gen/g.ts", "src/more.ts", "src/x.log", "src/y.log"}));
  const std::vector<std::string> now = copies();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], first_copy);
  // The commit changed the paths: the copy is one of its own, with no untracked cache yet; the
  // next listing fills it.
  auto holds_untracked_cache = [&cache](const std::string& name) {
    return read_bytes(cache + "/" + name).find("UNTR") != std::string::npos;
  };
  EXPECT_FALSE(holds_untracked_cache(now[0]));
  (void)added();
  ASSERT_TRUE(holds_untracked_cache(now[0]));
  // A refresh rewrites the index with the same paths (a file written back as it was): the copy
  // is taken on under the index's new name with its untracked cache, and still sees each change.
  const std::string index_filled = read_bytes(t.root + "/.git/index");
  std::error_code ec;
  const std::filesystem::path touched = t.root + "/lib/b.ts";
  std::filesystem::last_write_time(
      touched, std::filesystem::last_write_time(touched, ec) - std::chrono::seconds(10), ec);
  git(t.root, {"update-index", "-q", "--refresh"});
  ASSERT_NE(read_bytes(t.root + "/.git/index"), index_filled);
  write_text(t.root + "/src/late.ts", "");
  EXPECT_EQ(added(),
            (NameSet{".gitignore", "fresh/deep/c.ts", "fresh/deep/f.ts", "fresh/e.ts",
                     "lib/gen/g.ts", "src/late.ts", "src/more.ts", "src/x.log", "src/y.log"}));
  const std::vector<std::string> refreshed = copies();
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_NE(refreshed[0], now[0]);
  EXPECT_TRUE(holds_untracked_cache(refreshed[0]));
}

// Runs each process as the system does and keeps its arguments.
class RecordingRunner : public base::ProcessRunner {
 public:
  Result<base::ProcessResult> run(const base::ProcessRequest& request) const override {
    runs.push_back(request.argv);
    return base::system_process_runner().run(request);
  }
  mutable std::vector<std::vector<std::string>> runs;
};

// The folders whose contents never count (the tool's own `.graph`, holding the cache and the
// warm graphs side by side, and `node_modules`, where no ignore rule names them) are kept out
// of git's listing through the index copy: git names none of them, so none is listed file by
// file with a git run of its own, and the sources beside them are listed as before.
TEST(ChangeDetection, FoldersThatNeverCountAreLeftToNoGitRun) {
  Tree t = make_tree("git_index_copy_tool_folders", true, model::CacheStrategy::kMetadata);
  const std::string cache = t.root + "/.graph/cache";
  ASSERT_TRUE(claim_cache_folder(t.root, cache).has_value());
  t.scope.paths.excluded_folder = cache;
  write_text(t.root + "/.graph/warm/0123456789abcdef/manifest.json", "{}");
  write_text(t.root + "/node_modules/p/index.js", "");
  write_text(t.root + "/src/.graph/kept.ts", "");
  write_text(t.root + "/src/new.ts", "");
  const RecordingRunner runner;
  // The first listing makes the copy and lists plainly; the next ones go through the copy.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    runner.runs.clear();
    const std::optional<std::string> listed =
        list_untracked_beside_cache(t.root, cache, std::nullopt, runner);
    ASSERT_TRUE(listed.has_value());
    ChangeList changes = changes_in_scope(t.scope, parse_git_changes("", *listed));
    ASSERT_TRUE(changes.has_value());
    NameSet added;
    for (const auto& [kind, path] : *changes) {
      added.insert(path);
    }
    EXPECT_EQ(added, NameSet{"src/new.ts"});
    if (round > 0) {
      for (const std::vector<std::string>& argv : runner.runs) {
        EXPECT_EQ(std::find(argv.begin(), argv.end(), "ls-files"), argv.end())
            << "a listing of its own: " << argv.back();
      }
      EXPECT_EQ(listed->find(".graph"), std::string::npos);
      EXPECT_EQ(listed->find("node_modules"), std::string::npos);
    }
    write_text(t.root + "/.graph/warm/0123456789abcdef/more" + std::to_string(round) + ".json",
               "{}");
  }
}

// The listings built on the plumbing (the cache's, and that of --affected) list what porcelain
// `git diff` does in the same tree, every file stat-dirty: each is run first, as the porcelain
// then refreshes the index.
TEST(ChangeDetection, GitListingsAreThePorcelains) {
  struct Case {
    std::string_view name;
    std::string config;  // run before the change
    std::string folder;  // the working directory of the affected listing, below the top
  };
  const Case cases[] = {
      {"plain", ":", ""},
      {"renames off", "git config diff.renames false", ""},
      {"copies found", "git config diff.renames copies", ""},
      {"an order file, relative to the top level",
       "printf 'src/twin2.ts\\nsrc/*\\n' >order; git config diff.orderFile order", "src"},
      {"submodules ignored", "git config diff.ignoreSubmodules all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = fresh_folder("porcelain");
    git(root, {"init", "-q"});
    run_ok(root,
           {"sh", "-c",
            "mkdir src; seq 1 40 >src/moved.ts; seq 2 60 >src/copied.ts; seq 100 140 >src/twin.ts; "
            "printf 'x\\n' >src/same.ts; printf 'y\\n' >z.ts; printf 'w\\n' >gone.ts; "
            "ln -s z.ts link; git init -q sm && git -C sm -c user.name=t -c user.email=t@t commit "
            "-q --allow-empty -m one"});
    git(root, {"add", "-A"});
    git(root, {"commit", "-qm", "one"});
    run_ok(root, {"sh", "-c", c.config});
    // A rename, a copy of an edited file, a near copy of a file only touched (which the
    // porcelain, having dropped it, finds no copy of), an edit, a deletion, bytes written back,
    // another commit checked out in a submodule.
    run_ok(root, {"sh", "-c",
                  "git mv src/moved.ts src/renamed.ts; printf '61\\n' >>src/copied.ts; "
                  "seq 2 62 >src/copy.ts; seq 100 141 >src/twin2.ts; "
                  "git add -N src/copy.ts src/twin2.ts; printf 'y2\\n' >z.ts; rm gone.ts; "
                  "printf 'x\\n' >src/same.ts; "
                  "git -C sm -c user.name=t -c user.email=t@t commit -q --allow-empty -m two"});
    // One old time on every file and link: the index's stat data matches none of them.
    run_ok(root, {"sh", "-c",
                  "find . -path ./.git -prune -o \\( -type f -o -type l \\) "
                  "-exec touch -h -d @1000000000 {} +"});

    const std::string folder = c.folder.empty() ? root : root + "/" + c.folder;
    const run::ChangedFiles affected = run::find_changed_files(folder, "HEAD", true);
    ASSERT_FALSE(affected.error.has_value());
    std::vector<std::string> ours;
    for (const run::ChangedFile& f : affected.files) {
      if (f.type != model::ChangeType::kUntracked) {
        ours.push_back((f.old_name ? *f.old_name + " -> " : "") + f.name);
      }
    }
    const std::optional<std::string> cached = list_diff_since(root, "HEAD");
    ASSERT_TRUE(cached.has_value());

    const std::string prefix = c.folder.empty() ? "" : c.folder + "/";
    std::vector<std::string> porcelain;
    for (const run::ChangedFile& f : run::parse_name_status_records(run_ok(
             folder, {"git", "diff", "-z", "HEAD", "--name-status", "--no-relative", "--"}))) {
      if (f.name.starts_with(prefix)) {
        std::string old_name = f.old_name && f.old_name->starts_with(prefix)
                                   ? f.old_name->substr(prefix.size()) + " -> "
                                   : "";
        porcelain.push_back(old_name + f.name.substr(prefix.size()));
      }
    }
    EXPECT_EQ(ours, porcelain);
    // The cache reads its listing as a set.
    auto sorted = [](std::vector<std::pair<ChangeKind, std::string>> changes) {
      std::sort(changes.begin(), changes.end());
      return changes;
    };
    EXPECT_EQ(
        sorted(parse_git_changes(*cached, "")),
        sorted(parse_git_changes(run_ok(root, {"git", "diff", "--name-status", "-z", "--no-renames",
                                               "--ignore-submodules=none", "HEAD", "--"}),
                                 "")));
  }
}

// What git ignores, each ignored folder named once.
TEST(ChangeDetection, GitIgnoredPaths) {
  Tree t = make_tree("git_ignored", true, model::CacheStrategy::kMetadata);
  write_text(t.root + "/.gitignore", "gen/\nnode_modules/\n*.gen.ts\n");
  write_text(t.root + "/gen/a.ts", "");
  write_text(t.root + "/gen/deep/b.ts", "");
  write_text(t.root + "/src/x.gen.ts", "");
  write_text(t.root + "/src/y.ts", "");
  write_text(t.root + "/node_modules/x/index.js", "");
  std::optional<NameSet> ignored = read_git_ignored(t.scope);
  ASSERT_TRUE(ignored.has_value());
  EXPECT_EQ(*ignored, (NameSet{"gen/", "node_modules/", "src/x.gen.ts"}));
  InputScope outside = t.scope;
  outside.paths.top_level = fresh_folder("git_ignored_none");
  EXPECT_FALSE(read_git_ignored(outside).has_value());
}

TEST(ChangeDetection, ScanFolderTable) {
  std::string top = fresh_folder("scan_top");
  std::string root = top + "/repo";
  std::filesystem::create_directories(root + "/src");
  std::filesystem::create_directories(top + "/sibling");
  write_text(root + "/src/a.ts", "");
  write_text(top + "/sibling/b.ts", "");
  write_text(root + "/venv/pyvenv.cfg", "");
  write_text(root + "/venv/lib/x.py", "");
  std::filesystem::create_symlink(root + "/src/a.ts", root + "/link.ts");
  InputScope scope;
  scope.paths.base_folder = root;
  scope.paths.top_level = root;
  struct Case {
    std::string what;
    NameSet watched;
    std::string want;
  };
  for (const Case& c : {
           Case{"inside", {"src/a.ts", "src/"}, root},
           Case{"sibling", {top + "/sibling/b.ts"}, top},
           Case{"sibling folder", {top + "/sibling/"}, top},
           Case{"only the file system root", {"/usr/lib/x"}, root},
           Case{"dot-dot joined literally", {"../x/y.ts"}, root},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(common_scan_folder(scope, c.watched), c.want);
  }
  EXPECT_EQ(scan_from_common_folder(scope, {}), (NameSet{"src/a.ts"}));
  // A watched path outside the repository does not widen the scan: files added there are no
  // inputs.
  EXPECT_EQ(scan_from_common_folder(scope, {top + "/sibling/b.ts"}), (NameSet{"src/a.ts"}));
}

// A folder below the scan's start holding a pyvenv.cfg file (or a link to one) is a virtual
// environment and is skipped whole; a folder of that name is no marker, and the start folder
// is scanned whatever it holds.
TEST(ChangeDetection, ScanSkipsVirtualEnvironmentsBelowTheStart) {
  std::string root = fresh_folder("scan_venv");
  write_text(root + "/pyvenv.cfg", "");
  write_text(root + "/top.py", "");
  write_text(root + "/env/pyvenv.cfg", "");
  write_text(root + "/env/lib/x.py", "");
  write_text(root + "/linked/real.cfg", "");
  std::filesystem::create_symlink(root + "/linked/real.cfg", root + "/linked/pyvenv.cfg");
  write_text(root + "/linked/y.py", "");
  std::filesystem::create_directories(root + "/named/pyvenv.cfg");
  write_text(root + "/named/z.py", "");
  InputScope scope;
  scope.paths.base_folder = root;
  scope.paths.top_level = root;
  EXPECT_EQ(scan_input_files(scope, root), (NameSet{"named/z.py", "top.py"}));
}

TEST(ChangeDetection, WatchedInputFiles) {
  struct Case {
    std::string_view path;
    bool watched;
  };
  for (const Case& c :
       {Case{"a/tsconfig.build.json", true}, Case{"x/App.csproj", true},
        Case{"Directory.props", true}, Case{"sub/uv.lock", true}, Case{"tsconfig.json.bak", false},
        Case{"Package.json", false}, Case{"csproj", false}, Case{"a.sln", true},
        Case{".yarnrc.yml", false}, Case{"jsconfig.json", true}, Case{"dir/", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(run::is_watched_input_file(c.path), c.watched);
  }
}

}  // namespace
}  // namespace aw::cli::cache
