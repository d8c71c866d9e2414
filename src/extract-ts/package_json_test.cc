/*
 * Exercises how package.json manifests are read, searched, combined and used to classify a
 * dependency. The smaller tests compare results with literal JSON or a fixture tree on disk. The
 * tests of kept state take a plain search as the reference and require equal answers in several
 * orders of asking, or from many threads at once. Manifests reach the searches through a reader
 * callable, so a test can count reads or make up manifests without any files. The final test
 * replays a corpus of config texts through the fuzzer's checks.
 */
#include "extract-ts/package_json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "extract-ts/context.h"
#include "extract-ts/testing/resolve_fixture.h"
#include "extract-ts/testing/resolve_fuzz_check.h"
#include "model/json_reader.h"
#include "model/testing/corpus_replay.h"

namespace aw::ts {
namespace {

using model::DependencyType;
using testing::FixtureTree;

// Dereferences the parse result unchecked, so the text must be valid JSON. Broken manifests are
// tested through fixture files or made-up read states instead.
model::JsonValue json(std::string_view text) {
  return *model::parse_json(text);
}

// The wanted types follow the order of the manifest's own sections: "a" under dependencies and
// then peerDependencies gives kNpm, kNpmPeer, and swapping the sections swaps the answer.
TEST(PackageJson, NpmDependencyTypes) {
  // The second folder is what lets "t" match the entry "@types/t". With node_modules alone the
  // same lookup gives kNpmNoPkg.
  const std::vector<std::string> folders{"node_modules", "node_modules/@types"};
  const auto dep_first = json(R"({"dependencies":{"a":"1"},"peerDependencies":{"a":"1"}})");
  const auto peer_first = json(R"({"peerDependencies":{"a":"1"},"dependencies":{"a":"1"}})");
  // A mention in peerDependenciesMeta does not count as a dependency, so "a" is expected to be
  // missing from this manifest.
  const auto meta = json(R"({"peerDependenciesMeta":{"a":{}},"devDependencies":{"@types/t":"1"}})");
  // The manifest is a pointer so that a row can have none: null must give kNpmUnknown, which
  // differs from kNpmNoPkg for a manifest that lacks the package.
  struct Case {
    std::string_view package;
    const model::JsonValue* manifest;
    std::vector<std::string> folders;
    std::vector<DependencyType> want;
  };
  for (const Case& c : std::vector<Case>{
           {"a", &dep_first, folders, {DependencyType::kNpm, DependencyType::kNpmPeer}},
           {"a", &peer_first, folders, {DependencyType::kNpmPeer, DependencyType::kNpm}},
           {"a", &meta, folders, {DependencyType::kNpmNoPkg}},
           {"zzz", &meta, folders, {DependencyType::kNpmNoPkg}},
           {"t", &meta, folders, {DependencyType::kNpmDev}},
           {"t", &meta, {"node_modules"}, {DependencyType::kNpmNoPkg}},
           {"a", nullptr, folders, {DependencyType::kNpmUnknown}},
       }) {
    SCOPED_TRACE(c.package);
    EXPECT_EQ(npm_dependency_types(c.package, c.manifest, c.folders), c.want);
  }
}

TEST(PackageJson, PackageNameAndBundles) {
  // A scoped name keeps two segments and a plain one keeps the first. A scope without a slash and
  // a relative path come back whole.
  EXPECT_EQ(package_name_of_specifier("@s/p/deep/x"), "@s/p");
  EXPECT_EQ(package_name_of_specifier("@s"), "@s");
  EXPECT_EQ(package_name_of_specifier("lodash/fp"), "lodash");
  EXPECT_EQ(package_name_of_specifier("../up"), "../up");
  const auto m = json(R"({"bundleDependencies":["b"]})");
  EXPECT_TRUE(in_bundle_dependencies("b", &m));
  // Bundles are matched by exact name, so a subpath of a bundled package does not count, and
  // without a manifest nothing is bundled.
  EXPECT_FALSE(in_bundle_dependencies("b/sub", &m));
  EXPECT_FALSE(in_bundle_dependencies("b", nullptr));
}

// Each folder's manifest read straight through the file-system cache, with nothing kept.
ManifestReader plain_reader(FileSystemCache& fs) {
  // The reader holds the cache by reference, so the cache must outlive it.
  return [&fs](const std::string& dir) { return read_package_manifest(dir, fs); };
}

TEST(PackageJson, NearestCombinedAndDuplicates) {
  // src repeats "x" in another section than the root, bad/inner has a broken manifest right above
  // it, and dup repeats a key.
  FixtureTree tree({
      {"package.json", R"({"dependencies":{"x":"1","y":"1"},"workspaces":["a"]})"},
      {"src/package.json", R"({"devDependencies":{"x":"1"},"workspaces":["b","a"],"name":"s"})"},
      {"bad/package.json", "{ not json"},
      {"bad/inner/.keep", ""},
      {"dup/package.json", R"({"a":1,"b":2,"a":3})"},
  });
  FileSystemCache fs;
  auto nearest = find_nearest_package_manifest(tree.path("src"), plain_reader(fs));
  ASSERT_TRUE(nearest);
  EXPECT_TRUE(nearest->find("name"));
  // The nearest search stops at the broken manifest in bad and gives null; it does not go on to
  // the valid one at the root. The combining search below passes over the broken one and still
  // picks up the root's dependencies.
  EXPECT_EQ(find_nearest_package_manifest(tree.path("bad/inner"), plain_reader(fs)), nullptr);
  auto over_bad = combine_package_manifests(tree.path("bad/inner"), tree.root(), plain_reader(fs));
  ASSERT_TRUE(over_bad);
  EXPECT_TRUE(over_bad->find("dependencies"));

  auto combined = combine_package_manifests(tree.path("src"), tree.root(), plain_reader(fs));
  ASSERT_TRUE(combined);
  // Both entries for "x" survive the merge, with the section of the nearer folder first.
  EXPECT_EQ(npm_dependency_types("x", combined.get(), {"node_modules"}),
            (std::vector<DependencyType>{DependencyType::kNpmDev, DependencyType::kNpm}));
  EXPECT_EQ(combined->find("name"), nullptr);
  // The nearer list keeps its order, and the root's "a" is not added a second time.
  EXPECT_EQ(*combined->find("workspaces"), json(R"(["b","a"])"));
  // With the arguments swapped, the walk up from the root can never reach src, so there is no
  // answer.
  EXPECT_EQ(combine_package_manifests(tree.root(), tree.path("src"), plain_reader(fs)), nullptr);

  auto dup = read_package_manifest(tree.path("dup"), fs);
  ASSERT_EQ(dup.state, PackageManifestRead::State::kManifest);
  // The last of the repeated keys wins, in value and in position: a, b, a leaves b and then a with
  // 3.
  ASSERT_EQ(dup.manifest->as_object().size(), 2U);
  EXPECT_EQ(dup.manifest->as_object().at(0).key(), "b");
  EXPECT_EQ(dup.manifest->as_object().at(1).key(), "a");
  EXPECT_EQ(dup.manifest->as_object().at(1).value(), json("3"));
}

// The run's state reads each folder's manifest once for all the searches that pass it: whatever
// order the folders are asked in, each gets what a search of its own over a fresh cache finds.
TEST(PackageJson, GoverningManifestsOfARunEqualSearchesOfTheirOwn) {
  // The folders mix valid manifests with one that does not parse, one that is an array instead of
  // an object, and one with a repeated key, so searches from below pass each kind.
  FixtureTree tree({
      {"package.json", R"({"name":"root","dependencies":{"x":"1"}})"},
      {"a/b/c/d.ts", ""},
      {"a/package.json", R"({"name":"a","devDependencies":{"x":"1"}})"},
      {"a/b/package.json", "{ not json"},
      {"a/b/c/e/f.ts", ""},
      {"g/h/i.ts", ""},
      {"g/package.json", "[]"},
      {"k/l/package.json", R"({"name":"l","a":1,"a":2})"},
      {"k/l/m/n.ts", ""},
  });
  // The empty name stands for the root of the tree. "a/b/c/e" is at both ends, so either order
  // also asks again for a folder already answered.
  const std::vector<std::string> folders{"a/b/c/e", "a/b/c", "a/b", "a", "", "g/h", "g",
                                         "k/l/m", "k/l",    "k",   "a/b/c/e"};
  struct Case {
    std::string_view name;
    bool combined;
    bool deepest_first;
  };
  for (const Case& c : std::vector<Case>{{"nearest, deep first", false, true},
                                         {"nearest, shallow first", false, false},
                                         {"combined, deep first", true, true},
                                         {"combined, shallow first", true, false}}) {
    SCOPED_TRACE(c.name);
    // One state serves all folders of a case, so later searches meet what earlier ones kept, while
    // the next case starts with nothing kept.
    ResolverState state;
    std::vector<std::string> order = folders;
    if (!c.deepest_first) {
      std::reverse(order.begin(), order.end());
    }
    for (const std::string& folder : order) {
      SCOPED_TRACE(folder);
      const std::string path = folder.empty() ? tree.root() : tree.path(folder);
      // A new cache for each folder keeps the reference search independent of everything read
      // before.
      FileSystemCache fresh;
      auto want = c.combined ? combine_package_manifests(path, tree.root(), plain_reader(fresh))
                             : find_nearest_package_manifest(path, plain_reader(fresh));
      auto got = state.governing_manifest(path, tree.root(), c.combined);
      // Stops the test when just one side is null, so that the dereferences below are valid. The
      // manifests come from separate reads and are therefore compared by value.
      ASSERT_EQ(got == nullptr, want == nullptr);
      if (want != nullptr) {
        EXPECT_EQ(*got, *want);
      }
    }
  }
}

// The kept searches, over relative and absolute folders alike: each folder's answer is what a
// search of its own finds, whatever was asked before, and no folder's package.json is read
// twice.
TEST(PackageJson, KeptNearestSearchesReadEachFolderOnce) {
  using State = PackageManifestRead::State;
  // All kManifest folders share this one object, so answers can be compared as pointers.
  const auto manifest = std::make_shared<const model::JsonValue>(json(R"({"name":"m"})"));
  const std::map<std::string, State> states{{"/r/a", State::kManifest},
                                            {"/r/a/b", State::kInvalid},
                                            {"x", State::kManifest},
                                            {"x/y/z", State::kInvalid}};
  // With a null `reads` nothing is counted. The reference searches need that to leave the counts
  // alone, and the parallel ones because the map has no lock.
  auto reader = [&](std::map<std::string, int>* reads) -> ManifestReader {
    // `reads` is captured by value because it is a parameter of the outer lambda and is gone when
    // the reader runs.
    return [&states, &manifest, reads](const std::string& folder) {
      if (reads != nullptr) {
        ++(*reads)[folder];
      }
      PackageManifestRead read;
      if (auto it = states.find(folder); it != states.end()) {
        read.state = it->second;
        read.manifest = it->second == State::kManifest ? manifest : nullptr;
      }
      return read;
    };
  };
  struct Case {
    std::string_view name;
    std::vector<std::string> folders;
  };
  const std::vector<Case> cases{
      {"deep first", {"/r/a/b/c/d", "/r/a/b/c", "/r/a/e/f", "/r/a", "/r", "/q/s", "/"}},
      {"shallow first", {"/", "/r", "/r/a", "/r/a/e/f", "/r/a/b", "/r/a/b/c/d", "/q/s"}},
      {"relative", {"x/y/z/w", "x/y", "x", ".", "v/u", "x/y/z/w", "v", "x/t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NearestManifests kept;
    std::map<std::string, int> reads;
    for (const std::string& folder : c.folders) {
      SCOPED_TRACE(folder);
      EXPECT_EQ(kept.find(folder, reader(&reads)),
                find_nearest_package_manifest(folder, reader(nullptr)));
    }
    for (const auto& [folder, count] : reads) {
      EXPECT_EQ(count, 1) << folder;
    }
    // Asked by many threads at once, each in its own order, a table gives every folder the
    // same answer.
    NearestManifests shared;
    const std::size_t n = c.folders.size();
    auto folder_of = [&](std::size_t i) -> const std::string& {
      // Spreads the requests without randomness. With eight folders, i = 0, 1, 2 gives 0, 7, 6,
      // and the next eight start at 1. With seven, i * 7 drops out, so each run of seven requests
      // asks for one folder.
      return c.folders[(i * 7 + i / n) % n];
    };
    // Sized up front so that each task writes only its own element and needs no lock.
    std::vector<std::shared_ptr<const model::JsonValue>> got(n * 16);
    tbb::parallel_for(std::size_t{0}, got.size(),
                      [&](std::size_t i) { got[i] = shared.find(folder_of(i), reader(nullptr)); });
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], find_nearest_package_manifest(folder_of(i), reader(nullptr)))
          << folder_of(i);
    }
  }
}

// Threads that meet the same new folders at once each read them and race to keep their
// answer: every thread gets an answer equal to a search of its own, and the answers that lost
// the race are freed with the table rather than left behind.
TEST(PackageJson, RacingInsertsLoseNoAnswer) {
  std::mutex lock;
  // Weak pointers record every manifest made without keeping it alive, which the check at the end
  // depends on.
  std::vector<std::weak_ptr<const model::JsonValue>> made;
  const ManifestReader reader = [&](const std::string& folder) {
    PackageManifestRead read;
    // Each read of such a folder makes a new object, so threads that race on it hold distinct
    // manifests with equal content.
    if (folder.ends_with("/p")) {
      read.state = PackageManifestRead::State::kManifest;
      read.manifest = std::make_shared<const model::JsonValue>(
          json(R"({"name":")" + folder + R"("})"));
      std::lock_guard<std::mutex> hold(lock);
      made.push_back(read.manifest);
    }
    return read;
  };
  std::vector<std::string> folders;
  for (int p = 0; p < 8; ++p) {
    for (int q = 0; q < 8; ++q) {
      // Gives 64 folders under 8 manifest folders, so eight different searches meet at each
      // manifest.
      folders.push_back(fmt::format("/r/{}/p/{}/s", p, q));
    }
  }
  {
    // The table and the answers must both be gone before the weak pointers are checked, hence the
    // inner scope.
    NearestManifests shared;
    std::vector<std::shared_ptr<const model::JsonValue>> got(folders.size() * 32);
    tbb::parallel_for(std::size_t{0}, got.size(), [&](std::size_t i) {
      got[i] = shared.find(folders[i % folders.size()], reader);
    });
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string& folder = folders[i % folders.size()];
      ASSERT_NE(got[i], nullptr) << folder;
      // Cutting four characters removes the "/q/s" tail: "/r/3/p/5/s" becomes "/r/3/p". This works
      // because q has one digit.
      EXPECT_EQ(*got[i], json(R"({"name":")" + folder.substr(0, folder.size() - 4) + R"("})"))
          << folder;
    }
  }
  for (const std::weak_ptr<const model::JsonValue>& manifest : made) {
    EXPECT_TRUE(manifest.expired());
  }
}

