// The incremental run against cold runs of the same tree: named faults, then random edits,
// additions, deletions and renames on a generated tree.
#include "extract-ts/incremental.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <unordered_set>

#include "extract-ts/collect.h"
#include "extract-ts/file_code_read.h"
#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"
#include "model/json_writer.h"

namespace aw::ts {
namespace {

using testing::extraction_text;
using testing::FixtureTree;
using testing::prepare;

constexpr std::string_view kOptions = R"({"exclude":"node_modules"})";

JsExtractionResult cold(const FixtureTree& tree) {
  auto p = prepare(tree.root(), std::string(kOptions));
  p.settings.keep_walk = true;
  p.settings.keep_file_states = true;
  return run_js_extractor_texts({"."}, p.context, p.settings);
}

JsExtractionResult warm(const FixtureTree& tree,
                        const model::Extraction& before,
                        const std::set<std::string>& changed,
                        std::shared_ptr<PackedCodeMemo> memo = nullptr,
                        bool* layer_left = nullptr) {
  auto p = prepare(tree.root(), std::string(kOptions));
  p.settings.keep_walk = true;
  p.settings.keep_file_states = true;
  PreviousExtraction previous;
  previous.extraction = before;
  previous.changed.assign(changed.begin(), changed.end());
  for (const auto& m : before.modules) {
    if (m.language && !changed.contains(m.source)) {
      previous.unchanged.push_back(m.source);
    }
  }
  previous.memo = std::move(memo);
  previous.code_layer_left_to_states = layer_left;
  return run_js_extractor_incremental_texts({"."}, p.context, p.settings, std::move(previous));
}

void write(const FixtureTree& tree, const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(tree.path(path)).parent_path());
  std::ofstream(tree.path(path)) << text;
}

TEST(IncrementalRun, EqualsAColdRunWhenResolutionChanges) {
  FixtureTree tree({{"a.ts", "import { b } from './b';\nimport { c } from './c';\nb(); c();\n"},
                    {"b.ts", "export function b() {}\n"},
                    {"keep.ts", "export class K {}\n"}});
  auto first = cold(tree);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(first)) << extraction_text(first);
  model::Extraction before = std::get<model::Extraction>(first);

  // Nothing changed: the same bytes, the code layer kept.
  EXPECT_EQ(extraction_text(warm(tree, before, {})), extraction_text(first));

  // b.ts deleted while the unchanged a.ts still imports it: an unresolved edge, as cold. a.ts
  // is processed again; keep.ts is not.
  std::filesystem::remove(tree.path("b.ts"));
  {
    PreviousExtraction previous{before, {"b.ts"}, {"a.ts", "keep.ts"}, false, nullptr};
    auto p = prepare(tree.root(), std::string(kOptions));
    OutcomeMap kept = collect_kept_files(previous, {"a.ts", "keep.ts"}, p.settings);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.contains("keep.ts"));
  }
  auto gone = warm(tree, before, {"b.ts"});
  EXPECT_EQ(extraction_text(gone), extraction_text(cold(tree)));
  EXPECT_NE(extraction_text(gone).find(R"("couldNotResolve":true)"), std::string::npos);
  before = std::get<model::Extraction>(gone);

  // c.ts added: the stale unresolved edge of the unchanged a.ts now resolves.
  write(tree, "c.ts", "export function c() {}\n");
  auto added = warm(tree, before, {"c.ts"});
  EXPECT_EQ(extraction_text(added), extraction_text(cold(tree)));
  EXPECT_NE(extraction_text(added).find(R"("resolved":"c.ts")"), std::string::npos);
  before = std::get<model::Extraction>(added);

  // No source left: the same error as a cold run.
  for (const char* f : {"a.ts", "c.ts", "keep.ts"}) {
    std::filesystem::remove(tree.path(f));
  }
  EXPECT_EQ(extraction_text(warm(tree, before, {"a.ts", "c.ts", "keep.ts"})),
            extraction_text(cold(tree)));
}

