// Stamps, digests, the settling rule and the recorded states of inputs.
#include "cli/cache/input_states.h"
#include "cli/cache/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/cache/files.h"
#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::write_text;

constexpr std::uint64_t kSecond = 1'000'000'000;

void set_time(const std::string& path, std::int64_t seconds, long nanos) {
  struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

InputScope scope_of(const std::string& base) {
  InputScope s;
  s.paths.base_folder = base;
  s.paths.top_level = base;
  return s;
}

TEST(InputStates, SettlingRuleWithFixedReadings) {
  struct Case {
    std::string_view what;
    std::uint64_t m;
    ClockReading clock;
    bool settled;
  };
  constexpr std::uint64_t t = 1'700'000'000 * kSecond;
  for (const Case& c : {
           Case{"old fraction", t + 5, {true, t + 10 * kSecond, t + 10 * kSecond}, true},
           Case{"equal to the probe file", t + 5, {true, t + 5, t + 10 * kSecond}, false},
           Case{"after the probe file", t + 6, {true, t + 5, t + 10 * kSecond}, false},
           Case{"whole second just before now", t, {false, 0, t + kSecond}, false},
           Case{"whole second 2 s before now", t, {false, 0, t + 2 * kSecond}, true},
           Case{
               "whole second, probe later, 2 s", t, {true, t + 3 * kSecond, t + 2 * kSecond}, true},
           Case{"saturating",
                std::numeric_limits<std::uint64_t>::max() - kSecond + 1,
                {false, 0, std::numeric_limits<std::uint64_t>::max()},
                true},
           Case{"in the future", t + 5, {false, 0, t}, false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_settled_time(c.m, c.clock), c.settled);
  }
}

TEST(InputStates, ComputeFileStates) {
  std::string base = fresh_folder("states");
  write_text(base + "/old.ts", "old");
  set_time(base + "/old.ts", 1'600'000'000, 123);
  write_text(base + "/whole.ts", "whole");
  set_time(base + "/whole.ts", 1'600'000'000, 0);
  write_text(base + "/known.ts", "known");
  set_time(base + "/known.ts", 1'600'000'000, 7);
  std::filesystem::create_directories(base + "/dir/sub");
  write_text(base + "/dir/f", "");
  set_time(base + "/dir", 1'600'000'000, 9);
  ClockReading clock{true, 1'600'000'000 * kSecond + 1000, 1'600'000'001 * kSecond};
  InputScope scope = scope_of(base);
  NameSet required{"old.ts", "whole.ts", "known.ts", "gone.ts", "both.ts", "dir/"};
  NameSet optional{"package.json", "both.ts"};
  StringMap known{{"known.ts", "sha256:given"}};
  FileStates states =
      compute_file_states(scope, required, optional, known, model::CacheStrategy::kMetadata, clock);
  EXPECT_EQ(states.inputs.at("old.ts"), format_sha256_digest("old"));
  EXPECT_EQ(states.inputs.at("whole.ts"), kUnsettledState);  // less than 2 s before the reading
  EXPECT_EQ(states.inputs.at("known.ts"), "sha256:given");
  EXPECT_EQ(states.inputs.at("gone.ts"), kUnsettledState);
  EXPECT_EQ(states.inputs.at("both.ts"), kUnsettledState);
  EXPECT_EQ(states.inputs.at("package.json"), kAbsentState);
  EXPECT_EQ(states.inputs.at("dir/"), format_sha256_digest("f\nsub/"));
  EXPECT_EQ(states.stamps.at("old.ts"), (InputStamp{3, 1'600'000'000 * kSecond + 123}));
  EXPECT_EQ(states.stamps.at("dir/"), (InputStamp{2, 1'600'000'000 * kSecond + 9}));
  EXPECT_EQ(states.stamps.count("gone.ts"), 0u);
  EXPECT_EQ(states.stamps.count("whole.ts"), 1u);
  FileStates content =
      compute_file_states(scope, required, optional, known, model::CacheStrategy::kContent, clock);
  EXPECT_TRUE(content.stamps.empty());
  EXPECT_EQ(content.inputs, states.inputs);
}

// A source the extraction read keeps the digest of the bytes read, as long as it shows the size
// and time of the descriptor it was read through; one written after the read is read again, and
// one whose time is too recent stays unsettled.
TEST(InputStates, ComputeFileStatesTakesTheDigestsOfWhatWasRead) {
  std::string base = fresh_folder("states_read");
  base::ReadDigests read;
  auto read_as = [&](const std::string& name, std::string_view bytes) {
    struct stat st {};
    ASSERT_EQ(::stat((base + "/" + name).c_str(), &st), 0);
    read.keep(st, bytes);
  };
  struct Case {
    std::string name;
    std::string later;  // written after the read, when not empty
    std::int64_t seconds;
    long later_nanos;  // the time then set
    std::string want;  // the state
  };
  const std::vector<Case> cases = {
      {"kept.ts", "", 1'600'000'000, 0, format_sha256_digest("as read")},
      {"grown.ts", "written after the read", 1'600'000'000, 11,
       format_sha256_digest("written after the read")},
      {"retimed.ts", "on disk", 1'600'000'000, 12, format_sha256_digest("on disk")},
      {"recent.ts", "", 1'600'000'001, 0, std::string(kUnsettledState)},
      {"known.ts", "", 1'600'000'000, 0, "sha256:given"},
  };
  for (const Case& c : cases) {
    write_text(base + "/" + c.name, "on disk");
    set_time(base + "/" + c.name, c.seconds, 5);
    read_as(c.name, "as read");
    if (!c.later.empty()) {
      write_text(base + "/" + c.name, c.later);
      set_time(base + "/" + c.name, c.seconds, c.later_nanos);
    }
  }
  ClockReading clock{true, 1'600'000'000 * kSecond + 1000, 1'600'000'003 * kSecond};
  NameSet required;
  for (const Case& c : cases) {
    required.insert(c.name);
  }
  StringMap known{{"known.ts", "sha256:given"}};
  FileStates states = compute_file_states(scope_of(base), required, {}, known,
                                          model::CacheStrategy::kMetadata, clock, &read);
  for (const Case& c : cases) {
    EXPECT_EQ(states.inputs.at(c.name), c.want) << c.name;
  }
  EXPECT_EQ(states.stamps.at("kept.ts"), (InputStamp{7, 1'600'000'000 * kSecond + 5}));
}

// An input that the run's comparison found as recorded is taken at the comparison's stamp with
// its known state, even when the file changed since (the next run sees the stamp move); any
// other input is stamped again: one the comparison digested again, one whose known state is
// unsettled, one it never stamped, and one whose stamp is too recent to trust.
TEST(InputStates, ComputeFileStatesTakesTheInputsTheComparisonFoundStanding) {
  std::string base = fresh_folder("states_standing");
  struct Case {
    std::string name;
    InputStamp compared;  // {0, 0}: not stamped by the comparison
    std::string known;
    bool redigested;
    bool taken;  // the comparison's stamp and the known state stand
  };
  constexpr InputStamp kOld{6, 1'600'000'000 * kSecond + 5};
  constexpr InputStamp kRecent{6, 1'600'000'010 * kSecond};
  const std::vector<Case> cases = {
      {"standing.ts", kOld, "sha256:recorded", false, true},
      {"redigested.ts", kOld, "sha256:recorded", true, false},
      {"unsettled.ts", kOld, std::string(kUnsettledState), false, false},
      {"unstamped.ts", {0, 0}, "sha256:recorded", false, false},
      {"recent.ts", kRecent, "sha256:recorded", false, false},
  };
  NameSet required;
  StringMap known;
  StampMap compared;
  NameSet redigested;
  for (const Case& c : cases) {
    write_text(base + "/" + c.name, "changed after the comparison");
    set_time(base + "/" + c.name, 1'600'000'001, 0);
    required.insert(c.name);
    known.emplace(c.name, c.known);
    if (c.compared != InputStamp{0, 0}) {
      compared.emplace(c.name, c.compared);
    }
    if (c.redigested) {
      redigested.insert(c.name);
    }
  }
  ClockReading clock{true, 1'600'000'009 * kSecond, 1'600'000'009 * kSecond};
  StandingInputs standing{&compared, &redigested};
  FileStates states =
      compute_file_states(scope_of(base), required, {}, known, model::CacheStrategy::kMetadata,
                          clock, nullptr, nullptr, &standing);
  const InputStamp now{28, 1'600'000'001 * kSecond};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(states.stamps.at(c.name), c.taken ? c.compared : now);
    if (c.taken) {
      EXPECT_EQ(states.inputs.at(c.name), c.known);
    }
  }
}

// A folder is taken from the run's stamped listings: it stands while the folder shows the time
// it was stamped at, and an entry added after the listing comes out unsettled, not as the
// listing that missed it.
TEST(InputStates, ComputeFileStatesTakesTheStampedListings) {
  std::string base = fresh_folder("states_listed");
  for (const char* name : {"same", "added"}) {
    std::filesystem::create_directories(base + "/" + name + "/sub");
    write_text(base + "/" + name + "/f", "");
    set_time(base + "/" + name, 1'600'000'000, 9);
  }
  base::FolderListings listings(true);
  ASSERT_EQ(listings.listing(base + "/same").entries.size(), 2u);
  ASSERT_EQ(listings.listing(base + "/added").entries.size(), 2u);
  write_text(base + "/added/g", "");
  set_time(base + "/added", 1'600'000'000, 10);
  ClockReading clock{true, 1'600'000'000 * kSecond + 1000, 1'600'000'003 * kSecond};
  FileStates states =
      compute_file_states(scope_of(base), {"same/", "added/"}, {}, {},
                          model::CacheStrategy::kMetadata, clock, nullptr, &listings);
  EXPECT_EQ(states.inputs.at("same/"), format_sha256_digest("f\nsub/"));
  EXPECT_EQ(states.stamps.at("same/"), (InputStamp{2, 1'600'000'000 * kSecond + 9}));
  EXPECT_EQ(states.inputs.at("added/"), kUnsettledState);
  // Without the shared listings the folder is listed afresh and settles.
  FileStates fresh = compute_file_states(scope_of(base), {"added/"}, {}, {},
                                         model::CacheStrategy::kMetadata, clock);
  EXPECT_EQ(fresh.inputs.at("added/"), format_sha256_digest("f\ng\nsub/"));
}

// Whether a tracked path lies outside the root is judged as the base folder and the path joined
// and compared component by component, "." and empty components skipped, ".." taken as a name.
TEST(InputStates, OutsideTheRepositoryComponentByComponent) {
  struct Case {
    std::string_view base, top, tracked;
    bool outside;
  };
  const Case cases[] = {
      {"/r", "/r", "src/a.ts", false},
      {"/r", "/r", "", false},
      {"/r", "/r", "src/", false},
      {"/r/sub", "/r", "a.ts", false},
      {"/r/sub", "/r/sub/deep", "a.ts", true},
      {"/r/sub", "/r/sub/deep", "deep/a.ts", false},
      {"/r/sub", "/r/sub/deep", "./deep//a.ts", false},
      {"/r", "/r", "../extra/x.ts", false},  // ".." is no step up here: a name like any other
      {"/r/", "/r", "a.ts", false},
      {"/r", "/r2", "a.ts", true},
      {"/r", "/r/a", "a.ts", true},
      {"/r", "/r/a.ts/b", "a.ts", true},
      {"/", "/", "a.ts", false},
      {"/r", "/", "a.ts", false},
      {"/r", "/r", "/elsewhere/a.ts", true},
      {"/r", "/r", "/r/a.ts", false},
      {"/r", "/r", "/", false},  // the base folder itself
      {"r", "/r", "a.ts", true},
      {"", "/r", "a.ts", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " | " + std::string(c.top) + " | " + std::string(c.tracked));
    InputScope scope;
    scope.paths.base_folder = std::string(c.base);
    scope.paths.top_level = std::string(c.top);
    EXPECT_EQ(is_outside_repository(scope, c.tracked), c.outside);
    EXPECT_EQ(is_outside_repository(scope, c.tracked),
              !run::path_is_within(resolve_tracked_path(scope, c.tracked).first, c.top));
  }
}

TEST(InputStates, TheEntriesARunMakesItselfAreLeftOutOfAListing) {
  struct Case {
    std::string_view folder, cache;
    std::vector<std::string> own;
  };
  const Case cases[] = {
      {"/r", "/r/.graph/cache", {".graph"}},
      {"/r/", "/r/.graph/warm/0123456789abcdef", {".graph"}},
      {"/r", "/r/tools/aw", {".graph", "tools"}},
      {"/r/tools", "/r/tools/aw", {"aw"}},
      {"/r/tools/aw", "/r/tools/aw", {}},
      {"/r/src", "/r/.graph/cache", {}},
      {"/r/src", "/r/srcs/aw", {}},
      {"/elsewhere", "/r/.graph/cache", {}},
      {"/r", "", {".graph"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " | " + std::string(c.cache));
    InputScope scope = scope_of("/r");
    scope.paths.excluded_folder = std::string(c.cache);
    EXPECT_EQ(own_entries_of_folder(scope, c.folder), c.own);
  }
}

TEST(InputStates, AListingThatLostOnlyKnownEntries) {
  const std::string base = fresh_folder("lost-only");
  std::filesystem::create_directories(base + "/src");
  std::filesystem::create_directories(base + "/app");
  write_text(base + "/a.ts", "");
  write_text(base + "/notes.md", "");
  write_text(base + "/app/x.ts", "");
  InputScope scope = scope_of(base);
  scope.paths.excluded_folder = base + "/.graph/cache";
  const std::optional<std::string> before = digest_folder_listing(base, {".graph"});
  ASSERT_TRUE(before);
  // The cache's own folder, made after the listing, changes nothing.
  std::filesystem::create_directories(base + "/.graph/cache");
  EXPECT_EQ(digest_input_content(scope, "/"), before);
  const StringMap inputs = {{"a.ts", "sha256:0"}, {"app/", "sha256:0"}, {"gone.ts", "absent"}};
  const NameSet listed_gone = {"notes.md"};
  struct Case {
    std::string_view what;
    std::vector<std::string> remove, make;
    bool lost_only;
  };
  const Case cases[] = {
      {"nothing went", {}, {}, false},
      {"an input went", {"a.ts"}, {}, true},
      {"a folder holding inputs went", {"app"}, {}, true},
      {"a file git lists as deleted went", {"notes.md"}, {}, true},
      {"a folder nothing names went", {"src"}, {}, false},
      {"an input went and a folder came", {"a.ts"}, {"gen"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = fresh_folder("lost-only-copy");
    std::filesystem::copy(base, copy, std::filesystem::copy_options::recursive);
    InputScope at = scope_of(copy);
    at.paths.excluded_folder = copy + "/.graph/cache";
    for (const std::string& name : c.remove) {
      std::filesystem::remove_all(copy + "/" + name);
    }
    for (const std::string& name : c.make) {
      std::filesystem::create_directories(copy + "/" + name);
    }
    EXPECT_EQ(listing_lost_only(at, "/", *before, inputs, {&listed_gone}), c.lost_only);
  }
}

TEST(InputStates, StampsAndTimesOutOfRange) {
  std::string base = fresh_folder("stamp_range");
  write_text(base + "/early", "x");
  set_time(base + "/early", -5, 0);
  EXPECT_EQ(file_metadata_stamp(base + "/early"), (InputStamp{1, 0}));
  EXPECT_FALSE(file_metadata_stamp(base).has_value());
  InputScope scope = scope_of(base);
  EXPECT_FALSE(stamp_input_metadata(scope, "early/").has_value());
  EXPECT_FALSE(digest_input_content(scope, "missing").has_value());
  EXPECT_EQ(digest_input_content(scope, base + "/early"), format_sha256_digest("x"));
}

TEST(InputStates, NormalizeSlashPath) {
  struct Case {
    std::string_view in, want;
  };
  for (const Case& c : {Case{"a/./b/../c", "a/c"}, Case{"/x/../../y", "/y"}, Case{"../a", "a"},
                        Case{"a//b/", "a/b"}, Case{"/..", "/"}, Case{"", ""}, Case{".", ""},
                        Case{"a/b/../../../c/d", "c/d"}, Case{"/a/bb/../c", "/a/c"},
                        Case{"ab/..", ""}, Case{"/a/b/..", "/a"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_slash_path(c.in), c.want);
  }
}

TEST(InputStates, ClockProbeLeavesNothing) {
  ClockReading reading = probe_file_clock();
  EXPECT_TRUE(reading.worked);
  EXPECT_GT(reading.now, 0u);
  std::string prefix = "archwarden-clock-" + std::to_string(::getpid()) + "-";
  const char* tmp = std::getenv("TMPDIR");
  for (const auto& e : std::filesystem::directory_iterator(tmp && *tmp ? tmp : "/tmp")) {
    EXPECT_FALSE(e.path().filename().native().starts_with(prefix));
  }
}

// Links planted at the probe's names, in a temporary folder of the test's own: the probe takes
// the next free name, never writes through a link, and removes only the file it made.
TEST(InputStates, ClockProbeNeverWritesThroughPlantedLinks) {
  std::string folder = fresh_folder("clock-links");
  std::string target = folder + "/victim.txt";
  write_text(target, "keep");
  std::string prefix = "archwarden-clock-" + std::to_string(::getpid()) + "-";
  // The counter of this process is small; links cover its next values and more than the 64
  // tries of one probe.
  for (int i = 0; i < 200; ++i) {
    std::filesystem::create_symlink(target, folder + "/" + prefix + std::to_string(i));
  }
  const char* before = std::getenv("TMPDIR");
  std::string saved = before ? before : "";
  ::setenv("TMPDIR", folder.c_str(), 1);
  // Each test runs in a process of its own, so the counter starts at 0: three probes meet 64
  // links each and are not valid; the fourth passes the last 8 links and works.
  ClockReading first = probe_file_clock();
  ClockReading second = probe_file_clock();
  ClockReading third = probe_file_clock();
  ClockReading fourth = probe_file_clock();
  if (before) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");
  EXPECT_FALSE(first.worked);
  EXPECT_FALSE(second.worked);
  EXPECT_FALSE(third.worked);
  EXPECT_TRUE(fourth.worked);
  std::size_t links = 0;
  std::size_t others = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_symlink()) {
      ++links;
    } else if (e.path().filename() != "victim.txt") {
      ++others;
    }
  }
  EXPECT_EQ(links, 200u);
  EXPECT_EQ(others, 0u);
}

// A TypeScript part of the given modules: each (source, imports), an import "name=>resolved"
// naming what it resolved to.
model::Extraction typescript_part(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& modules) {
  model::Extraction ts;
  for (const auto& [source, imports] : modules) {
    model::Module m;
    m.source = source;
    m.language = model::Language::kTypeScript;
    for (const std::string& text : imports) {
      model::Dependency d;
      std::size_t arrow = text.find("=>");
      d.module = text.substr(0, arrow);
      if (arrow != std::string::npos) {
        d.resolved = text.substr(arrow + 2);
      } else {
        d.could_not_resolve = true;
      }
      d.core_module = d.module == "fs";
      m.dependencies.push_back(std::move(d));
    }
    ts.files[source] = model::FileState{};
    ts.modules.push_back(std::move(m));
  }
  return ts;
}

TEST(InputStates, ResolutionInputsAboveTheRootAndInPackageFolders) {
  const std::string outer = fresh_folder("lookups");
  const std::string root = outer + "/repo";
  write_text(root + "/src/deep/a.ts", "");
  write_text(root + "/test/unit/t.ts", "");
  write_text(root + "/node_modules/pkg/package.json", "{}");
  write_text(outer + "/shared/h.ts", "");
  write_text(root + "/src/deep/sub/index.ts", "");
  std::filesystem::create_directory_symlink("../../test", root + "/src/deep/tests");
  model::Extraction ts = typescript_part({
      {"src/deep/a.ts",
       {"pkg=>node_modules/pkg/index.js", "@s/x/deep", "fs", "#own", "./b", "node:path", "./sub",
        "./tests"}},
      {"test/unit/t.ts", {"../../../extra/helper", "../../../shared/h.ts", "../../src/deep/a"}},
  });
  // A folder (or a link to one) is told from the system, or from the run's shared listings,
  // with the same outcome.
  base::FolderListings listings(true);
  for (base::FolderListings* from : {static_cast<base::FolderListings*>(nullptr), &listings}) {
    SCOPED_TRACE(from != nullptr ? "from the listings" : "from the system");
    ResolutionInputs inputs = collect_resolution_inputs(scope_of(root), ts, nullptr, from);
    EXPECT_EQ(inputs.listed, (NameSet{"src/deep/", "src/deep/sub/", "src/deep/tests/"}));
    NameSet named{outer + "/extra/", outer + "/shared/h.ts", "node_modules/",
                                     "node_modules/@s/", "node_modules/pkg/package.json",
                                     "src/deep/node_modules/", "src/deep/node_modules/@s/",
                                     "src/node_modules/", "src/node_modules/@s/"};
    // The bare imports are looked up past the root too: in the node_modules folder of every
    // folder above it, up to the file system's root.
    for (std::optional<std::string> at = outer; at; at = parent_folder(*at)) {
      named.insert((*at == "/" ? std::string() : *at) + "/node_modules/");
    }
    EXPECT_EQ(inputs.named, named);
  }
  // Only the modules named: the test's imports look up nothing in package folders.
  const std::set<std::string> only{"test/unit/t.ts"};
  ResolutionInputs test_only = collect_resolution_inputs(scope_of(root), ts, &only);
  EXPECT_EQ(test_only.named, (NameSet{outer + "/extra/", outer + "/shared/h.ts"}));

  struct Case {
    std::string_view tracked;
    std::optional<std::vector<std::string>> importers;
    bool lookup = true;
  };
  using Keys = std::vector<std::string>;
  const std::string extra = outer + "/extra/";
  model::Module held;
  held.source = "node_modules/held/index.js";
  held.language = model::Language::kJavaScript;
  ts.modules.push_back(held);
  for (const Case& c : {
           Case{"node_modules/", Keys{"src/deep/a.ts"}},
           Case{"node_modules/@s/", Keys{"src/deep/a.ts"}},
           Case{"node_modules/@t/", Keys{}},
           Case{"node_modules/pkg/package.json", Keys{"src/deep/a.ts"}},
           Case{"node_modules/other/package.json", Keys{}},
           Case{"test/node_modules/", Keys{}},
           Case{extra, Keys{"test/unit/t.ts"}},
           Case{"node_modules/.package-lock.json", std::nullopt, false},
           // The graph holds a file of the package: its manifest decides how that reads too.
           Case{"node_modules/held/package.json", std::nullopt},
           Case{"src/deep/", std::nullopt, false},
       }) {
    SCOPED_TRACE(c.tracked);
    EXPECT_EQ(is_lookup_input(scope_of(root), c.tracked), c.lookup);
    EXPECT_EQ(lookup_importers_of(scope_of(root), ts, c.tracked), c.importers);
  }
}

}  // namespace
}  // namespace aw::cli::cache
