// The per-file passes: depth-first listing against breadth-first waves, the depth limit, target
// entries, dynamic removal and the shared resolution marker.
#include "extract-ts/passes.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>

#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;
using testing::prepare;

// The list as "path" for entries with an outcome, "path-" beyond the depth limit and "path*"
// for target entries (placed behind the entry that names them first), with the number of
// dependencies after a colon.
std::string listing(const std::variant<std::vector<JsExtractionRecord>, JsIssue>& result) {
  if (const auto* issue = std::get_if<JsIssue>(&result)) {
    return "issue " + issue->path;
  }
  std::string out;
  for (const JsExtractionRecord& r : std::get<std::vector<JsExtractionRecord>>(result)) {
    out += r.path;
    if (r.is_target()) {
      out += "*";
    } else if (std::holds_alternative<std::monostate>(r.outcome)) {
      out += "-";
    }
    out += ":" + std::to_string(r.dependencies.size()) + " ";
  }
  return out;
}

TEST(ExtractionPasses, DepthFirstListingWithTheDepthLimit) {
  FixtureTree tree({
      {"main.ts", "import './lib';\n"},
      {"lib.ts", "import './util';\nimport 'fs';\nimport 'nope';\n"},
      {"util.ts", "import './deep';\nimport 'fs';\n"},
      {"deep.ts", ""},
      {"other.ts", "import './util';\nimport 'nope';\nimport('./late');\n"},
      {"late.ts", "import 'gone-too';\n"},
  });
  struct Case {
    std::string options;
    std::vector<std::string> files;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"{}", {"main.ts", "main.ts"}, "main.ts:1 lib.ts:3 fs*:0 nope*:0 util.ts:2 deep.ts:0 "},
      {R"({"maxDepth":2})", {"main.ts"}, "main.ts:1 lib.ts:3 fs*:0 nope*:0 util.ts-:0 "},
      // util.ts is first reached from main.ts at depth 2, although other.ts imports it directly.
      {R"({"maxDepth":2})",
       {"main.ts", "other.ts"},
       "main.ts:1 lib.ts:3 fs*:0 nope*:0 util.ts-:0 other.ts:3 late.ts:1 gone-too*:0 "},
      // The removal comes last: the file reached only dynamically is still listed.
      {R"({"exclude":{"dynamic":true}})",
       {"other.ts"},
       "other.ts:2 nope*:0 late.ts:1 gone-too*:0 util.ts:2 fs*:0 deep.ts:0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + " " + c.files.back());
    auto p = prepare(tree.root(), c.options);
    EXPECT_EQ(listing(extract_js_files_ordered(c.files, p.context, p.settings, {})), c.want);
  }
}

TEST(ExtractionPasses, IssuesWithinTheDepthLimitStopTheList) {
  FixtureTree tree(
      {{"a.ts", "import './b';\n"}, {"b.ts", "import './c.coffee';\n"}, {"c.coffee", ""}});
  auto all = prepare(tree.root());
  EXPECT_EQ(listing(extract_js_files_ordered({"a.ts"}, all.context, all.settings, {})),
            "issue c.coffee");
  auto two = prepare(tree.root(), R"({"maxDepth":2})");
  EXPECT_EQ(listing(extract_js_files_ordered({"a.ts"}, two.context, two.settings, {})),
            "a.ts:1 b.ts:1 c.coffee-:0 ");
}

TEST(ExtractionPasses, KnownOutcomesMovedGiveTheListTheyGiveCopied) {
  FixtureTree tree({{"a.ts", "import './b';\nimport './c';\n"},
                    {"b.ts", "import './c';\nimport 'fs';\n"},
                    {"c.ts", ""}});
  // b.ts is known with one dependency fewer than its file has, so the list shows which was used.
  ExtractedFile fake;
  fake.dependencies.push_back(JsFileDependency{});
  fake.dependencies.back().module = "./c";
  fake.dependencies.back().resolved = "c.ts";
  fake.dependencies.back().followable = true;
  for (const std::string options : {"{}", R"({"maxDepth":2})"}) {
    SCOPED_TRACE(options);
    auto copying = prepare(tree.root(), options);
    OutcomeMap known{{"b.ts", fake}};
    const std::string want = listing(
        extract_js_files_ordered({"a.ts", "b.ts"}, copying.context, copying.settings, known));
    EXPECT_NE(want.find("b.ts:1 "), std::string::npos) << want;
    auto moving = prepare(tree.root(), options);
    EXPECT_EQ(listing(extract_js_files_ordered_moving({"a.ts", "b.ts"}, moving.context,
                                                      moving.settings, known)),
              want);
    // The caller still finds every known path.
    EXPECT_EQ(known.size(), 1u);
    EXPECT_TRUE(known.contains("b.ts"));
  }
}

