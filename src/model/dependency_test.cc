// Tests of the dependency and path-step records: their forms and their reading faults.
#include "model/dependency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/testing/graph_fixtures.h"
#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::cursor_message;
using testing::expect_round_trip;
using testing::kFullDependency;
using testing::kMinimalDependency;
using testing::read_message;

// Checks how dependency and path-step records read from and write to JSON, down to the exact fault
// text. The first tests take valid input through reading and writing: full and minimal objects,
// shuffled keys, number forms and the array form. The last test runs a table in which each row
// pairs an input with the function that reads it and the message it must give. Field names, their
// order and which of them are optional come from the describe methods, so a change there shows up
// here in the written text, the array positions and the listed keys.
TEST(Dependency, FullAndMinimalFormsAgree) {
  Dependency full = expect_round_trip<Dependency>(kFullDependency);
  EXPECT_EQ(full.protocol, DependencyProtocol::kNode);
  // The field must be present and false: an empty optional compares unequal to false, so this
  // fails if a reader drops false as if it were absent.
  EXPECT_EQ(full.matches_do_not_follow, false);
  // Likewise a present 0, which an empty optional would not equal.
  EXPECT_EQ(full.column, 0u);
  EXPECT_EQ(full.license, "MIT \"or\" BSD/é\t");
  ASSERT_TRUE(full.cycle.has_value());
  EXPECT_TRUE(full.cycle->at(1).dependency_types.empty());
  // The repeated kImport shows that the list keeps both order and duplicates, so it must not be
  // turned into a set.
  EXPECT_EQ(full.dependency_types,
            (std::vector{DependencyType::kCore, DependencyType::kImport, DependencyType::kImport}));

  Dependency minimal = expect_round_trip<Dependency>(kMinimalDependency);
  // An optional counts as true here when it is present, even if it holds false or 0, so the
  // negated chain demands that all seventeen optional fields be absent.
  EXPECT_FALSE(minimal.protocol || minimal.mime_type || minimal.license || minimal.exotic_require ||
               minimal.matches_do_not_follow || minimal.pre_compilation_only || minimal.type_only ||
               minimal.cycle || minimal.rules || minimal.instability || minimal.line ||
               minimal.column || minimal.dependency_kind || minimal.member || minimal.sidecar ||
               minimal.declared || minimal.approximate);
  expect_round_trip<MiniDependency>(R"({"name":"a.ts","dependencyTypes":[]})");
}

TEST(Dependency, KeysInAnyOrderAreWrittenInDeclarationOrder) {
  auto d = read_json_text<Dependency>(
      R"({"valid":true,"moduleSystem":"py","circular":false,"couldNotResolve":true,)"
      R"("line":null,"exoticallyRequired":false,"dynamic":false,"followable":false,)"
      R"("dependencyTypes":["unresolved"],"coreModule":false,"resolved":"x","module":"x",)"
      R"("cycle":[],"instability":1})");
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_FALSE(d->line.has_value());
  // `line` came in as null and is left out, while the empty `cycle` is written as `[]`: an empty
  // list must stay distinct from an absent one.
  EXPECT_EQ(write_json(*d, JsonStyle::kCompact).value(),
            R"({"module":"x","resolved":"x","coreModule":false,"dependencyTypes":["unresolved"],)"
            R"("followable":false,"dynamic":false,"exoticallyRequired":false,)"
            R"("couldNotResolve":true,"circular":false,"cycle":[],"moduleSystem":"py",)"
            R"("valid":true,"instability":1})");
}

