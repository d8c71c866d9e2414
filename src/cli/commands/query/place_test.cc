// The standalone pieces of `place`: language words, typed module paths and candidate folders.
#include "cli/commands/query/place.h"

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "config/load.h"

namespace aw::cli {
namespace {

TEST(Place, LanguageWords) {
  struct Case {
    std::string_view in;
    std::optional<model::Language> want;
  };
  const Case cases[] = {
      {"TS", model::Language::kTypeScript},
      {"tsx", model::Language::kTypeScript},
      {"TypeScript", model::Language::kTypeScript},
      {"JSX", model::Language::kJavaScript},
      {"C#", model::Language::kDotnet},
      {".NET", model::Language::kDotnet},
      {"csharp", model::Language::kDotnet},
      {"dotnet", model::Language::kDotnet},
      {"py", model::Language::kPython},
      {"python", model::Language::kPython},
      {"rust", std::nullopt},
      {"", std::nullopt},
      {" ts", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_new_module_language(c.in), c.want);
  }
}

TEST(Place, NormalizedModulePaths) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"./src/a.ts", "src/a.ts"},
      {"././src/a.ts", "src/a.ts"},
      {"src\\a.ts", "src/a.ts"},
      {"  src/a.ts\t", "src/a.ts"},
      {"", ""},
      {"   ", ""},
      {"../x.ts", "../x.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_module_path(c.in), c.want);
  }
}

// A violation is told from the others by its id, else by its rule, type, ends, cycle and via; a
// key that cannot be written fails instead of being the empty text that every other failed
// key would share, which made `place` take a new violation for one the graph already had.
TEST(Place, ViolationKeys) {
  model::Violation a;
  a.rule.name = "ui-not-to-db";
  a.from = "src/ui/page.ts";
  a.to = "src/db/table.ts";
  model::Violation b = a;
  b.from = "src/ui/admin.ts";
  Result<std::string> key_a = violation_key(a);
  Result<std::string> key_b = violation_key(b);
  ASSERT_TRUE(key_a.has_value() && key_b.has_value());
  EXPECT_NE(*key_a, *key_b);
  EXPECT_EQ(*key_a, R"(["ui-not-to-db",null,"src/ui/page.ts","src/db/table.ts",null,null])");
  b.id = "AW-1";
  EXPECT_EQ(violation_key(b).value_or(""), "AW-1");

  model::Violation unwritable = a;
  unwritable.from = "src/ui/\xff.ts";
  Result<std::string> failed = violation_key(unwritable);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("ui-not-to-db"), std::string::npos);
}

TEST(Place, CandidateFoldersRootFirstParentsBeforeChildren) {
  model::GraphDocument graph;
  auto add = [&](std::string source, std::optional<model::Language> language,
                 std::optional<bool> core = std::nullopt) {
    model::Module module;
    module.source = std::move(source);
    module.language = language;
    module.core_module = core;
    graph.modules.push_back(std::move(module));
  };
  add("src/app/main.ts", model::Language::kTypeScript);
  add("src/lib/util.ts", model::Language::kTypeScript);
  add("test/a.ts", model::Language::kTypeScript);
  add("node_modules/x/index.ts", model::Language::kTypeScript);
  add("py/mod.py", model::Language::kPython);
  add("nolang/a.ts", std::nullopt);
  add("core/fs.ts", model::Language::kTypeScript, true);
  const std::set<std::string> want = {"", "src", "src/app", "src/lib", "test"};
  EXPECT_EQ(candidate_folders(graph, model::Language::kTypeScript), want);
  EXPECT_TRUE(candidate_folders(graph, model::Language::kDotnet).empty());
}

model::Module module_of(std::string source, const std::vector<std::string>& targets) {
  model::Module module;
  module.source = std::move(source);
  module.language = model::Language::kTypeScript;
  module.valid = true;
  for (const std::string& target : targets) {
    module.dependencies.push_back(new_module_dependency(model::Language::kTypeScript, target, {}));
  }
  return module;
}

// The folders judged by one evaluation per kind of path agree with one evaluation per folder,
// across the rule forms that read a path: patterns with and without captures, backreferences,
// allowed and required rules, orphans, reachability, cycles, known violations naming the new
// path and a dependency that already names it, with and without importers (whose captures fill
// the patterns the new path is tested with, and whose walks meet it in the order of its text).
TEST(Place, JudgingByKindOfPathAgreesWithEveryFolder) {
  model::GraphDocument graph;
  graph.modules.push_back(module_of("src/app/main.ts", {"src/lib/util.ts", "src/ui/button.ts"}));
  graph.modules.push_back(module_of("src/lib/util.ts", {"src/lib/deep/x.ts"}));
  graph.modules.push_back(module_of("src/lib/deep/x.ts", {}));
  graph.modules.push_back(module_of("src/ui/button.ts", {"src/lib/util.ts"}));
  graph.modules.push_back(module_of("src/ui/forms/field.ts", {"src/ui/button.ts"}));
  graph.modules.push_back(module_of("test/app.test.ts", {"src/app/main.ts"}));
  // An import of a file not written yet, at a path the new module may take.
  model::Module waiting = module_of("src/lib/deep/y.ts", {"src/ui/new-module.ts"});
  waiting.dependencies.back().could_not_resolve = true;
  graph.modules.push_back(std::move(waiting));

  const std::string_view configurations[] = {
      R"(forbidden:
  - {name: ui-not-lib, severity: error, from: {path: "^src/ui"}, to: {path: "^src/lib/"}})",
      R"(forbidden:
  - name: own-folder-only
    severity: error
    from: {path: "^src/([^/]+)/"}
    to: {path: "^src/", pathNot: "^src/$1/"})",
      R"(allowed:
  - {from: {path: "^src/(app|ui)/"}, to: {path: "^src/"}}
  - {from: {path: "^test/"}, to: {path: "^src/"}}