TEST(ExtractionPasses, WavesStopAtTheDepthLimitAndUseKnownOutcomes) {
  FixtureTree tree({{"a.ts", "import './b';\n"}, {"b.ts", "import './c';\n"}, {"c.ts", ""}});
  auto p = prepare(tree.root(), R"({"maxDepth":1})");
  OutcomeMap one = extract_js_files_in_waves({"a.ts"}, p.context, p.settings, {});
  EXPECT_EQ(one.size(), 1u);
  auto all = prepare(tree.root());
  OutcomeMap known;
  ExtractedFile fake;
  fake.dependencies.push_back(JsFileDependency{});
  fake.dependencies.back().resolved = "c.ts";
  fake.dependencies.back().followable = true;
  known["a.ts"] = fake;
  OutcomeMap waves = extract_js_files_in_waves({"a.ts"}, all.context, all.settings, known);
  // a.ts takes its known outcome, so b.ts is never reached.
  std::vector<std::string> keys;
  for (const auto& [k, v] : waves) {
    keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a.ts", "c.ts"}));
}

// With a depth limit only the files the listing reads are processed, in rounds; the listing must
// equal the one made from every outcome known beforehand, on tangled graphs where many files are
// first met along a longer way than their nearest root's.
TEST(ExtractionPasses, DepthLimitedListingEqualsTheListingOfKnownOutcomes) {
  constexpr int kFiles = 60;
  std::vector<std::pair<std::string, std::string>> sources;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % kFiles;
  };
  for (int i = 0; i < kFiles; ++i) {
    std::string text;
    for (int k = 0; k < 3; ++k) {
      text += "import './f" + std::to_string(next()) + "';\n";
    }
    if (i % 7 == 3) {
      text += "import './gone" + std::to_string(i) + "';\nimport 'fs';\n";
    }
    if (i == 13) {
      text = "import './f14';\nimport './bad.coffee';\n";  // an issue, near or beyond the limit
    }
    sources.emplace_back("f" + std::to_string(i) + ".ts", text);
  }
  sources.emplace_back("bad.coffee", "");
  // A chain deeper than the rounds go before the waves take over.
  for (int i = 0; i < 40; ++i) {
    sources.emplace_back(
        "c" + std::to_string(i) + ".ts",
        "import './c" + std::to_string(i + 1) + "';\nimport './f" + std::to_string(i) + "';\n");
  }
  FixtureTree tree(sources);
  const std::vector<std::vector<std::string>> roots = {
      {"f0.ts"}, {"f5.ts", "f1.ts", "f40.ts"}, {"f13.ts"}, {"f22.ts", "f13.ts"}, {"c0.ts"}};
  auto all = prepare(tree.root());
  for (const std::vector<std::string>& files : roots) {
    OutcomeMap every = extract_js_files_in_waves(files, all.context, all.settings, {});
    for (int depth : {1, 2, 3, 4, 5, 6, 60}) {
      SCOPED_TRACE(files.front() + " maxDepth " + std::to_string(depth));
      auto limited = prepare(tree.root(), R"({"maxDepth":)" + std::to_string(depth) + "}");
      auto fresh = prepare(tree.root(), R"({"maxDepth":)" + std::to_string(depth) + "}");
      EXPECT_EQ(listing(extract_js_files_ordered(files, limited.context, limited.settings, {})),
                listing(extract_js_files_ordered(files, fresh.context, fresh.settings, every)));
    }
    // Without a limit the listing is walked over the files' numbers; a limit deeper than any
    // way walks it by path, and both list the same.
    SCOPED_TRACE(files.front() + " no limit");
    auto unlimited = prepare(tree.root());
    auto deep = prepare(tree.root(), R"({"maxDepth":200})");
    std::vector<std::string> twice = files;
    twice.insert(twice.end(), files.begin(), files.end());
    EXPECT_EQ(listing(extract_js_files_ordered(twice, unlimited.context, unlimited.settings, {})),
              listing(extract_js_files_ordered(twice, deep.context, deep.settings, {})));
  }
}

