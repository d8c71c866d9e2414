// Kept code records read back from their JSON values.
#include "extract-ts/file_code_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/code_layer_walk.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/testing/file_code_fuzz.h"
#include "model/json_reader.h"
#include "model/testing/corpus_replay.h"

namespace aw::ts {
namespace {

TEST(FileCodeRead, WalkedRecordsReadBackEqual) {
  const char* source =
      "import { Foo } from './foo';\nimport * as ns from 'lib';\n"
      "export abstract class User<T> extends Base<T> implements Foo {\n"
      "  private readonly id: ns.Id;\n  get v() { return 1; }\n"
      "  run(a: Foo): void { this.go(); new Foo(); }\n"
      "  static Inner = class {};\n}\n"
      "export interface I { m(): Foo }\nexport type A = Foo | string;\nenum E {}\n"
      "export * from './all';\nexport { Foo };\n";
  SourceType type = source_type_for_path("src/u.ts");
  ParseTree tree = parse_source(source, type);
  auto code = build_file_code(tree, type, "src/u.ts");
  ASSERT_TRUE(code.has_value());
  ASSERT_FALSE(code->types.empty());
  ASSERT_FALSE(code->calls.empty());
  code->resolved = {{"./foo", "src/foo.ts"}};
  auto value = file_code_to_value(*code);
  ASSERT_TRUE(value.has_value());
  auto borrowed = file_code_from_value_ref(*value);
  ASSERT_TRUE(borrowed.has_value()) << borrowed.error().message;
  EXPECT_EQ(*borrowed, *code);
  auto consumed = file_code_from_value(*value);
  ASSERT_TRUE(consumed.has_value());
  EXPECT_EQ(*consumed, *code);
}

TEST(FileCodeRead, ArrayFormsAndBareVariants) {
  auto value = model::parse_json(
      R"(["f",[[{"fullName":"f#A","name":"A","kind":"class","language":"typescript"},null,)"
      R"([["Unbound","I",1]],[]]],[],[],[{"from":"f#A.m","receiver":{"This":"f#A"},)"
      R"("method":"n","location":["javascript","f",2]}],[{"All":{"specifier":"./x"}}],)"
      R"(["b","a","a"],{"k":"v"}])");
  ASSERT_TRUE(value.has_value());
  auto code = file_code_from_value_ref(*value);
  ASSERT_TRUE(code.has_value()) << code.error().message;
  EXPECT_EQ(code->types.at(0).interfaces.at(0), (NameReference{TargetUnbound{}, "I", 1}));
  EXPECT_EQ(code->calls.at(0).location,
            (model::Location{model::Language::kJavaScript, "f", 2, std::nullopt}));
  EXPECT_EQ(code->specifiers, (std::set<std::string>{"a", "b"}));
  auto ref = name_reference_from_value_ref(
      *model::parse_json(R"({"target":{"Unbound":null},"written":"X","line":0})"));
  EXPECT_TRUE(ref.has_value());
}

TEST(FileCodeRead, UnreadableRecordsAreToldApart) {
  const std::string empty =
      R"("types":[],"members":[],"attributes":[],"calls":[],"exports":[],"specifiers":[],)"
      R"("resolved":{})";
  struct Case {
    std::string json;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"3", "invalid type: integer `3`, expected struct FileCode"},
      {R"(["f",[],[],[],[],[],[]])", "invalid length 7, expected struct FileCode with 8 elements"},
      {R"(["f",[],[],[],[],[],[],{},1])", "invalid length 9, expected fewer elements in array"},
      {"{" + empty + "}", "missing field `file`"},
      {R"({"file":"f",)" + empty.substr(0, empty.find(R"("resolved")") - 1) + "}",
       "missing field `resolved`"},
      {R"(["f",[],[],[],[],[{"All":"x"}],[],{}])",
       "invalid type: string \"x\", expected struct variant"},
      {R"(["f",[],[],[],[],["All"],[],{}])", "invalid type: unit variant, expected struct variant"},
      {R"(["f",[],[],[],[],[{}],[],{}])", "invalid value: map, expected map with a single key"},
      {R"(["f",[],[],[],[],[{"Some":{}}],[],{}])",
       "unknown variant `Some`, expected one of `Local`, `From`, `All`"},
      {R"(["f",[],[],[],[{"from":"a","receiver":"This","method":"m",)"
       R"("location":{"language":"typescript"}}],[],[],{}])",
       "invalid type: unit variant, expected newtype variant"},
      {R"(["f",[],[],[],[{"from":"a","receiver":{"Typed":["Unbound","X",3.0]},"method":"m",)"
       R"("location":{"language":"typescript"}}],[],[],{}])",
       "invalid type: floating point `3.0`, expected u32"},
      {R"(["f",[],[],[],[{"from":"a","receiver":{"Typed":["Unbound","X",-1]},"method":"m",)"
       R"("location":{"language":"typescript"}}],[],[],{}])",
       "invalid value: integer `-1`, expected u32"},
      {R"(["f",[[{"fullName":"f#A","name":"A","kind":"class","language":"typescript"},)"
       R"([]]],[],[],[],[],[],{}])",
       "invalid length 2, expected struct PendingType with 4 elements"},
      {R"(["f",[],[],[],[],[],[1],{}])", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    auto value = model::parse_json(c.json);
    ASSERT_TRUE(value.has_value()) << c.json;
    auto code = file_code_from_value_ref(*value);
    ASSERT_FALSE(code.has_value()) << c.json;
    EXPECT_EQ(code.error().message, c.error) << c.json;
    EXPECT_TRUE(std::holds_alternative<UnreadableKeptRecord>(
        read_kept_file_code(std::optional<std::optional<model::JsonValue>>(*value))));
  }
  EXPECT_TRUE(std::holds_alternative<NoKeptRecord>(read_kept_file_code(std::nullopt)));
  EXPECT_TRUE(std::holds_alternative<NoKeptRecord>(
      read_kept_file_code(std::optional<std::optional<model::JsonValue>>(std::nullopt))));
}

TEST(FileCodeReadCorpus, ReplaysWithoutFault) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/file_code_read_fuzzer",
      [](const std::string& input) { testing::file_code_fuzz_one(input); });
}

}  // namespace
}  // namespace aw::ts
