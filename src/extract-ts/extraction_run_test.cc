// The first extraction run over small fixture trees: modules, dependencies, code layer, receipt,
// and the same bytes from one thread and from eight.
#include "extract-ts/extraction_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::extraction_text;
using testing::FixtureTree;
using testing::prepare;

// Drives `run_js_extractor_texts` end to end over temporary source trees and compares what comes
// back with exact expectations. Each run gets a fresh `prepare(tree.root())`, whose settings are
// adjusted before its context and settings go to the extractor. One test inspects the fields of a
// successful extraction, one compares error texts, and one compares whole serialized results under
// two thread limits. The last two go through `extraction_text`, which gives a text for a failure
// as well as for a success.
const model::Module* find_module(const model::Extraction& e, std::string_view source) {
  for (const auto& m : e.modules) {
    if (m.source == source) {
      return &m;
    }
  }
  return nullptr;
}

// Three small sources cover a relative import, a built-in with the `node:` prefix, a name that
// resolves to nothing and a `require` call. The order of the imports in main.ts matters, since the
// dependencies are checked by index.
TEST(ExtractionRun, ModulesDependenciesCodeLayerAndReceipt) {
  FixtureTree tree({
      {"src/main.ts",
       "import { Base } from './base';\nimport fs from 'node:fs';\nimport x from 'nowhere';\n"
       "export class Leaf extends Base { run() { this.go(); fs.x(); x(); } }\n"},
      {"src/base.ts", "export class Base { go() {} }\n"},
      {"src/plain.js", "const a = require('./base');\n"},
  });
  auto p = prepare(tree.root());
  // The walk and the file states are off by default; the checks on `e.walk` and `e.files` at the
  // end need both.
  p.settings.keep_walk = true;
  p.settings.keep_file_states = true;
  auto result = run_js_extractor_texts({"src"}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(result)) << extraction_text(result);
  const auto& e = std::get<model::Extraction>(result);
  // Depth first from the collected files; targets after the entry that names them first.
  std::vector<std::string> sources;
  for (const auto& m : e.modules) {
    sources.push_back(m.source);
  }
  // base.ts is collected first, so main.ts finds it already listed and adds only `fs` and
  // `nowhere` after itself. Plain.js adds no target, as its one import is base.ts again.
  EXPECT_EQ(sources, (std::vector<std::string>{"src/base.ts", "src/main.ts", "fs", "nowhere",
                                               "src/plain.js"}));
  // Files count the sources read, while modules also count targets that are not sources: 3 files
  // plus `fs` and `nowhere` make 5.
  EXPECT_EQ(e.inspected.files, 3u);
  EXPECT_EQ(e.inspected.modules, 5u);
  const model::Module* main = find_module(e, "src/main.ts");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->language, model::Language::kTypeScript);
  ASSERT_EQ(main->dependencies.size(), 3u);
  EXPECT_EQ(main->dependencies[0].module, "./base");
  EXPECT_EQ(main->dependencies[0].resolved, "src/base.ts");
  // The place is that of the import statement, not of its specifier, whose quote stands at column
  // 22.
  EXPECT_EQ(main->dependencies[0].line, 1u);
  EXPECT_EQ(main->dependencies[0].column, 1u);
  // The specifier `node:fs` is split: the module keeps the bare name and the prefix moves to
  // `protocol`.
  EXPECT_EQ(main->dependencies[1].module, "fs");
  EXPECT_EQ(main->dependencies[1].protocol, model::DependencyProtocol::kNode);
  EXPECT_TRUE(main->dependencies[1].core_module);
  EXPECT_EQ(main->dependencies[2].module, "nowhere");
  EXPECT_TRUE(main->dependencies[2].could_not_resolve);
  const model::Module* fs = find_module(e, "fs");
  ASSERT_NE(fs, nullptr);
  EXPECT_FALSE(fs->language.has_value());
  EXPECT_EQ(fs->core_module, true);
  EXPECT_EQ(find_module(e, "src/plain.js")->language, model::Language::kJavaScript);
  ASSERT_TRUE(e.code.has_value());
  const model::TypeElement* leaf = nullptr;
  for (const auto& t : e.code->types) {
    if (t.full_name == "src/main.ts#Leaf") {
      leaf = &t;
    }
  }
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->base_type, "src/base.ts#Base");
  // Only `this.go()` yields a call, resolved through the base class to `Base.go`. `fs.x()` and
  // `x()` lead outside the sources and leave no record.
  ASSERT_EQ(e.code->calls.size(), 1u);
  EXPECT_EQ(e.code->calls[0].to, "src/base.ts#Base.go");
  EXPECT_FALSE(e.sidecar.has_value());
  // The unresolved `nowhere` is marked on its dependency and raises no warning.
  EXPECT_TRUE(e.warnings.empty());
  ASSERT_TRUE(e.walk.has_value());
  EXPECT_EQ(e.walk->sources,
            (std::vector<std::string>{"src/base.ts", "src/main.ts", "src/plain.js"}));
  EXPECT_EQ(e.files.size(), 3u);
  EXPECT_TRUE(e.files.at("src/main.ts").code.has_value());
}