// Each wave's targets that the run has not processed yet make the next wave: targets that sort
// before, between and after the batch's own paths, or extend one of them, are all reached, on
// one thread and on many, and a target the batch holds is not taken again.
TEST(ExtractionPasses, WavesReachEveryTargetOutsideTheirBatch) {
  std::vector<std::pair<std::string, std::string>> sources = {
      {"m/b.ts", "import '../a';\nimport './c';\n"},
      {"m/d.ts", "import './d/index';\nimport '../z';\n"},
      {"m/f.ts", "import './b';\n"},
      {"a.ts", ""},
      {"m/c.ts", "import './e';\n"},
      {"m/e.ts", ""},
      {"m/d/index.ts", ""},
      {"z.ts", ""},
      {"chain/x1.ts", "import './x2';\n"},
      {"chain/x2.ts", "import './x3';\n"},
      {"chain/x3.ts", ""},
      {"unreached.ts", ""},
  };
  // Enough roots for the batch to be cut into several stretches, each naming the same targets.
  std::vector<std::string> many = {"m/b.ts", "m/d.ts", "m/f.ts"};
  constexpr int kRunners = 40;
  for (int i = 0; i < kRunners; ++i) {
    const std::string next = i + 1 < kRunners ? "./r" + std::to_string(i + 1) : "../chain/x1";
    sources.emplace_back("m/r" + std::to_string(i) + ".ts",
                         "import './b';\nimport '" + next + "';\n");
    many.push_back("m/r" + std::to_string(i) + ".ts");
  }
  std::vector<std::string> reached_from_many = many;
  for (const char* p : {"a.ts", "m/c.ts", "m/e.ts", "m/d/index.ts", "z.ts", "chain/x1.ts",
                        "chain/x2.ts", "chain/x3.ts"}) {
    reached_from_many.emplace_back(p);
  }
  std::sort(reached_from_many.begin(), reached_from_many.end());
  FixtureTree tree(sources);
  struct Case {
    std::string options;
    std::vector<std::string> files;
    std::vector<std::string> want;  // the map's paths, in order
  };
  const std::vector<Case> cases = {
      {"{}", many, reached_from_many},
      {"{}", {"m/f.ts"}, {"a.ts", "m/b.ts", "m/c.ts", "m/e.ts", "m/f.ts"}},
      {"{}", {"z.ts", "a.ts"}, {"a.ts", "z.ts"}},
      {"{}", {"chain/x3.ts", "chain/x1.ts"}, {"chain/x1.ts", "chain/x2.ts", "chain/x3.ts"}},
      {"{}", {"m/d.ts", "m/d/index.ts"}, {"m/d.ts", "m/d/index.ts", "z.ts"}},
      // The last wave within the limit looks for no targets.
      {R"({"maxDepth":2})", {"m/f.ts"}, {"m/b.ts", "m/f.ts"}},
      {R"({"maxDepth":1})", many, std::vector<std::string>(many.begin(), many.end())},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 8}) {
      SCOPED_TRACE(c.options + " " + c.files.front() + " " + std::to_string(c.files.size()) +
                   " threads " + std::to_string(threads));
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      auto p = prepare(tree.root(), c.options);
      const OutcomeMap map = extract_js_files_in_waves(c.files, p.context, p.settings, {});
      std::vector<std::string> paths;
      for (const auto& [path, outcome] : map) {
        paths.push_back(path);
      }
      std::vector<std::string> want = c.want;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(paths, want);
    }
  }
}

TEST(ExtractionPasses, TheFirstBatchFixesTheFirstMarkerInCollectionOrder) {
  FixtureTree tree({{"plain.ts", "const x = 1;\n"},
                    {"a.ts", "import './b.js';\n"},
                    {"c.ts", "import './b';\n"},
                    {"b.ts", ""}});
  struct Case {
    std::string options;
    std::vector<std::string> files;
    std::optional<ExtensionChoice> want;
  };
  // The files behind a long head of unreadable ones, so that the batch is taken apart in
  // several pieces before the first marker.
  auto behind_missing = [](std::vector<std::string> files) {
    std::vector<std::string> out;
    for (int i = 0; i < 40; ++i) {
      out.push_back("missing" + std::to_string(i) + ".ts");
    }
    out.insert(out.end(), files.begin(), files.end());
    return out;
  };
  const std::vector<Case> cases = {
      {"{}", behind_missing({"plain.ts", "c.ts", "a.ts"}), ExtensionChoice::kConfigured},
      {"{}", behind_missing({"a.ts", "c.ts"}), ExtensionChoice::kSubstitution0},
      {R"({"maxDepth":1})", behind_missing({"c.ts", "a.ts"}), ExtensionChoice::kConfigured},
      // Unreadable files and files without a marker at the head are passed over.
      {"{}", {"missing.ts", "plain.ts", "a.ts", "c.ts"}, ExtensionChoice::kSubstitution0},
      {"{}", {"plain.ts", "c.ts", "a.ts"}, ExtensionChoice::kConfigured},
      {"{}", {"plain.ts", "b.ts", "missing.ts"}, std::nullopt},
      {R"({"maxDepth":1})", {"missing.ts", "a.ts", "c.ts"}, ExtensionChoice::kSubstitution0},
      {R"({"maxDepth":2})", {"plain.ts", "c.ts", "a.ts"}, ExtensionChoice::kConfigured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + " " + c.files.front() + " " + std::to_string(c.files.size()));
    auto p = prepare(tree.root(), c.options);
    // An unreadable file ends the listing with its issue, but only after every batch.
    extract_js_files_ordered(c.files, p.context, p.settings, {});
    EXPECT_EQ(p.context.state->substitution_choice(), c.want);
    // Once set, the marker stays; while unset, the next run's first batch sets it.
    extract_js_files_in_waves({"c.ts"}, p.context, p.settings, {});
    EXPECT_EQ(p.context.state->substitution_choice(),
              c.want.value_or(ExtensionChoice::kConfigured));
  }
}

}  // namespace
}  // namespace aw::ts
