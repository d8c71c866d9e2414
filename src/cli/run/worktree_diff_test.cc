// Tests of the plumbing diff against the working tree: its records, git's blob names, the
// dropping of changes only a file's status made, and the porcelain's options from the
// configuration. (The listings built on it are checked against the porcelain in
// cache/changes_test.cc, which may use both.)
#include "cli/run/worktree_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "cli/run/changed_files.h"

namespace aw::cli::run {
namespace {

using namespace std::string_literals;

// Runs a program in `cwd` and gives its standard output; the test fails when it does not
// succeed.
std::string run_ok(const std::string& cwd, std::vector<std::string> argv) {
  // The argument list goes straight to the runner without a shell, so a caller that needs
  // redirection, expansion or several commands passes "sh", "-c" and a script.
  base::ProcessRequest request;
  request.argv = std::move(argv);
  request.cwd = cwd;
  auto result = base::system_process_runner().run(request);
  // A fatal ASSERT cannot be used in a function that returns a value, so a failure is only
  // recorded here and the caller carries on.
  EXPECT_TRUE(result.has_value() && result->succeeded())
      << request.argv[0] << " failed: " << (result ? result->stderr_bytes : "");
  // A program that ran but exited badly still gives what it printed; one that could not be run
  // gives an empty string.
  return result ? result->stdout_bytes : std::string();
}

// The empty input still has a name, because the header "blob 0" and its NUL are hashed before the
// bytes. Length 41 belongs to neither hash, so no name is expected.
TEST(WorktreeDiff, BlobNamesAreGits) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"", 40, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
      {"hello\n", 40, "ce013625030ba8dba906f756967f9e9ca394464a"},
      {"", 64, "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813"},
      {"hello\n", 64, "2cf8d83d9ee29543b34a87727421fdecb7e3f3a183d337639025de576db9ebb4"},
      {"hello\n", 41, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes) + " " + std::to_string(c.length));
    std::optional<std::string> got = git_blob_id(c.bytes, c.length);
    EXPECT_EQ(got, c.want ? std::optional<std::string>(*c.want) : std::nullopt);
  }
}

// The literals need the `s` suffix: without it a string built from them would end at the first
// NUL, and the records are separated by NULs.
TEST(WorktreeDiff, RawRecords) {
  const std::string a(40, 'a');
  const std::string z(40, '0');
  const std::string long_a(64, 'a');
  const std::string long_z(64, '0');
  struct Case {
    std::string name;
    std::string output;
    std::vector<RawChange> want;
  };
  // In the skipping case each bad header fails on one field: a mode of five digits, ids of 40 and
  // 64 digits together, the status letter Q. Its path (x, y, w) is then tried as a header, has no
  // leading colon and is skipped too, so reading recovers at "kept". In the last case the empty
  // path is consumed with its record, while R090 needs two paths and finds one, which ends the
  // reading.
  const Case cases[] = {
      {"a modification",
       ":100644 100644 " + a + " " + z + " M\0src/a b.ts\0"s,
       {{"100644", "100644", a, z, "M", "src/a b.ts", std::nullopt}}},
      {"a rename carries both paths, then a deletion",
       ":100644 100644 " + a + " " + a + " R100\0old\0new\0:100644 000000 "s + a + " " + z +
           " D\0gone\0"s,
       {{"100644", "100644", a, a, "R100", "new", "old"},
        {"100644", "000000", a, z, "D", "gone", std::nullopt}}},
      {"SHA-256 names",
       ":120000 120000 " + long_a + " " + long_z + " M\0link\0"s,
       {{"120000", "120000", long_a, long_z, "M", "link", std::nullopt}}},
      {"tokens that open no record are skipped",
       "junk\0:10064 100644 "s + a + " " + z + " M\0x\0:100644 100644 "s + a + " " + long_z +
           " M\0y\0:100644 100644 "s + a + " " + z + " Q\0w\0:100644 100644 "s + a + " " + z +
           " M\0kept\0"s,
       {{"100644", "100644", a, z, "M", "kept", std::nullopt}}},
      {"an empty path, and a rename without its second path",
       ":100644 100644 " + a + " " + z + " M\0\0:100644 100644 "s + a + " " + a + " R090\0old\0"s,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_raw_changes(c.output), c.want);
  }
  // Takes the rename and deletion by position, so a case inserted before them would change what is
  // checked. The old path is written before the new one, although RawChange lists `path` first.
  EXPECT_EQ(name_status_text(cases[1].want), "R100\0old\0new\0D\0gone\0"s);
}