TEST(Dependency, InstabilityNumberForms) {
  struct Case {
    double in;
    std::string_view want;
  };
  // Negative zero loses its sign in the text. NaN and infinity have no JSON number, so they are
  // written as null.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {0.5, "0.5"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Dependency d;
    // The other fields keep their defaults, which give each required key a value, so the written
    // text can be read back below.
    d.instability = c.in;
    std::string want = std::string(R"("instability":)") + std::string(c.want);
    std::string compact = write_json(d, JsonStyle::kCompact).value();
    EXPECT_NE(compact.find(want), std::string::npos) << compact;
    // The route through a JsonValue must give the same text as the direct writer, including for
    // the values that become null.
    std::string from_value = write_json_value(to_json_value(d), JsonStyle::kCompact).value();
    EXPECT_EQ(from_value, compact);
    // A value that is not finite comes back absent; every other one comes back equal.
    auto back = read_json_text<Dependency>(compact);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // -0.0 is written as 0 and still passes, because the two zeros compare equal. One third passes
    // because its sixteen digits read back to the same double.
    if (std::isfinite(c.in)) {
      EXPECT_EQ(back->instability, c.in);
    } else {
      EXPECT_FALSE(back->instability.has_value());
    }
  }
}

TEST(Dependency, ArrayForm) {
  // Nineteen elements reach `valid`, the last required position; the rest is absent.
  auto d = read_json_text<Dependency>(
      R"(["a",null,null,"b",false,["local"],null,true,false,false,null,null,false,null,null,)"
      R"(false,null,"amd",true])");
  ASSERT_TRUE(d.has_value()) << d.error().message;
  // "amd" is element 18, the position of `moduleSystem` in describe. The nulls before it hold the
  // places of absent optional fields, so dropping one would shift each later value onto the wrong
  // field.
  EXPECT_EQ(d->module_system, ModuleSystem::kAmd);
  EXPECT_TRUE(d->valid);
  EXPECT_FALSE(d->approximate.has_value());
  auto m = read_json_text<MiniDependency>(R"(["a",["npm"]])");
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(*m, (MiniDependency{"a", {DependencyType::kNpm}}));
}

// Reads an optional step list for the table below. Null is accepted only for the list as a whole:
// `null` gives absent, while `[null]` faults because a step itself is not optional.
bool read_cycle(JsonReader& in, std::optional<std::vector<MiniDependency>>& out) {
  return read_optional_mini_dependency_list(in, out);
}