// Each root must end in its own error, compared as a whole text, so a changed wording or an
// unexpected success fails the case. The valid ok/a.ts lies under none of these roots and does not
// keep `only` from reporting that no modules were found.
TEST(ExtractionRun, FailuresStopTheRun) {
  FixtureTree tree({
      {"only/README.md", "# nothing\n"},
      {"coffee/a.coffee", "x = 1\n"},
      {"csx/b.csx", "x = 1\n"},
      {"ok/a.ts", "export const a = 1;\n"},
  });
  struct Case {
    std::string root;
    std::string want;
  };
  const std::string needs =
      "unsupported-file-needs-sidecar: CoffeeScript and LiveScript are extracted by the Node "
      "sidecar (ADR-0017), which is not enabled; run with `--sidecar node`, or exclude the file";
  const std::vector<Case> cases = {
      {"only",
       "error: no modules found under the given roots; check the paths and the exclude "
       "patterns"},
      {"missing", "error: " + tree.root() + "/missing: cannot be read: No such file or directory"},
      {"coffee", "error: coffee/a.coffee: " + needs},
      {"csx", "error: csx/b.csx: " + needs +
                  "; a .csx file may be a C# script (dotnet-script) rather than CoffeeScript JSX: "
                  "if it is, exclude it with options.exclude (for example `exclude: {path: "
                  "\"\\\\.csx$\"}`) or --exclude \"\\.csx$\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    auto p = prepare(tree.root());
    EXPECT_EQ(extraction_text(run_js_extractor_texts({c.root}, p.context, p.settings)), c.want);
  }
}

// A generated tree of a few hundred files that import one another, packages and built-ins.
std::vector<std::pair<std::string, std::string>> generated_tree(int files) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("node_modules/pkg/package.json", R"({"name":"pkg","main":"index.js"})");
  out.emplace_back("node_modules/pkg/index.js", "module.exports = 1;\n");
  // File i lies in folder i % 7, so an importer must derive the folder from the target's number,
  // not its own: file 7 names `../d1/f8`. The `% files` wraps the last file round to the first,
  // which closes both the imports and the `extends` chain into a cycle.
  for (int i = 0; i < files; ++i) {
    std::string text;
    text += fmt::format("import {{ C{} }} from '../d{}/f{}';\n", (i + 1) % files,
                        ((i + 1) % files) % 7, (i + 1) % files);
    // Tripling the number makes some files import themselves: with 300 files, i = 150 gives 450 %
    // 300 = 150.
    text += fmt::format("import type {{ C{} }} from '../d{}/f{}';\n", (i * 3) % files,
                        ((i * 3) % files) % 7, (i * 3) % files);
    text += "import path from 'path';\nimport p from 'pkg';\n";
    // Every fifth file also has a dynamic import, so the tree mixes static, type-only and lazy
    // edges.
    if (i % 5 == 0) {
      text += fmt::format("const lazy = () => import('../d{}/f{}');\n", (i + 2) % files % 7,
                          (i + 2) % files);
    }
    text +=
        fmt::format("export class C{} extends C{} {{ m() {{ this.m(); }} }}\n", i, (i + 1) % files);
    out.emplace_back(fmt::format("d{}/f{}.ts", i % 7, i), std::move(text));
  }
  return out;
}

TEST(ExtractionRun, OneThreadAndEightGiveTheSameBytes) {
  FixtureTree tree(generated_tree(300));
  std::string one;
  std::string eight;
  {
    // The limit holds only while this object lives. The block ends it before the next one starts;
    // were both alive, the lower limit would win and the second run would not get its eight
    // threads.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    auto p = prepare(tree.root());
    p.settings.keep_walk = true;
    p.settings.keep_file_states = true;
    one = extraction_text(run_js_extractor_texts({"."}, p.context, p.settings));
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    auto p = prepare(tree.root());
    p.settings.keep_walk = true;
    p.settings.keep_file_states = true;
    eight = extraction_text(run_js_extractor_texts({"."}, p.context, p.settings));
  }
  // Two equal error texts would pass the comparison below, so the size and the opening characters
  // first show that a real extraction was serialized.
  EXPECT_GT(one.size(), 10000u);
  EXPECT_EQ(one.substr(0, 7), "{\"types");
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace aw::ts
