// The standalone pieces of `place`: language words, typed module paths and candidate folders.
#include "cli/commands/place.h"

#include <gtest/gtest.h>

namespace aw::cli {
namespace {

// Checks free functions against tables of inputs and expected results, and the folder search
// against a small graph built in memory. Each table row is traced by its input, so a failure names
// the row.
TEST(Place, LanguageWords) {
  struct Case {
    std::string_view in;
    std::optional<model::Language> want;
  };
  // Letter case is ignored but spaces are not: " ts" gives no language, unlike the module paths
  // below, which are trimmed.
  const Case cases[] = {
      {"TS", model::Language::kTypeScript},    {"tsx", model::Language::kTypeScript},
      {"TypeScript", model::Language::kTypeScript}, {"JSX", model::Language::kJavaScript},
      {"C#", model::Language::kDotnet},        {".NET", model::Language::kDotnet},
      {"csharp", model::Language::kDotnet},    {"dotnet", model::Language::kDotnet},
      {"py", model::Language::kPython},        {"python", model::Language::kPython},
      {"rust", std::nullopt},                  {"", std::nullopt},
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
  // Only "./" pairs are stripped, so "../x.ts" keeps its start, and text made of blanks becomes
  // empty.
  const Case cases[] = {
      {"./src/a.ts", "src/a.ts"}, {"././src/a.ts", "src/a.ts"}, {"src\\a.ts", "src/a.ts"},
      {"  src/a.ts\t", "src/a.ts"}, {"", ""}, {"   ", ""}, {"../x.ts", "../x.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_module_path(c.in), c.want);
  }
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
  // This module and the next three must add no folder: a node_modules path, another language, no
  // language and a core module.
  add("node_modules/x/index.ts", model::Language::kTypeScript);
  add("py/mod.py", model::Language::kPython);
  add("nolang/a.ts", std::nullopt);
  add("core/fs.ts", model::Language::kTypeScript, true);
  // The empty text is the root and sorts first; a parent such as src sorts before src/app because
  // it is a prefix of it.
  const std::set<std::string> want = {"", "src", "src/app", "src/lib", "test"};
  EXPECT_EQ(candidate_folders(graph, model::Language::kTypeScript), want);
  // Without a module of the language not even the root is offered.
  EXPECT_TRUE(candidate_folders(graph, model::Language::kDotnet).empty());
}

}  // namespace
}  // namespace aw::cli