allowedSeverity: error)",
      R"(required:
  - {name: app-uses-lib, severity: error, module: {path: "^src/app/"}, to: {path: "^src/lib/"}})",
      R"(forbidden:
  - {name: no-orphans, severity: error, from: {orphan: true, pathNot: "^test/"}, to: {}}
  - {name: warn-deep, severity: warn, from: {path: "deep"}, to: {}})",
      R"(forbidden:
  - {name: ui-reaches-deep, severity: error, from: {path: "^src/ui/"},
     to: {path: "^src/lib/deep/", reachable: true}}
  - {name: no-cycles, severity: error, from: {}, to: {circular: true}})",
      R"(forbidden:
  - {name: ui-not-lib, severity: error, from: {path: "^src/ui"}, to: {path: "^src/lib/"}}
options:
  knownViolations:
    - {from: src/ui/forms/new-module.ts, to: src/lib/util.ts, rule: {name: ui-not-lib, severity: error}})",
      R"(forbidden:
  - {name: no-unresolvable, severity: error, from: {}, to: {couldNotResolve: true}})",
      // Captures of an importer's path filled into the side that tests the new module's.
      R"y(forbidden:
  - name: same-layer-only
    severity: error
    from: {path: "^src/([^/]+)/"}
    to: {path: "^src/[^/]+/", pathNot: "^src/$1/"}
  - {name: layer-file-names, severity: error, from: {path: "^src/[^/]+/([^/.]+)"},
     to: {path: "/$1[.]ts$"}})y",
      R"(forbidden:
  - {name: cycle-leaves-layer, severity: error, from: {path: "^src/([^/]+)/"},
     to: {circular: true, viaSomeNot: "^src/$1/"}}
  - {name: reaches-other-layer, severity: error, from: {path: "^src/(app|ui)/"},
     to: {path: "^src/", pathNot: "^src/($1|lib)/", reachable: true}})",
      // Sides given as lists, matched as their items joined.
      R"y(forbidden:
  - {name: lists-stay-home, severity: error, from: {path: ["^src/(app)/", "^src/(ui)/"]},
     to: {path: "^src/", pathNot: ["^src/$1/", "^src/$2/"]}})y",
      R"(forbidden:
  - {name: no-cycles-via-lib, severity: error, from: {path: "^src/ui/"},
     to: {circular: true, via: "^src/lib/"}}
  - {name: ui-not-lib, severity: error, from: {path: "^src/ui"}, to: {path: "^src/lib/"}})",
  };
  struct Edges {
    std::vector<std::string> imports, importers;
  };
  const Edges edge_sets[] = {
      {{"src/lib/util.ts"}, {}},
      {{}, {}},
      {{"src/ui/button.ts", "src/lib/deep/x.ts"}, {}},
      {{"src/app/main.ts"}, {"src/lib/deep/x.ts"}},
      {{}, {"src/ui/button.ts"}},
      // Importers on both sides of the new module, so it closes cycles through several layers.
      {{"src/ui/button.ts"}, {"src/lib/util.ts", "src/app/main.ts"}},
      {{"src/lib/deep/x.ts"}, {"src/lib/deep/x.ts", "src/ui/forms/field.ts"}},
  };
  RunContext context;
  context.cwd = "/nonexistent";
  context.date = base::CivilDate{2026, 1, 1};
  bool some_legal = false;
  bool some_illegal = false;
  for (std::string_view text : configurations) {
    Result<config::Configuration> configuration = config::load_configuration_from_text(
        text, config::ConfigurationFormat::kYaml, "/nonexistent", config::LoadOptions{});
    ASSERT_TRUE(configuration.has_value()) << text << "\n" << configuration.error().message;
    for (const Edges& edges : edge_sets) {
      for (std::string_view name : {"new-module.ts", "index.ts", "main.ts"}) {
        SCOPED_TRACE(::testing::Message() << text << "\nimports " << edges.imports.size()
                                          << ", importers " << edges.importers.size() << ", "
                                          << name);
        PlaceRequest request;
        request.graph = &graph;
        request.configuration = &*configuration;
        request.context = &context;
        for (const std::string& target : edges.imports) {
          request.edges.push_back(
              new_module_dependency(model::Language::kTypeScript, target, {}));
        }
        request.importers = edges.importers;
        request.name = name;
        Result<PlaceVerdicts> every = judge_folders(request, FolderSearch::kEveryFolder);
        Result<PlaceVerdicts> by_kind = judge_folders(request, FolderSearch::kByKind);
        ASSERT_TRUE(every.has_value()) << every.error().message;
        ASSERT_TRUE(by_kind.has_value()) << by_kind.error().message;
        EXPECT_EQ(by_kind->legal, every->legal);
        EXPECT_EQ(by_kind->illegal, every->illegal);
        some_legal = some_legal || !every->legal.empty();
        some_illegal = some_illegal || !every->illegal.empty();
      }
    }
  }
  EXPECT_TRUE(some_legal && some_illegal) << "the cases judge nothing either way";
}

}  // namespace
}  // namespace aw::cli