// A repository in a fresh folder (removed when the test binary ends) after `setup` ran in it,
// committed; `object_format` "sha1" or "sha256".
std::string committed_repository(std::string_view object_format, const std::string& setup) {
  // Callers get only the path, so the folders are owned here; a local owner would remove the
  // repository on return.
  static std::vector<std::unique_ptr<base::testing::TempFolder>> made;
  made.push_back(std::make_unique<base::testing::TempFolder>("worktree_diff"));
  const std::string root = made.back()->root().native();
  run_ok(root, {"git", "init", "-q", "--object-format=" + std::string(object_format)});
  // Set in the repository itself, so that committing depends neither on an identity nor on a
  // signing setup of the account running the tests.
  for (std::string_view line : {"user.name t", "user.email t@t", "commit.gpgsign false"}) {
    const std::size_t blank = line.find(' ');
    run_ok(root, {"git", "config", std::string(line.substr(0, blank)),
                  std::string(line.substr(blank + 1))});
  }
  // Runs after the configuration and before the add, so a filter or attribute that `setup` defines
  // already applies when the files are stored.
  run_ok(root, {"sh", "-c", setup});
  run_ok(root, {"git", "add", "-A"});
  run_ok(root, {"git", "commit", "-qm", "one"});
  return root;
}

// Every file and link of the worktree given one old time: the index's stat data no longer
// matches any of them, whatever the clock did meanwhile.
void make_every_file_stat_dirty(const std::string& root) {
  // `-h` changes a link's own time rather than its target's, and pruning .git leaves the index and
  // objects alone.
  run_ok(root, {"sh", "-c",
                "find . -path ./.git -prune -o \\( -type f -o -type l \\) "
                "-exec touch -h -d @1000000000 {} +"});
}

std::vector<std::string> listed(const std::vector<RawChange>& changes) {
  std::vector<std::string> out;
  for (const RawChange& change : changes) {
    out.push_back(change.status + "\t" + (change.old_path ? *change.old_path + "\t" : "") +
                  change.path);
  }
  return out;
}