// One generated file: a class extending the next file's class, imports of a few others (some
// not existing yet), a type-only import, a dynamic import and a re-export.
std::string generated_file(std::mt19937& rng, int i, int span) {
  std::uniform_int_distribution<int> pick(0, span - 1);
  std::string text;
  const int base = pick(rng);
  text += fmt::format("import {{ C{0} }} from '../d{1}/f{0}';\n", base, base % 5);
  for (int k = 0; k < 3; ++k) {
    const int t = pick(rng);
    text += fmt::format("import {{ C{0} as X{1} }} from '../d{2}/f{0}{3}';\n", t, k, t % 5,
                        k == 1 ? ".js" : "");
  }
  const int typed = pick(rng);
  text += fmt::format("import type {{ C{0} as T }} from '../d{1}/f{0}';\n", typed, typed % 5);
  if (i % 3 == 0) {
    const int d = pick(rng);
    text += fmt::format("export const lazy = () => import('../d{}/f{}');\n", d % 5, d);
  }
  if (i % 4 == 0) {
    const int r = pick(rng);
    text += fmt::format("export {{ C{0} as R{0} }} from '../d{1}/f{0}';\n", r, r % 5);
  }
  text += fmt::format(
      "export class C{} extends C{} {{ t?: T; m() {{ return new X0().m() + X1 + X2; }} }}\n", i,
      base);
  return text;
}

TEST(IncrementalRun, RandomStepsEqualColdRuns) {
  constexpr int kFiles = 240;
  constexpr int kSpan = 280;  // some imports name files that do not exist yet
  std::mt19937 rng(15);
  std::vector<std::pair<std::string, std::string>> files;
  std::set<int> present;
  for (int i = 0; i < kFiles; ++i) {
    files.emplace_back(fmt::format("d{}/f{}.ts", i % 5, i), generated_file(rng, i, kSpan));
    present.insert(i);
  }
  files.emplace_back("node_modules/pkg/index.js", "");
  FixtureTree tree(files);
  auto path_of = [](int i) { return fmt::format("d{}/f{}.ts", i % 5, i); };
  auto first = cold(tree);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(first)) << extraction_text(first);
  model::Extraction before = std::get<model::Extraction>(first);
  // A second chain of runs that keeps its decoded records from run to run.
  model::Extraction remembered = before;
  auto memo = std::make_shared<PackedCodeMemo>();
  // A third that leaves the code layer to the states, as the cache does: each run starts from
  // the last one's extraction without its layer, and the layer merged from the new states
  // must be the cold run's.
  model::Extraction unmerged = before;
  unmerged.code.reset();
  std::uniform_int_distribution<int> action(0, 3);
  std::uniform_int_distribution<int> any(0, kSpan - 1);
  for (int step = 0; step < 16; ++step) {
    SCOPED_TRACE(step);
    std::set<std::string> changed;
    const int count = 1 + step % 4;
    for (int n = 0; n < count; ++n) {
      const int i = any(rng);
      switch (action(rng)) {
        case 0:  // edit or add
        case 1:
          write(tree, path_of(i), generated_file(rng, i, kSpan));
          present.insert(i);
          changed.insert(path_of(i));
          break;
        case 2:  // delete
          if (present.erase(i) > 0) {
            std::filesystem::remove(tree.path(path_of(i)));
            changed.insert(path_of(i));
          }
          break;
        default: {  // rename into a free slot
          if (!present.contains(i)) {
            break;
          }
          int j = any(rng);
          if (present.contains(j)) {
            break;
          }
          std::filesystem::rename(tree.path(path_of(i)), tree.path(path_of(j)));
          present.erase(i);
          present.insert(j);
          changed.insert(path_of(i));
          changed.insert(path_of(j));
          break;
        }
      }
    }
    auto incremental = warm(tree, before, changed);
    const std::string want = extraction_text(cold(tree));
    ASSERT_EQ(extraction_text(incremental), want);
    before = std::get<model::Extraction>(incremental);
    auto with_memo = warm(tree, remembered, changed, memo);
    ASSERT_EQ(extraction_text(with_memo), want);
    EXPECT_FALSE(memo->codes.empty());
    remembered = std::get<model::Extraction>(with_memo);
    bool left = false;
    auto without_layer = warm(tree, unmerged, changed, nullptr, &left);
    ASSERT_TRUE(left);
    unmerged = std::get<model::Extraction>(without_layer);
    EXPECT_FALSE(unmerged.code.has_value());
    model::Extraction merged = unmerged;
    ASSERT_TRUE(rebuild_code_layer(merged));
    ASSERT_EQ(extraction_text(merged), want);
    // The same layer when every other state's record comes as a kept text instead.
    model::Extraction apart = unmerged;
    std::map<std::string, std::string> texts;
    int n = 0;
    for (auto& [key, state] : apart.files) {
      if (state.code && n++ % 2 == 0) {
        Result<std::string> text = model::write_json_value(*state.code, model::JsonStyle::kCompact);
        ASSERT_TRUE(text.has_value());
        texts.emplace(key, std::move(*text));
        state.code.reset();
      }
    }
    ASSERT_TRUE(rebuild_code_layer(apart, [&](const std::string& key) {
      auto it = texts.find(key);
      return it == texts.end() ? std::nullopt : std::optional<std::string_view>(it->second);
    }));
    EXPECT_EQ(apart.code, merged.code);
  }
}

}  // namespace
}  // namespace aw::ts

