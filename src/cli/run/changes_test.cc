// Tests of the change listings' parsers, the affected patterns and the path relevance rules.
#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_folder.h"
#include "cli/run/affected.h"
#include "cli/run/change_paths.h"
#include "cli/run/changed_files.h"
#include "config/pattern.h"

namespace aw::cli::run {
namespace {

using model::ChangeType;

// A rejected row leaves its name and type as placeholders, which the loop never compares.
TEST(NameStatus, LinesSplitOnTabsSoBlanksStayInPaths) {
  struct Case {
    std::string_view line;
    bool parsed;
    std::string_view name, old_name;
    ChangeType type;
  };
  // Three rows must fail: `R10` has a score of two digits where three are required, `M` alone has
  // no path field, and `Z` is no known letter. The last row's input holds a quoted path with a
  // backslash and a `t` as two characters, which the parser turns into one real tab.
  const Case cases[] = {
      {"A\tmy file.ts", true, "my file.ts", "", ChangeType::kAdded},
      {"R100\ta/old.ts\ta/new.ts", true, "a/new.ts", "a/old.ts", ChangeType::kRenamed},
      {"D\tgone.ts", true, "gone.ts", "", ChangeType::kDeleted},
      {"R10\ta.ts\tb.ts", false, "", "", ChangeType::kUnknown},
      {"M", false, "", "", ChangeType::kUnknown},
      {"Z\tx.ts", false, "", "", ChangeType::kUnknown},
      {"M\t\"q\\tx.ts\"", true, "q\tx.ts", "", ChangeType::kModified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<ChangedFile> f = parse_name_status_line(c.line);
    // Stops the test on a mismatch, so the dereferences below never reach an empty optional.
    ASSERT_EQ(f.has_value(), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(f->name, c.name);
      EXPECT_EQ(f->old_name.value_or(""), c.old_name);
      EXPECT_EQ(f->type, c.type);
    }
  }
}

TEST(NameStatus, NulRecordsKeepEveryCharacterOfAPath) {
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NULs, where a plain literal would end at the first one. The
  // seven fields make three files, because `R100` takes two paths, the old one first. A path
  // starting with a digit from 0 to 7 right after `\0` would be swallowed into the octal escape,
  // so such a case needs the literal split.
  std::string output = "A\0app/[id]/page.tsx\0R100\0old name.ts\0new name.ts\0D\0(group)/x.ts\0"s;
  std::vector<ChangedFile> files = parse_name_status_records(output);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "app/[id]/page.tsx");
  EXPECT_EQ(files[1].name, "new name.ts");
  EXPECT_EQ(files[1].old_name.value_or(""), "old name.ts");
  EXPECT_EQ(files[1].type, ChangeType::kRenamed);
  EXPECT_EQ(files[2].type, ChangeType::kDeleted);

  // The tracked entry sits between two untracked ones to show that skipping it loses neither
  // neighbour.
  std::string status = "?? dir/with space.ts\0 M tracked.ts\0?? a+b.ts\0"s;
  std::vector<ChangedFile> untracked = parse_untracked_records(status);
  ASSERT_EQ(untracked.size(), 2u);
  EXPECT_EQ(untracked[0].name, "dir/with space.ts");
  EXPECT_EQ(untracked[1].name, "a+b.ts");
}

TEST(Porcelain, QuotedPathsAreUnquoted) {
  std::optional<ChangedFile> f = parse_porcelain_status_line("?? \"with space.ts\"");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, "with space.ts");
  EXPECT_EQ(f->type, ChangeType::kUntracked);
  // `Q` is no status letter, so the whole line is refused rather than returned with an unknown
  // type.
  EXPECT_FALSE(parse_porcelain_status_line("Q  x.ts").has_value());
}

TEST(AffectedPattern, EveryMetacharacterIsEscapedAndThePatternMatchesOnlyThePath) {
  EXPECT_EQ(build_exact_paths_pattern({"src/a.b.ts"}), "^(?:src/a[.]b[.]ts)$");
  // An empty list still yields an anchored pattern; it matches only the empty string, hence no
  // path.
  EXPECT_EQ(build_exact_paths_pattern({}), "^(?:)$");
  // The two lists share one anchored group but escape differently: a dot from the first becomes
  // `[.]`, one from the second `\.`.
  EXPECT_EQ(build_affected_pattern({"src/a.b.ts"}, {"app/x.py"}),
            "^(?:src/a[.]b[.]ts|app/x\\.py)$");
  for (std::string_view path : {"app/[id]/page.tsx", "(group)/x.ts", "a+b.ts", "x^y$.ts",
                                "a{1}|b.ts", "q?.ts", "back\\slash.ts", "star*.ts"}) {
    SCOPED_TRACE(path);
    std::string pattern = build_exact_paths_pattern({std::string(path)});
    config::PatternOr<config::CompiledPattern> compiled = config::compile_pattern(pattern);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().text();
    EXPECT_TRUE(config::is_pattern_match(compiled.value(), path));
    // One extra character at the end must break the match, which holds only while the pattern
    // stays anchored there.
    EXPECT_FALSE(config::is_pattern_match(compiled.value(), std::string(path) + "x"));
  }
}

TEST(AffectedPattern, ExtensionNeedsANonDotBeforeTheDot) {
  // Only the last dot counts, so `a.d.ts` gives `.ts`. In `.eslintrc.js` a name stands before that
  // dot, while in `dir/.js` only the folder separator does, so the result is empty.
  EXPECT_EQ(path_extension("src/a.d.ts"), ".ts");
  EXPECT_EQ(path_extension(".eslintrc.js"), ".js");
  EXPECT_EQ(path_extension("dir/.js"), "");
  EXPECT_EQ(path_extension("Makefile"), "");
}

TEST(AffectedClosure, DepthLimitsTheStepsOfDependents) {
  model::GraphDocument g;
  // Fills in just the source and the resolved targets, the parts of a module this test sets up for
  // the closure.
  auto module = [](std::string source, std::vector<std::string> deps) {
    model::Module m;
    m.source = std::move(source);
    for (std::string& d : deps) {
      model::Dependency dep;
      dep.resolved = std::move(d);
      m.dependencies.push_back(std::move(dep));
    }
    return m;
  };
  // A chain in which `a.ts` imports `b.ts` and `b.ts` imports `c.ts`, with `d.ts` unconnected.
  // From `c.ts`, depth 1 takes one step against the imports and reaches `b.ts`; without a limit
  // `a.ts` follows. The seed itself is part of the result, and `d.ts` never appears.
  g.modules = {module("a.ts", {"b.ts"}), module("b.ts", {"c.ts"}), module("c.ts", {}),
               module("d.ts", {})};
  EXPECT_EQ(affected_closure(g, {"c.ts"}, 1), (std::vector<std::string>{"b.ts", "c.ts"}));
  EXPECT_EQ(affected_closure(g, {"c.ts"}, std::nullopt),
            (std::vector<std::string>{"a.ts", "b.ts", "c.ts"}));
  // A seed that is no module of the graph adds nothing, not even its own name.
  EXPECT_EQ(affected_closure(g, {"gone.ts"}, std::nullopt), std::vector<std::string>{});
}

TEST(ChangeRelevance, ExtensionsNamesAndIgnoredFolders) {
  ChangeFilter filter;
  filter.base_folder = "/repo";
  filter.extra_extensions = {"..foo"};
  filter.excluded_folder = "/repo/.cache/aw";
  struct Case {
    std::string_view path;
    bool relevant;
  };
  // Matching is case-sensitive, so `a.TS` fails. `notes.coffee.md` passes although `README.md`
  // does not, so more than the last extension counts. `package.json` passes by its name, and
  // `x.foo` through the extra extension set above.
  for (const Case& c : {Case{"src/a.TS", false}, Case{"src/a.d.ts", true}, Case{"README.md", false},
                        Case{"notes.coffee.md", true}, Case{"Makefile", false},
                        Case{"package.json", true}, Case{"x.foo", true}, Case{"a.cs", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_relevant_input_path(filter, c.path), c.relevant);
  }
  EXPECT_TRUE(is_ignored_change_path(filter, "packages/a/node_modules/b/index.js"));
  EXPECT_TRUE(is_ignored_change_path(filter, "lib/.git/config"));
  // Folder names are compared whole: a folder that merely contains a dot and a `g` is not taken
  // for `.git`.
  EXPECT_FALSE(is_ignored_change_path(filter, "my.graph/x.ts"));
  EXPECT_TRUE(is_ignored_change_path(filter, "/repo/.cache/aw/x.json"));
  EXPECT_EQ(relative_input_path(filter, "/repo/src/x.ts"), "src/x.ts");
  // A path outside the base folder comes back unchanged, still absolute.
  EXPECT_EQ(relative_input_path(filter, "/elsewhere/gone.ts"), "/elsewhere/gone.ts");
}

}  // namespace
}  // namespace aw::cli::run