// Each case commits a tree, changes it, makes the index's stat data stale and lists it with the
// plumbing, then compares what survives the filter.
TEST(WorktreeDiff, ChangesOnlyTheStatusMadeAreDropped) {
  struct Case {
    std::string_view name;
    std::string_view object_format;
    std::string setup;                 // run in the new repository before its commit
    std::string change;                // run after it
    std::vector<std::string> dropped;  // listed by the plumbing as stat-only, then dropped
    std::vector<std::string> want;     // what stays listed
  };
  // The mode change is kept without hashing, since the two modes differ. The staged edit is
  // dropped because the commit is compared with the worktree, both holding "x", whatever the index
  // holds. The CRLF blob stored with --no-filters stays listed: hash-object converts the same
  // bytes to LF first and so names another blob. The failing filter makes the single hash-object
  // call fail for the whole batch, so even the unchanged b.ts stays.
  const Case cases[] = {
      {"bytes written back as they were, beside an edit and a deletion",
       "sha1",
       "printf 'x\\n' >a.ts; printf 'y\\n' >b.ts; printf 'z\\n' >c.ts; mkdir d; printf d >d/e.ts",
       "printf 'x\\n' >a.ts; printf 'w\\n' >b.ts; rm c.ts",
       {"a.ts", "d/e.ts"},
       {"M\tb.ts", "D\tc.ts"}},
      {"a mode change", "sha1", "printf 'x\\n' >s.sh", "chmod +x s.sh", {}, {"M\ts.sh"}},
      {"a staged edit written back in the worktree",
       "sha1",
       "printf 'x\\n' >a.ts",
       "printf 'y\\n' >a.ts; git add a.ts; printf 'x\\n' >a.ts",
       {"a.ts"},
       {}},
      {"links: one touched, one retargeted",
       "sha1",
       "printf x >a.ts; printf y >b.ts; ln -s a.ts one; ln -s a.ts two",
       "ln -sfn b.ts two",
       {"a.ts", "b.ts", "one"},
       {"M\ttwo"}},
      {"a path with a line feed, quotes and a backslash",
       "sha1",
       "printf x >\"$(printf '\"q\\nx\\\\y\".ts')\"",
       ":",
       {"\"q\nx\\y\".ts"},
       {}},
      {"git's end-of-line conversion makes the file the blob",
       "sha1",
       "printf '*.txt text eol=crlf\\n' >.gitattributes; printf 'a\\r\\nb\\r\\n' >w.txt",
       "printf 'a\\r\\nb\\r\\n' >w.txt",
       {".gitattributes", "w.txt"},
       {}},
      {"bytes that are the blob, which git's conversion would change",
       "sha1",
       "printf '*.txt text\\n' >.gitattributes",
       "printf 'a\\r\\n' >w.txt; git update-index --add --cacheinfo "
       "100644,$(git hash-object -w --no-filters w.txt),w.txt; git commit -qm crlf",
       {".gitattributes"},
       {"M\tw.txt"}},
      {"a clean filter makes the file the blob",
       "sha1",
       "git config filter.up.clean 'tr a-z A-Z'; git config filter.up.smudge cat; "
       "printf '*.up filter=up\\n' >.gitattributes; printf 'abc\\n' >f.up",
       ":",
       {".gitattributes", "f.up"},
       {}},
      {"a filter that fails keeps every file listed",
       "sha1",
       "printf 'a.ts filter=no\\n' >.gitattributes; printf 'x\\n' >a.ts; printf 'y\\n' >b.ts",
       "git config filter.no.clean false; git config filter.no.required true",
       {},
       {"M\t.gitattributes", "M\ta.ts", "M\tb.ts"}},
      {"a SHA-256 repository",
       "sha256",
       "printf 'x\\n' >a.ts; printf 'y\\n' >b.ts; ln -s a.ts link",
       "printf 'v\\n' >b.ts",
       {"a.ts", "link"},
       {"M\tb.ts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = committed_repository(c.object_format, c.setup);
    run_ok(root, {"sh", "-c", c.change});
    // Must follow the change, so that files it rewrote get the old time as well.
    make_every_file_stat_dirty(root);
    const std::vector<RawChange> raw = parse_raw_changes(
        run_ok(root, {"git", "diff-index", "--raw", "-z", "--no-renames", "HEAD", "--"}));
    // Without this check a case would also pass if git had never listed the file, and the filter
    // would go untested.
    for (const std::string& path : c.dropped) {
      SCOPED_TRACE(path);
      auto found = std::find_if(raw.begin(), raw.end(), [&](const RawChange& r) {
        return r.path == path && r.status == "M" &&
               r.new_id.find_first_not_of('0') == std::string::npos;
      });
      ASSERT_NE(found, raw.end()) << "the plumbing does not list it as stat-only";
    }
    EXPECT_EQ(listed(without_stat_only_changes(raw, root, base::system_process_runner())), c.want);
  }
}

TEST(WorktreeDiff, PorcelainOptionsFromTheConfiguration) {
  struct Case {
    std::string listing;
    PorcelainDiffOptions want;
  };
  // An entry is a key, a line feed and a value, ended by NUL. A key with no line feed has no
  // value, which turns renames on, while an empty value turns them off. The later of two entries
  // wins: "Off" then "copy" gives "-C".
  const Case cases[] = {
      {"", {}},
      {"diff.renames\nfalse\0"s, {"--no-renames", {}, {}}},
      {"diff.renames\0"s, {"-M", {}, {}}},
      {"diff.renames\n\0"s, {"--no-renames", {}, {}}},
      {"diff.renames\nCopies\0"s, {"-C", {}, {}}},
      {"diff.renames\n0\0"s, {"--no-renames", {}, {}}},
      {"diff.renames\n2k\0"s, {"-M", {}, {}}},
      {"diff.renames\nOff\0diff.renames\ncopy\0"s, {"-C", {}, {}}},
      {"diff.orderfile\nsub/order\0diff.ignoresubmodules\ndirty\0"s, {"-M", "sub/order", "dirty"}},
      {"diff.orderfile\0diff.ignoresubmodules\0"s, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(read_porcelain_diff_options(c.listing), c.want);
  }
}

}  // namespace
}  // namespace aw::cli::run
