// The version-name rule, the release order, the snapshot reader and writer and the listing.
#include "cli/commands/history/snapshot_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// Checks the snapshot files from the name rule up to the listing of a folder. The version and
// order tests are tables over plain texts, while the fixture gives each file test a temporary
// folder of its own and removes it afterwards. Messages are compared at their start, end or a
// telling part, and in full where the whole wording matters. This helper builds a snapshot with
// nothing but a version, which is also what the reader must yield for a file holding only that
// key.
Snapshot of_version(std::string version) {
  Snapshot s;
  s.version = std::move(version);
  return s;
}

TEST(SnapshotVersion, NamesThatCanNameAFile) {
  struct Case {
    std::string version;
    std::string_view reason;  // empty: accepted
  };
  // The lengths 128 and 129 sit on both sides of the limit. "1.0.cruised" is accepted because only
  // the exact ending ".cruise" is taken by the cruise result.
  const Case cases[] = {
      {"1.3.0", ""},
      {"v2.0.0-rc.1+build.5", ""},
      {"release_7", ""},
      {"2024.06", ""},
      {"1.0.cruised", ""},
      {"release/7", "may hold only letters"},
      {"1.0 beta", "may hold only letters"},
      {"", "must be 1 to 128 characters"},
      {std::string(129, 'a'), "must be 1 to 128 characters"},
      {std::string(128, 'a'), ""},
      {".1.0", "may not start with `.` or `-`"},
      {"-1", "may not start with `.` or `-`"},
      {"1.0.cruise", "may not end in `.cruise`"},
      // A letter outside ASCII fails the character rule, not the length rule.
      {"\xc3\xa9"
       "1.0",
       "may hold only letters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::optional<std::string> message = check_snapshot_version(c.version);
    // An empty reason marks an accepted version, for which the check returns no message at all.
    if (c.reason.empty()) {
      EXPECT_FALSE(message) << *message;
      continue;
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("the version `" + c.version + "` ", 0), 0u) << *message;
    EXPECT_NE(message->find(c.reason), std::string::npos) << *message;
    EXPECT_TRUE(
        message->ends_with(", since it names the snapshot's file; pass --version with a "
                           "release such as 1.3.0"));
  }
}

TEST(ReleaseOrder, VersionsThenNaturalOrderThenBytes) {
  struct Case {
    std::vector<std::string> in, want;
  };
  // One text that is no version moves the whole list to natural order: "1.2" does so for its list,
  // yet "1.9.0" still comes before "1.10.0", since digit runs compare by value. In a list of
  // versions alone, a pre-release comes before its release and a numeric part before a word, so
  // "alpha.1" precedes "alpha.beta".
  const Case cases[] = {
      {{"1.10.0", "1.9.0"}, {"1.9.0", "1.10.0"}},
      {{"1.0.0", "1.0.0-rc.1", "1.0.0-beta"}, {"1.0.0-beta", "1.0.0-rc.1", "1.0.0"}},
      // Equal precedence: the bytes decide ("1" before "v").
      {{"v1.0.0", "1.0.0"}, {"1.0.0", "v1.0.0"}},
      {{"1.0.0+b", "1.0.0+a"}, {"1.0.0+a", "1.0.0+b"}},
      {{"1.0.0-alpha.beta", "1.0.0-alpha.1", "1.0.0-alpha"},
       {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta"}},
      // Not versions: natural order, digit runs by value, letters after digits.
      {{"2024.10", "2024.06"}, {"2024.06", "2024.10"}},
      {{"2024.6", "2024.06"}, {"2024.06", "2024.6"}},
      {{"1.2.0", "1.10.0", "1.9.0", "1.2"}, {"1.2", "1.2.0", "1.9.0", "1.10.0"}},
      {{"nightly", "1.0.0"}, {"1.0.0", "nightly"}},
      // Numbers past 64 bits order by their digits.
      {{"r99999999999999999999", "r100000000000000000000"},
       {"r99999999999999999999", "r100000000000000000000"}},
  };
  for (const Case& c : cases) {
    // The sort works in place, so the case's input is copied and stays whole for the failure
    // message.
    std::vector<std::string> sorted = c.in;
    sort_release_order(sorted);
    EXPECT_EQ(sorted, c.want) << c.in.front();
  }
}

class SnapshotFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces the X's in the buffer it is given, so the pattern must be a writable
    // string that ends in them.
    std::string pattern = (fs::temp_directory_path() / "aw-snapshots-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override {
    // With an error code passed in, `remove_all` reports failure through it instead of throwing
    // during teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void write(const std::string& name, std::string_view text) {
    // Binary mode keeps the bytes as given, and opening the stream empties a file that already
    // exists, so a test can reuse a name.
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  fs::path root_;
};

TEST_F(SnapshotFolder, WrittenSnapshotReadsBackAndEndsWithoutLineBreak) {
  Snapshot s;
  s.version = "1.0.0";
  s.sha = "abc";
  s.counts.modules = 3;
  s.counts.violations.warn = 2;
  // The keys are given out of order on purpose of the checks below: written sorted by bytes, "src"
  // comes last, so both "a" and "b" are followed by a comma.
  s.instability = {{"src", 0.5}, {"a", 1.0}, {"b", 1.0 / 3}};
  s.rules["unnamed"] = {1, 2, 3};
  s.ratchets["r"] = 4;
  const std::string text = write_snapshot_json(s);
  EXPECT_EQ(text.back(), '}');
  // A whole number is written without a fraction, and 1/3 with enough digits to read back as the
  // same double, on which the equality test below depends.
  EXPECT_NE(text.find("\"a\": 1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"b\": 0.3333333333333333,"), std::string::npos) << text;
  write("1.0.0.json", text);
  Result<Snapshot> back = read_snapshot_file(path("1.0.0.json"));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, s);
  EXPECT_FALSE(check_snapshot_file_name(path("1.0.0.json"), *back));
}

TEST_F(SnapshotFolder, ReaderDefaultsAndMessages) {
  // The unknown key holds nested values, so the reader has to skip a whole subtree and not just
  // one token.
  write("only.json", R"({"version":"1.0.0","extra":[1,{"x":2}]})");
  Result<Snapshot> only = read_snapshot_file(path("only.json"));
  ASSERT_TRUE(only.has_value()) << only.error().message;
  EXPECT_EQ(*only, of_version("1.0.0"));

  struct Case {
    std::string_view text, inner;
  };
  // `{"sha":null}` is 12 characters long, so column 12 is the closing brace, the point at which
  // the missing key becomes certain.
  const Case cases[] = {
      {R"({"sha":null})", "missing field `version` at line 1 column 12"},
      {R"({"version":"1","version":"2"})", "duplicate field `version`"},
      {R"({"version":"1"} x)", "trailing characters"},
      {R"({"version":1})", "invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write("bad.json", c.text);
    // The parser's own message sits between the path and the advice, so the start, the inner part
    // and the end are tested apart.
    Result<Snapshot> bad = read_snapshot_file(path("bad.json"));
    ASSERT_FALSE(bad.has_value());
    const std::string& message = bad.error().message;
    EXPECT_EQ(message.rfind(path("bad.json") + " is not a snapshot: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.inner), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("; write one with `archwarden snapshot --version <release>`"));
  }
  Result<Snapshot> missing = read_snapshot_file(path("none.json"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "cannot read the snapshot " + path("none.json") + ": No such file or directory");
}

TEST_F(SnapshotFolder, NameCheckNamesStemAndVersion) {
  // The paths under "/s" need not exist: the name check compares texts and opens no file.
  const Snapshot s = of_version("1.2.1");
  EXPECT_EQ(check_snapshot_file_name("/s/1.2.0.json", s),
            "/s/1.2.0.json records the version `1.2.1` but is named for `1.2.0`, so it would be "
            "paired with the wrong cruise result; write it again with `archwarden snapshot "
            "--version 1.2.0`, or rename it to 1.2.1.json with its 1.2.1.cruise.json");
  // "a/b" also differs from the stem "a", but the unusable version is reported first.
  const Snapshot bad = of_version("a/b");
  EXPECT_EQ(
      check_snapshot_file_name("/s/a.json", bad)
          ->rfind("/s/a.json records a version that cannot name a snapshot: the version `a/b` ", 0),
      0u);
}

TEST_F(SnapshotFolder, ListingSkipsWhatIsNoSnapshotAndOrdersReleases) {
  // A folder that does not exist gives an empty list and not an error.
  EXPECT_TRUE(list_release_snapshots(path("missing"))->empty());
  write("1.10.0.json", R"({"version":"1.10.0"})");
  write("1.9.0.json", R"({"version":"1.9.0"})");
  write("1.9.0.cruise.json", "not read");
  write(".1.0.0.json", "not read");
  write("1.0.0.JSON", "not read");
  write(".json", "not read");
  write("notes.txt", "not read");
  // A folder, and below it a link to that folder, carry proper snapshot names and must be skipped
  // for their kind alone.
  fs::create_directory(root_ / "1.0.0.json");
  fs::create_directory_symlink(root_ / "1.0.0.json", root_ / "2.0.0.json");
  fs::create_directory(root_ / "other");
  std::ofstream(root_ / "other" / "0.1.0.json") << R"({"version":"0.1.0"})";
  // This link leads to a regular file and is named for the version inside it, so it counts as a
  // snapshot.
  fs::create_symlink(root_ / "other" / "0.1.0.json", root_ / "0.1.0.json");
  Result<std::vector<Snapshot>> listed = list_release_snapshots(root_.string());
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  std::vector<std::string> versions;
  for (const Snapshot& s : *listed) {
    versions.push_back(s.version);
  }
  // Three entries remain, in release order; by file name "1.10.0.json" would come before
  // "1.9.0.json".
  EXPECT_EQ(versions, (std::vector<std::string>{"0.1.0", "1.9.0", "1.10.0"}));

  // "[]" is valid JSON but no object. This one file fails the whole listing although the other
  // three still read well.
  write("1.5.0.json", "[]");
  Result<std::vector<Snapshot>> broken = list_release_snapshots(root_.string());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message.rfind(path("1.5.0.json") + " is not a snapshot: ", 0), 0u)
      << broken.error().message;
}

}  // namespace
}  // namespace aw::cli