TEST(Dependency, Messages) {
  std::string without_valid(kMinimalDependency);
  // The 13 characters are the key, its value and the comma before it, so the rest is still valid
  // JSON. The fixture must spell them exactly this way: if find fails, replace throws
  // std::out_of_range.
  without_valid.replace(without_valid.find(R"(,"valid":true)"), 13, "");
  // The unknown-field message lists the keys in describe order, optional ones included, so adding,
  // renaming or moving a field means changing this text too.
  const std::string keys =
      "one of `module`, `protocol`, `mimeType`, `resolved`, `coreModule`, `dependencyTypes`, "
      "`license`, `followable`, `dynamic`, `exoticallyRequired`, `exoticRequire`, "
      "`matchesDoNotFollow`, `couldNotResolve`, `preCompilationOnly`, `typeOnly`, `circular`, "
      "`cycle`, `moduleSystem`, `valid`, `rules`, `instability`, `line`, `column`, "
      "`dependencyKind`, `member`, `sidecar`, `declared`, `approximate`";
  struct Case {
    std::string in;
    // A plain function pointer lets one table mix both record types and the list readers, since
    // each template instance has this same signature.
    std::string (*read)(std::string_view);
    std::string want;
  };
  // A short array is reported by the index of the first required position it leaves unfilled, not
  // by its own length: `["a"]` passes over the optional `protocol` and `mimeType` and stops at
  // `resolved`, index 3, and the ten-element row stops at `couldNotResolve`, index 12. Objects
  // skip optional keys in the same way, so `{"module":"a","coreModule":true}` lacks `resolved`,
  // not `protocol`. A key counts as seen even when its value was null, hence the duplicate `line`.
  // 4294967296 is one more than a u32 can hold.
  const Case cases[] = {
      {"{}", read_message<Dependency>, "missing field `module` at line 1 column 2"},
      {without_valid, read_message<Dependency>,
       "missing field `valid` at line 1 column " + std::to_string(without_valid.size())},
      {R"({"module":"a","coreModule":true})", read_message<Dependency>,
       "missing field `resolved` at line 1 column 32"},
      // An undeclared key fails at once, before the missing keys are looked at.
      {R"({"module":"a", "weight" :bogus})", read_message<Dependency>,
       "unknown field `weight`, expected " + keys + " at line 1 column 24"},
      // So does a repeated key, before its value is looked at.
      {R"({"module":"a","module":bogus})", read_message<Dependency>,
       "duplicate field `module` at line 1 column 22"},
      {R"({"line":null,"line":1})", read_message<Dependency>,
       "duplicate field `line` at line 1 column 19"},
      {R"({"line":-1})", read_message<Dependency>,
       "invalid value: integer `-1`, expected u32 at line 1 column 10"},
      {R"({"line":4294967296})", read_message<Dependency>,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
      {R"({"column":2.5})", read_message<Dependency>,
       "invalid type: floating point `2.5`, expected u32 at line 1 column 13"},
      {R"({"moduleSystem":"esm"})", read_message<Dependency>,
       "`esm` is not a valid module system at line 1 column ?"},
      {R"({"protocol":"ftp:"})", read_message<Dependency>,
       "`ftp:` is not a valid protocol at line 1 column ?"},
      {R"({"dependencyKind":"uses"})", read_message<Dependency>,
       "`uses` is not a valid dependency kind at line 1 column ?"},
      {R"({"dependencyTypes":["npm","nope"]})", read_message<Dependency>,
       "`nope` is not a valid dependency type at line 1 column ?"},
      {R"({"dependencyTypes":"local"})", read_message<Dependency>,
       "invalid type: string \"local\", expected a sequence at line 1 column 26"},
      {R"({"module":null})", read_message<Dependency>,
       "invalid type: null, expected a string at line 1 column 14"},
      {R"({"dependencyTypes":null})", read_message<Dependency>,
       "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"valid":null})", read_message<Dependency>,
       "invalid type: null, expected a boolean at line 1 column 13"},
      {"{\n  \"module\": 1\n}", read_message<Dependency>,
       "invalid type: integer `1`, expected a string at line 2 column 13"},
      {"[]", read_message<Dependency>,
       "invalid length 0, expected struct Dependency with 28 elements at line 1 column 2"},
      {R"(["a"])", read_message<Dependency>,
       "invalid length 3, expected struct Dependency with 28 elements at line 1 column 5"},
      {R"(["a",null,null,"b",false,[],null,true,false,false])", read_message<Dependency>,
       "invalid length 12, expected struct Dependency with 28 elements at line 1 column 50"},
      {R"(["a",null,null,"b",false,[],null,true,false,false,null,null,false,null,null,false,)"
       R"(null,"cjs",true,null,null,null,null,null,null,null,null,null,1])",
       read_message<Dependency>, "trailing characters at line 1 column 144"},
      {"\"x\"", read_message<Dependency>,
       "invalid type: string \"x\", expected struct Dependency at line 1 column 3"},
      {R"({"name":"a","dependencyTypes":[],"via":[]})", read_message<MiniDependency>,
       "unknown field `via`, expected `name` or `dependencyTypes` at line 1 column 38"},
      {R"(["a"])", read_message<MiniDependency>,
       "invalid length 1, expected struct MiniDependency with 2 elements at line 1 column 5"},
      {R"({"dependencyTypes":[]})", read_message<MiniDependency>,
       "missing field `name` at line 1 column 22"},
      {"null", cursor_message<std::optional<std::vector<MiniDependency>>, read_cycle>, "ok"},
      {"[null]", cursor_message<std::optional<std::vector<MiniDependency>>, read_cycle>,
       "invalid type: null, expected struct MiniDependency at line 1 column 5"},
      {"null", cursor_message<std::vector<MiniDependency>, read_mini_dependency_list>,
       "invalid type: null, expected a sequence at line 1 column 4"},
      {"[]", cursor_message<std::vector<MiniDependency>, read_mini_dependency_list>, "ok"},
      {std::string(kMinimalDependency), cursor_message<Dependency, read_dependency>, "ok"},
  };
  for (const Case& c : cases) {
    // Names the input of the failing row, as all rows share the one check below.
    SCOPED_TRACE(c.in);
    testing::expect_message(c.read(c.in), c.want);
  }
}

}  // namespace
}  // namespace aw::model