namespace aw::cli::run {
namespace {

TEST(AffectedSeeds, ImportersOfGoneFilesFromTheSavedResult) {
  const base::testing::TempFolder folder("aw-affected-seeds");
  const std::string dir = folder.root().string();
  std::string saved = dir + "/cruise.json";
  {
    // The enclosing block destroys the stream, which flushes and closes the file before it is read
    // back.
    std::ofstream out(saved);
    out << R"({"modules":[{"source":"a.ts","dependencies":[{"module":"./gone","resolved":"gone.ts",)"
           R"("coreModule":false,"dependencyTypes":["local"],"followable":true,"dynamic":false,)"
           R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,)"
           R"("moduleSystem":"es6","valid":true}],"valid":true},)"
           R"({"source":"m.ts","dependencies":[{"module":"./old","resolved":"old.ts",)"
           R"("coreModule":false,"dependencyTypes":["local"],"followable":true,"dynamic":false,)"
           R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,)"
           R"("moduleSystem":"es6","valid":true}],"valid":true}],)"
           R"("summary":{"violations":[],"error":0,"warn":0,"info":0,"totalCruised":2,)"
           R"("optionsUsed":{}}})";
  }
  // The two lists ask opposite questions of the saved edges: who imported `gone.ts` (answer
  // `a.ts`), and what `m.ts` imported (answer `old.ts`).
  SavedEdges edges = read_saved_result_edges(saved, {"gone.ts"}, {"m.ts"});
  // The streamed message is evaluated only when the assertion fails, so the error is dereferenced
  // only when there is one.
  ASSERT_FALSE(edges.error.has_value()) << display_affected_error(*edges.error);
  EXPECT_EQ(edges.gone_dependents, std::vector<std::string>{"a.ts"});
  EXPECT_EQ(edges.old_targets, std::vector<std::string>{"old.ts"});