TEST(PackageJson, MergeKeepsNearerEntryInFartherOrder) {
  // The first argument is the nearer manifest. "b" takes its value but stays at the farther one's
  // position, and "c", known only to the nearer, goes last.
  const auto merged = merge_package_manifests(json(R"({"dependencies":{"b":"near","c":"1"}})"),
                                              json(R"({"dependencies":{"a":"1","b":"far"}})"));
  EXPECT_EQ(merged, json(R"({"dependencies":{"a":"1","b":"near","c":"1"}})"));
  // The two spellings count as one section, and the result uses the farther manifest's spelling.
  const auto bundles = merge_package_manifests(json(R"({"bundleDependencies":["a"]})"),
                                               json(R"({"bundledDependencies":["a","b"]})"));
  EXPECT_EQ(bundles, json(R"({"bundledDependencies":["a","b"]})"));
}

}  // namespace
}  // namespace aw::ts

namespace aw::ts {
namespace {

// The fuzz corpus of the tsconfig and package.json readers, replayed with the fuzzer's checks.
TEST(ConfigTextCorpus, ReplaysWithoutFault) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/config_text_fuzzer",
      [](const std::string& text) {
        // EXPECT_TRUE does not end the test, so a failed check leaves the remaining corpus files
        // to be replayed.
        testing::check_config_text(text, [](bool ok) { EXPECT_TRUE(ok); });
      });
}

}  // namespace
}  // namespace aw::ts
