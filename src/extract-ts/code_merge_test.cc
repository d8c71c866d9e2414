// The code layer merge over small fixture trees: names resolved across files, base chains,
// declaring types of calls, member dependencies on their types.
#include "extract-ts/code_merge.h"

#include <gtest/gtest.h>

#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::extraction_text;
using testing::FixtureTree;
using testing::prepare;

const model::TypeElement* type_named(const model::CodeLayer& layer, std::string_view full) {
  for (const auto& t : layer.types) {
    if (t.full_name == full) {
      return &t;
    }
  }
  return nullptr;
}

TEST(CodeLayerMerge, NamesChainsAndCalls) {
  FixtureTree tree({
      {"root.ts", "export class Root { base() {} }\n"},
      {"middle.ts", "import { Root } from './root';\nexport class Middle extends Root {}\n"},
      {"all.ts", "export * from './middle';\nexport * from './loop';\n"},
      {"loop.ts", "export * from './all';\n"},
      {"leaf.ts",
       "import { Middle } from './all';\nimport { Far } from 'far-package';\n"
       "import { Shape } from './shape';\n"
       "export class Leaf extends Middle implements Shape, Gone {\n"
       "  run(): Root2 { this.base(); this.nowhere(); return new Middle() as any; }\n"
       "}\n"
       "export class A extends B {}\nexport class B extends A {}\n"
       "export class Outer extends Far {}\n"},
      {"shape.ts", "export interface Shape {}\n"},
  });
  auto p = prepare(tree.root());
  auto result = run_js_extractor_texts({"."}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(result)) << extraction_text(result);
  const model::CodeLayer& layer = *std::get<model::Extraction>(result).code;

  const auto* leaf = type_named(layer, "leaf.ts#Leaf");
  ASSERT_NE(leaf, nullptr);
  // Through an export-all chain (with a cycle beside it) to the declaring file.
  EXPECT_EQ(leaf->base_type, "middle.ts#Middle");
  EXPECT_EQ(leaf->base_types, (std::vector<std::string>{"middle.ts#Middle", "root.ts#Root"}));
  EXPECT_EQ(leaf->interfaces, (std::vector<std::string>{"shape.ts#Shape", "Gone"}));
  EXPECT_EQ(type_named(layer, "middle.ts#Middle")->base_types,
            (std::vector<std::string>{"root.ts#Root"}));
  // Mutual bases end; an unextracted package keeps its written name.
  EXPECT_EQ(type_named(layer, "leaf.ts#A")->base_types, (std::vector<std::string>{"leaf.ts#B"}));
  EXPECT_EQ(type_named(layer, "leaf.ts#B")->base_types, (std::vector<std::string>{"leaf.ts#A"}));
  EXPECT_EQ(type_named(layer, "leaf.ts#Outer")->base_types, (std::vector<std::string>{"Far"}));

  std::vector<std::string> calls;
  for (const auto& c : layer.calls) {
    calls.push_back(c.from + " -> " + c.to);
  }
  // A method only the base declares names the base; one no type declares names the receiver.
  EXPECT_EQ(calls, (std::vector<std::string>{"leaf.ts#Leaf.run -> leaf.ts#Leaf.nowhere",
                                             "leaf.ts#Leaf.run -> root.ts#Root.base"}));
}

TEST(CodeLayerMerge, NoRecordsGiveAnEmptyLayer) {
  EXPECT_EQ(merge_js_code_layer({}), model::CodeLayer{});
}

}  // namespace
}  // namespace aw::ts