namespace aw::ts {
namespace {

TEST(IncrementalRun, WhichKeptModulesStand) {
  FixtureTree tree({{"src/a.ts", "export const a = 1;\n"},
                    {"src/b.ts", "export const b = 1;\n"},
                    {"src/c.ts", "export const c = 1;\n"}});
  auto p = prepare(tree.root());
  p.settings.keep_file_states = true;
  p.settings.keep_walk = true;
  auto first = run_js_extractor_texts({"."}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(first)) << extraction_text(first);
  model::Extraction before = std::get<model::Extraction>(first);
  // a.ts kept an import for decorator metadata by what c.ts declares.
  before.files.at("src/a.ts").declarations_read = {"src/c.ts"};
  const std::vector<std::string> sources = before.walk->sources;
  struct Case {
    std::string name;
    std::vector<std::string> changed, unchanged;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"nothing changed",
       {},
       {"src/a.ts", "src/b.ts", "src/c.ts"},
       {"src/a.ts", "src/b.ts", "src/c.ts"}},
      {"both lists name it",
       {"src/b.ts"},
       {"src/a.ts", "src/b.ts", "src/c.ts"},
       {"src/a.ts", "src/c.ts"}},
      {"key form of a changed path",
       {".\\src\\b.ts"},
       {"src/a.ts", "src/b.ts", "src/c.ts"},
       {"src/a.ts", "src/c.ts"}},
      {"a file whose declarations it read changed",
       {"src/c.ts"},
       {"src/a.ts", "src/b.ts"},
       {"src/b.ts"}},
      {"unchanged empty", {"x.py"}, {}, {}},
      {"a manifest changed", {"package.json"}, {"src/a.ts", "src/b.ts", "src/c.ts"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviousExtraction previous{before, c.changed, c.unchanged, false, nullptr};
    std::vector<std::string> got;
    for (const auto& [path, outcome] : collect_kept_files(previous, sources, p.settings)) {
      got.push_back(path);
    }
    EXPECT_EQ(got, c.want);
  }
  // A kept outcome carries the files it was judged by into the next states.
  PreviousExtraction previous{before, {}, {"src/a.ts"}, false, nullptr};
  OutcomeMap kept = collect_kept_files(previous, sources, p.settings);
  ASSERT_TRUE(kept.contains("src/a.ts"));
  EXPECT_EQ(std::get<ExtractedFile>(kept.at("src/a.ts")).declarations_read,
            std::vector<std::string>{"src/c.ts"});
}

TEST(IncrementalRun, ASourceThatWentTouchesOnlyWhatResolvedToIt) {
  FixtureTree tree({{"src/a.ts", "import { c } from \"./c\";\nexport const a = c;\n"},
                    {"src/b.ts", "import \"not-installed\";\nimport \"./a\";\n"},
                    {"src/c.ts", "export const c = 1;\n"}});
  auto p = prepare(tree.root());
  p.settings.keep_file_states = true;
  auto first = run_js_extractor_texts({"."}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(first)) << extraction_text(first);
  const model::Extraction before = std::get<model::Extraction>(first);
  struct Case {
    std::string name;
    std::vector<std::string> changed, sources, want;
  };
  const std::vector<Case> cases = {
      // The unresolved bare name of b.ts cannot resolve because a file went.
      {"a source went", {"src/c.ts"}, {"src/a.ts", "src/b.ts"}, {"src/b.ts"}},
      // A file that came may be what it names.
      {"a source came", {"src/d.ts"}, {"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts"},
       {"src/a.ts", "src/c.ts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviousExtraction previous{before, c.changed, {"src/a.ts", "src/b.ts", "src/c.ts"}, false,
                                nullptr};
    std::vector<std::string> got;
    for (const auto& [path, outcome] : collect_kept_files(previous, c.sources, p.settings)) {
      got.push_back(path);
    }
    EXPECT_EQ(got, c.want);
  }
}

// A manifest edit that moves only resolutions resolves the kept outcomes again, taking the
// paths whose outcome moved out of the kept states; one that changes how files read, and a
// kept extraction that does not say how its files read, give no outcome at all. Either way
// the run equals a cold one.
TEST(IncrementalRun, AManifestEditResolvesKeptFilesAgain) {
  constexpr std::string_view kTsconfig =
      R"({"compilerOptions":{"target":"es2020","baseUrl":".","paths":{"@x/*":["x/*"]}}})";
  constexpr std::string_view kTsOptions = R"({"tsConfig":{"fileName":"tsconfig.json"}})";
  struct Case {
    std::string name;
    std::string tsconfig;
    bool parse_settings_kept = true;
    std::vector<std::string> want_kept, want_again;
    std::string changed = "tsconfig.json";
    std::string_view options = kTsOptions;
    // A compiler configuration written beside the edit, and listed changed with it.
    std::string written = "";
  };
  const std::vector<std::string> all = {"src/a.ts", "src/b.ts", "src/c.ts", "x/m.ts", "y/m.ts"};
  const std::vector<Case> cases = {
      {"an alias moved",
       R"({"compilerOptions":{"target":"es2020","baseUrl":".","paths":{"@x/*":["y/*"]}}})",
       true,
       all,
       {"src/a.ts"}},
      {"a target that compiles alike",
       R"({"compilerOptions":{"target":"es2021","baseUrl":".","paths":{"@x/*":["x/*"]}}})",
       true,
       all,
       {}},
      {"the base URL moved",
       R"({"compilerOptions":{"target":"es2020","baseUrl":"./src","paths":{"@x/*":["../x/*"]}}})",
       true,
       all,
       {"src/b.ts"}},
      {"verbatim module syntax",
       R"({"compilerOptions":{"target":"es2020","verbatimModuleSyntax":true,"baseUrl":".","paths":{"@x/*":["x/*"]}}})",
       true,
       {},
       {}},
      {"a CommonJS module format",
       R"({"compilerOptions":{"module":"commonjs","baseUrl":".","paths":{"@x/*":["x/*"]}}})",
       true,
       {},
       {}},
      {"decorator metadata",
       R"({"compilerOptions":{"target":"es2020","emitDecoratorMetadata":true,"baseUrl":".","paths":{"@x/*":["x/*"]}}})",
       true,
       {},
       {}},
      {"kept without its parse settings", std::string(kTsconfig), false, {}, {}},
      // The unresolved relative import of b.ts may resolve by a package manifest's "main": it
      // is resolved again, by how it was written, and still finds nothing.
      {"a package manifest", std::string(kTsconfig), true, all, {}, "package.json"},
      // No option names the tsconfig: nothing reads it, and every outcome stands as kept.
      {"a tsconfig that is not read",
       R"({"compilerOptions":{"verbatimModuleSyntax":true,"baseUrl":"./src"}})",
       true,
       all,
       {},
       "tsconfig.json",
       "{}"},
      // Relative names stand through a compiler configuration's edit, but one may name a
      // configuration that came: b.ts's import of it finds it now.
      {"a configuration a relative import lands on, new beside the edit",
       R"({"compilerOptions":{"target":"es2021","baseUrl":".","paths":{"@x/*":["x/*"]}}})",
       true,
       all,
       {"src/b.ts"},
       "tsconfig.json",
       kTsOptions,
       "src/tsconfig.extra.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree(
        {{"tsconfig.json", std::string(kTsconfig)},
         {"src/a.ts",
          "import { M } from '@x/m';\nimport type { T } from './c';\n"
          "import './b';\nexport class A extends M { t?: T; }\n"},
         {"src/b.ts",
          "import 'node:fs';\nimport 'src/c';\nimport './missing';\n"
          "import './tsconfig.extra.json';\nexport const b = 1;\n"},
         {"src/c.ts", "export type T = number;\n"},
         {"x/m.ts", "export class M {}\n"},
         {"y/m.ts", "export class M { n = 2; }\n"}});
    auto run_cold = [&] {
      auto p = prepare(tree.root(), std::string(c.options));
      p.settings.keep_file_states = true;
      return run_js_extractor_texts({"."}, p.context, p.settings);
    };
    auto first = run_cold();
    ASSERT_TRUE(std::holds_alternative<model::Extraction>(first)) << extraction_text(first);
    model::Extraction before = std::get<model::Extraction>(first);
    EXPECT_FALSE(before.parse_settings.empty());
    if (!c.parse_settings_kept) {
      before.parse_settings.clear();
    }
    write(tree, "tsconfig.json", c.tsconfig);
    std::vector<std::string> changed = {c.changed};
    if (!c.written.empty()) {
      write(tree, c.written, "{}\n");
      changed.push_back(c.written);
    }
    auto p = prepare(tree.root(), std::string(c.options));
    p.settings.keep_file_states = true;
    PreviousExtraction previous{before, changed, all, false, nullptr};
    std::unordered_set<std::string> again;
    std::vector<std::string> kept;
    for (const auto& [path, outcome] :
         collect_kept_files(previous, all, p.settings, &p.context, &again)) {
      kept.push_back(path);
    }
    EXPECT_EQ(kept, c.want_kept);
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()),
              std::set<std::string>(c.want_again.begin(), c.want_again.end()));
    // Without a context to resolve with, nothing is kept.
    EXPECT_TRUE(collect_kept_files(previous, all, p.settings).empty());
    auto incremental =
        run_js_extractor_incremental_texts({"."}, p.context, p.settings, std::move(previous));
    EXPECT_EQ(extraction_text(incremental), extraction_text(run_cold()));
  }
}

// Paths that came or went leave every text as it was: the files whose imports could land
// otherwise are resolved again rather than read, taking out of the kept states those whose
// outcome moved, unresolved imports included (their states keep how they were written). A
// state kept without that, as older ones are, sends a file with an unresolved import to be
// read again.
TEST(IncrementalRun, SourcesThatComeOrGoResolveTheirImportersAgain) {
  constexpr std::string_view kTsOptions = R"({"tsConfig":{"fileName":"tsconfig.json"}})";
  struct Case {
    std::string name;
    std::vector<std::string> added, removed;
    std::vector<std::string> want_kept, want_again;
    bool forms_kept = true;
  };
  const std::vector<Case> cases = {
      // The alias tries x/ before y/: a new x/m.ts takes a.ts's import over.
      {"a file the alias finds first",
       {"x/m.ts"},
       {},
       {"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts", "y/m.ts"},
       {"src/a.ts"}},
      // d.ts's and b.ts's bare names may be the new file, and resolve as they did.
      {"a file no import lands on",
       {"x/other.ts"},
       {},
       {"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts", "y/m.ts"},
       {}},
      // b.ts's import through the alias found nothing; it finds the new file now.
      {"a file an unresolved import now finds",
       {"y/late.ts"},
       {},
       {"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts", "y/m.ts"},
       {"src/b.ts"}},
      {"the same, kept without how unresolved imports were written",
       {"y/late.ts"},
       {},
       {"src/a.ts", "src/c.ts", "src/d.ts", "y/m.ts"},
       {},
       false},
      // Only what landed on a file that went may land otherwise: b.ts stands.
      {"the alias's target went",
       {},
       {"y/m.ts"},
       {"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts"},
       {"src/a.ts"}},
      {"the alias's target renamed",
       {"y/n.ts"},
       {"y/m.ts"},
       {"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts"},
       {"src/a.ts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree(
        {{"tsconfig.json", R"({"compilerOptions":{"baseUrl":".","paths":{"@x/*":["x/*","y/*"]}}})"},
         {"src/a.ts", "import { M } from '@x/m';\nexport const a = new M();\n"},
         // An unresolved bare name: it could be any new file.
         {"src/b.ts", "import 'not-there';\nimport { L } from '@x/late';\nexport const b = L;\n"},
         {"src/c.ts", "import './a';\n"},
         {"src/d.ts", "import 'src/c';\n"},
         {"y/m.ts", "export class M {}\n"}});
    auto run_cold = [&] {
      auto p = prepare(tree.root(), std::string(kTsOptions));
      p.settings.keep_file_states = true;
      p.settings.keep_walk = true;
      return run_js_extractor_texts({"."}, p.context, p.settings);
    };
    auto first = run_cold();
    ASSERT_TRUE(std::holds_alternative<model::Extraction>(first)) << extraction_text(first);
    model::Extraction before = std::get<model::Extraction>(first);
    EXPECT_FALSE(before.files.at("src/b.ts").unresolved.empty());
    if (!c.forms_kept) {
      for (auto& [path, state] : before.files) {
        state.unresolved.clear();
      }
    }
    std::vector<std::string> changed;
    for (const std::string& path : c.added) {
      write(tree, path, "export class M { n = 2; }\nexport const L = 1;\n");
      changed.push_back(path);
    }
    for (const std::string& path : c.removed) {
      std::filesystem::remove(tree.path(path));
      changed.push_back(path);
    }
    std::vector<std::string> unchanged;
    for (const model::Module& m : before.modules) {
      if (m.language && std::find(changed.begin(), changed.end(), m.source) == changed.end()) {
        unchanged.push_back(m.source);
      }
    }
    auto p = prepare(tree.root(), std::string(kTsOptions));
    p.settings.keep_file_states = true;
    p.settings.keep_walk = true;
    auto walked = collect_js_files({"."}, p.context, p.settings);
    ASSERT_TRUE(std::holds_alternative<JsWalk>(walked));
    const std::vector<std::string> sources = std::get<JsWalk>(walked).sources;
    PreviousExtraction previous{before, changed, unchanged, false, nullptr};
    std::unordered_set<std::string> again;
    std::vector<std::string> kept;
    for (const auto& [path, outcome] :
         collect_kept_files(previous, sources, p.settings, &p.context, &again)) {
      kept.push_back(path);
    }
    EXPECT_EQ(kept, c.want_kept);
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()),
              std::set<std::string>(c.want_again.begin(), c.want_again.end()));
    const std::string want = extraction_text(run_cold());
    // The records left as kept values, as the cache has it: the layer merged from the new
    // states is the cold run's.
    bool left = false;
    PreviousExtraction apart{before, changed, unchanged, false, nullptr, &left};
    auto light = run_js_extractor_incremental_texts({"."}, p.context, p.settings, std::move(apart));
    ASSERT_TRUE(std::holds_alternative<model::Extraction>(light)) << extraction_text(light);
    if (left) {
      ASSERT_TRUE(rebuild_code_layer(std::get<model::Extraction>(light)));
    }
    EXPECT_EQ(extraction_text(light), want);
    auto incremental =
        run_js_extractor_incremental_texts({"."}, p.context, p.settings, std::move(previous));
    EXPECT_EQ(extraction_text(incremental), want);
  }
}

TEST(IncrementalRun, KeptFileStates) {
  model::FileStateMap files;
  files["a.ts"].warnings.push_back(model::Warning{std::nullopt, "old"});
  keep_file_code(KeepStates::kNo, files, "a.ts", std::nullopt);
  EXPECT_EQ(files["a.ts"].warnings.size(), 1u);
  keep_file_code(KeepStates::kYes, files, "a.ts", std::nullopt);
  EXPECT_EQ(files["a.ts"], model::FileState{});
  FileCode code;
  code.file = "b.ts";
  code.specifiers = {"./a"};
  code.resolved = {{"./a", "a.ts"}};
  keep_file_code(KeepStates::kYes, files, "b.ts", pack_file_code(code));
  auto read =
      read_kept_file_code(std::optional<std::optional<model::JsonValue>>(files["b.ts"].code));
  ASSERT_TRUE(std::holds_alternative<FileCode>(read));
  EXPECT_EQ(std::get<FileCode>(read), code);

  model::Dependency d;
  d.module = "./a";
  d.resolved = "a.ts";
  d.followable = true;
  JsFileDependency back = route_dependency_from_result(d);
  EXPECT_EQ(back.line, 0u);
  EXPECT_FALSE(back.matches_do_not_follow);
  EXPECT_TRUE(back.followable);
  EXPECT_EQ(to_forward_slashes("././src\\a.ts"), "src/a.ts");
}

}  // namespace
}  // namespace aw::ts
