// The files to watch: the tsconfig chain with its bases and references, Babel, Plug'n'Play.
#include "extract-ts/watch.h"

#include <gtest/gtest.h>

#include "extract-ts/testing/resolve_fixture.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;

// Cuts the fixture's root and the slash after it from each path, so that the cases can name files
// relative to the tree; a path outside the root stays whole and would show up in the comparison.
std::vector<std::string> watch(const FixtureTree& tree, const std::string& options_json) {
  auto options = model::read_typescript_options(*model::parse_json(options_json));
  EXPECT_TRUE(options.has_value());
  std::vector<std::string> out;
  for (const std::string& p : collect_js_watch_paths(*options, tree.root())) {
    out.push_back(p.starts_with(tree.root()) ? p.substr(tree.root().size() + 1) : p);
  }
  return out;
}

TEST(WatchPaths, TheTsconfigChainBabelAndMissingFiles) {
  // Here tsconfig.base.json and loop.json extend each other, "@org/cfg" is found only through its
  // tsconfig.json, and "../shared" names nothing that exists. In plain/, a file really called
  // tsconfig.base must win over the added ".json".
  FixtureTree tree({
      {"tsconfig.json", R"({"extends": ["./tsconfig.base", "@org/cfg"], // comment
        "references": [{"path": "./pkg"}]})"},
      {"tsconfig.base.json", R"({"extends": "./loop.json"})"},
      {"loop.json", R"({"extends": "./tsconfig.base.json"})"},
      {"node_modules/@org/cfg/tsconfig.json", "{}"},
      {"node_modules/@org/cfg/package.json", R"({"name":"@org/cfg"})"},
      {"pkg/tsconfig.json", R"({"extends": "../shared"})"},
      {"plain/tsconfig.json", R"({"extends": "./tsconfig.base"})"},
      {"plain/tsconfig.base", "{}"},
  });
  struct Case {
    std::string options;
    std::vector<std::string> want;
  };
  // The order in each list is part of what is checked. In the second case "./pkg" is a folder and
  // gives pkg/tsconfig.json, whose missing base is still listed as shared.json. In the last case
  // neither file exists.
  const std::vector<Case> cases = {
      {"{}", {}},
      {R"({"tsConfig":{"fileName":"tsconfig.json"}})",
       {"loop.json", "node_modules/@org/cfg/tsconfig.json", "pkg/tsconfig.json", "shared.json",
        "tsconfig.base.json", "tsconfig.json"}},
      {R"({"tsConfig":{"fileName":"plain/tsconfig.json"}})",
       {"plain/tsconfig.base", "plain/tsconfig.json"}},
      {R"({"tsConfig":{"fileName":"missing.json"},"babelConfig":{"fileName":".babelrc"}})",
       {".babelrc", "missing.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(watch(tree, c.options), c.want);
  }
}

}  // namespace
}  // namespace aw::ts