  AffectedRun run;
  // The deleted file has no module in the graph below, so its name alone could seed nothing;
  // `a.ts` becomes a seed through `gone_dependents`, and `b.ts` stays out.
  run.changes = {ChangedFile{"gone.ts", ChangeType::kDeleted, std::nullopt}};
  run.gone_dependents = edges.gone_dependents;
  model::GraphDocument graph;
  graph.modules.resize(2);
  graph.modules[0].source = "a.ts";
  graph.modules[1].source = "b.ts";
  EXPECT_EQ(seed_changed_modules(run, graph), std::vector<std::string>{"a.ts"});

  EXPECT_TRUE(
      read_saved_result_edges(dir + "/missing.json", {"gone.ts"}, {}).gone_dependents.empty());
  {
    // Reopening truncates the earlier result. The new text is valid JSON but an array, so the
    // error concerns its shape and not its syntax.
    std::ofstream out(saved);
    out << "[]";
  }
  SavedEdges bad = read_saved_result_edges(saved, {"gone.ts"}, {});
  ASSERT_TRUE(bad.error.has_value());
  EXPECT_TRUE(display_affected_error(*bad.error)
                  .starts_with("--affected: " + saved + " is not a cruise result: "));
}

}  // namespace
}  // namespace aw::cli::run
