// Kept code records read back from their JSON values.
#include "extract-ts/file_code_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/code_layer_walk.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/testing/file_code_fuzz.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/testing/corpus_replay.h"

namespace aw::ts {
namespace {

// Checks the reader by round trip, by hand-written input and by stored fuzz inputs. A record built
// from parsed source is turned into a JSON value and text and must come back equal through the
// borrowing, consuming and text forms. Hand-written JSON then covers the positional and bare
// spellings, and a table pins the exact error text of each rejected shape. Reading the parsed
// value serves as the reference for the direct text reader, so a change to either path has to be
// matched in the other.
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
  // Equality alone would also hold for a record with nothing in it, so the source must yield at
  // least a type and a call before the round trip means much.
  ASSERT_FALSE(code->types.empty());
  ASSERT_FALSE(code->calls.empty());
  // Filled in by hand after the walk; the edits below search the compact text for exactly this
  // pair.
  code->resolved = {{"./foo", "src/foo.ts"}};
  auto value = file_code_to_value(*code);
  ASSERT_TRUE(value.has_value());
  auto borrowed = file_code_from_value_ref(*value);
  ASSERT_TRUE(borrowed.has_value()) << borrowed.error().message;
  EXPECT_EQ(*borrowed, *code);
  // Passes a copy, since the same value is still needed to write the texts below.
  auto consumed = file_code_from_value(*value);
  ASSERT_TRUE(consumed.has_value());
  EXPECT_EQ(*consumed, *code);

  // The kept text reads to the same record, however it is laid out or spelled; a text that does
  // not read fails as its value does.
  auto compact = model::write_json_value(*value, model::JsonStyle::kCompact);
  auto pretty = model::write_json_value(*value, model::JsonStyle::kPretty);
  ASSERT_TRUE(compact.has_value() && pretty.has_value());
  const std::string& c = *compact;
  // Edits the first occurrence only, on a fresh copy of the compact text. A pattern that is not
  // found records a failure and returns the text unchanged, so the remaining texts are still
  // tried.
  auto replaced = [&c](std::string_view from, std::string_view to) {
    std::string out = c;
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  };
  // Mixes layouts and spellings with damaged texts: unknown keys before and between known ones, a
  // repeated key in the record and in its map, a byte that is not UTF-8, a fraction as a line,
  // trailing characters and a lost closing brace.
  const std::vector<std::string> texts = {
      c,
      *pretty,
      replaced(R"({"file":"src/u.ts",)", "{") + "}",
      replaced(R"("resolved":{)", R"("resolved":{},"more":1,"resolved":{)"),
      replaced(R"({"file":"src/u.ts",)", R"({"extra":[1,{"a":null}],"file":"src/u.ts",)"),
      replaced(R"("Unbound")", R"({"Unbound":null})"),
      replaced(R"("./foo":"src/foo.ts")", R"("./foo":"a","./foo":"src/foo.ts")"),
      replaced(R"("./foo":"src/foo.ts")", "\"./foo\":\"\xff\""),
      replaced(R"("line":)", R"("line":1.5,"x":)"),
      c + " x",
      c.substr(0, c.size() - 1),
  };
  for (const std::string& text : texts) {
    auto read = model::parse_json(text, model::JsonInput::kBytes);
    auto straight = file_code_from_text(text);
    // No outcome is written down per text; both routes must accept or both must refuse, where
    // refusing covers a parse failure as well as a value that does not read.
    ASSERT_EQ(straight.has_value(), read && file_code_from_value_ref(*read).has_value()) << text;
    if (straight) {
      EXPECT_EQ(*straight, *file_code_from_value_ref(*read)) << text;
    } else if (read) {
      // Messages are compared only when the text parses, because otherwise there is no reader
      // error to compare with.
      EXPECT_EQ(straight.error().message, file_code_from_value_ref(*read).error().message);
    }
  }
  // The loop shows only that the two routes agree; these two lines tie the text reader to the
  // walked record itself.
  EXPECT_EQ(*file_code_from_text(c), *code);
  EXPECT_EQ(*file_code_from_text(*pretty), *code);
}

TEST(FileCodeRead, ArrayFormsAndBareVariants) {
  // The outer array holds file, types, members, attributes, calls, exports, specifiers and
  // resolved, in that order. Object and array forms are mixed on purpose: the type is an array
  // around an object element, the call an object with an array location.
  auto value = model::parse_json(
      R"(["f",[[{"fullName":"f#A","name":"A","kind":"class","language":"typescript"},null,)"
      R"([["Unbound","I",1]],[]]],[],[],[{"from":"f#A.m","receiver":{"This":"f#A"},)"
      R"("method":"n","location":["javascript","f",2]}],[{"All":{"specifier":"./x"}}],)"
      R"(["b","a","a"],{"k":"v"}])");
  ASSERT_TRUE(value.has_value());
  auto code = file_code_from_value_ref(*value);
  ASSERT_TRUE(code.has_value()) << code.error().message;
  EXPECT_EQ(code->types.at(0).interfaces.at(0), (NameReference{TargetUnbound{}, "I", 1}));
  // The location array stops after three values, so the column is read as absent rather than as an
  // error.
  EXPECT_EQ(code->calls.at(0).location,
            (model::Location{model::Language::kJavaScript, "f", 2, std::nullopt}));
  // The specifiers form a set: "b", "a", "a" reads as two entries, and the repeat is accepted.
  EXPECT_EQ(code->specifiers, (std::set<std::string>{"a", "b"}));
  auto ref = name_reference_from_value_ref(
      *model::parse_json(R"({"target":{"Unbound":null},"written":"X","line":0})"));
  EXPECT_TRUE(ref.has_value());
}

TEST(FileCodeRead, UnreadableRecordsAreToldApart) {
  // Has neither braces nor a file, so wrapping it as it stands gives the missing `file` case. The
  // `resolved` case cuts one character before that key, to drop the comma as well.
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
    // Each text must be valid JSON, so that the failure comes from reading the record and not from
    // parsing.
    ASSERT_TRUE(value.has_value()) << c.json;
    auto code = file_code_from_value_ref(*value);
    ASSERT_FALSE(code.has_value()) << c.json;
    EXPECT_EQ(code.error().message, c.error) << c.json;
    auto from_text = file_code_from_text(c.json);
    ASSERT_FALSE(from_text.has_value()) << c.json;
    EXPECT_EQ(from_text.error().message, c.error) << c.json;
    // The same value as a kept entry loses its message and becomes the unreadable outcome,
    // distinct from having no entry.
    EXPECT_TRUE(std::holds_alternative<UnreadableKeptRecord>(
        read_kept_file_code(std::optional<std::optional<model::JsonValue>>(*value))));
  }
  EXPECT_TRUE(std::holds_alternative<NoKeptRecord>(read_kept_file_code(std::nullopt)));
  EXPECT_TRUE(std::holds_alternative<NoKeptRecord>(
      read_kept_file_code(std::optional<std::optional<model::JsonValue>>(std::nullopt))));
}

TEST(FileCodeReadCorpus, ReplaysWithoutFault) {
  // Nothing is asserted here, so a failure has to arise inside the call made for each input. The
  // path is built from the source root and must follow the corpus directory if that moves.
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/file_code_read_fuzzer",
      [](const std::string& input) { testing::file_code_fuzz_one(input); });
}

}  // namespace
}  // namespace aw::ts
