// Tests of the module record and its reachability records: forms, writers and reading faults.
#include "model/module.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/testing/graph_fixtures.h"
#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::cursor_message;
using testing::expect_round_trip;
using testing::kFullModule;
using testing::kMinimalModule;
using testing::read_message;

// Every other member keeps its default: no dependencies, valid true and each optional absent. That
// makes the result equal to a module read from a text that gives only the three required keys.
Module module_named(std::string source) {
  Module m;
  m.source = std::move(source);
  return m;
}

TEST(Module, FullAndMinimalFormsAgree) {
  Module full = expect_round_trip<Module>(kFullModule);
  // An absent optional compares unequal to false, so this holds only when the key was read and its
  // value is false.
  EXPECT_EQ(full.matches_do_not_follow, false);
  ASSERT_TRUE(full.reaches.has_value());
  // The index is unchecked, so the full fixture must keep at least two entries under reaches, the
  // second with an empty module list. The assertion before it guards the dereference.
  EXPECT_TRUE((*full.reaches)[1].modules.empty());
  // Presence is tested before emptiness, because an empty rules list and an absent one are
  // different states that a plain emptiness test could not tell apart.
  EXPECT_TRUE(full.dependencies[0].rules.has_value() && full.dependencies[0].rules->empty());
  // This is 2^32 - 1, the largest 32-bit unsigned value; a path through a signed 32-bit integer
  // could not carry it.
  EXPECT_EQ(full.dependencies[0].line, 4294967295u);
  EXPECT_EQ(full.attribution, Attribution::kPdb);

  Module minimal = expect_round_trip<Module>(kMinimalModule);
  EXPECT_EQ(minimal, module_named("a.ts"));
  // The three keys of Reachable are described with field() and not optional(), so false and the
  // empty string are values like others and their keys stay in the text.
  for (std::string_view text : {R"({"value":false,"asDefinedInRule":"","matchedFrom":"a"})"}) {
    expect_round_trip<Reachable>(text);
  }
  expect_round_trip<Reaches>(R"({"modules":[],"asDefinedInRule":"r"})");
  expect_round_trip<ReachedModule>(R"({"source":"a","via":[]})");
}

TEST(Module, AbsentNullFalseAndEmptyStayApart) {
  // The keys come in another order than the record declares them. Null stands under optional keys
  // only, where it reads as absent, while the empty lists and the false must stay present.
  auto m = read_json_text<Module>(
      R"({"valid":true,"orphan":null,"dependents":[],"dependencies":[],"reaches":[],)"
      R"("namespaces":null,"matchesFocus":false,"source":"a.ts","rules":null})");
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_FALSE(m->orphan.has_value());
  EXPECT_FALSE(m->namespaces.has_value());
  EXPECT_FALSE(m->rules.has_value());
  EXPECT_EQ(m->matches_focus, false);
  // Output follows the order of describe(), so source moves from near the end to the front. The
  // three keys that were null leave no trace, but dependents, matchesFocus and reaches are written
  // although they are empty or false.
  EXPECT_EQ(write_json(*m, JsonStyle::kCompact).value(),
            R"({"source":"a.ts","dependencies":[],"valid":true,"dependents":[],)"
            R"("matchesFocus":false,"reaches":[]})");
}

TEST(Module, PrettyLayout) {
  Module m = module_named("a.ts");
  m.valid = false;
  // A present but empty list, which prints as "dependents": []. The second module leaves the
  // optional absent, and its output has no such key.
  m.dependents.emplace();
  Dependency d;
  d.module = "./b";
  d.resolved = "b.ts";
  d.circular = true;
  d.cycle = std::vector{MiniDependency{"b.ts", {DependencyType::kLocal}}};
  m.dependencies.push_back(d);
  std::string out;
  JsonTextWriter w(out, JsonStyle::kPretty);
  // The list function writes elements only, so the array has to be open before the call and closed
  // after it.
  w.begin_array();
  cli_write_module_list_json_pretty({m, module_named("b.ts")}, w);
  w.end_array();
  // The writer is still alive here, yet the string is exact: closing the outermost array brings
  // the depth back to 0, where the buffer is cut to the text written. Indentation is two spaces
  // per open level. The word "local" sits inside seven of them (list, module, dependencies,
  // dependency, cycle, cycle entry, dependencyTypes) and so has 14 spaces. Empty arrays stay on
  // one line.
  EXPECT_EQ(out,
            "[\n"
            "  {\n"
            "    \"source\": \"a.ts\",\n"
            "    \"dependencies\": [\n"
            "      {\n"
            "        \"module\": \"./b\",\n"
            "        \"resolved\": \"b.ts\",\n"
            "        \"coreModule\": false,\n"
            "        \"dependencyTypes\": [],\n"
            "        \"followable\": false,\n"
            "        \"dynamic\": false,\n"
            "        \"exoticallyRequired\": false,\n"
            "        \"couldNotResolve\": false,\n"
            "        \"circular\": true,\n"
            "        \"cycle\": [\n"
            "          {\n"
            "            \"name\": \"b.ts\",\n"
            "            \"dependencyTypes\": [\n"
            "              \"local\"\n"
            "            ]\n"
            "          }\n"
            "        ],\n"
            "        \"moduleSystem\": \"cjs\",\n"
            "        \"valid\": true\n"
            "      }\n"
            "    ],\n"
            "    \"valid\": false,\n"
            "    \"dependents\": []\n"
            "  },\n"
            "  {\n"
            "    \"source\": \"b.ts\",\n"
            "    \"dependencies\": [],\n"
            "    \"valid\": true\n"
            "  }\n"
            "]");
}

TEST(Module, CompactWriterAppendsAndValueReadsBack) {
  Module full = read_json_text<Module>(kFullModule).value();
  // Starting from a non-empty string shows that each call appends and leaves the earlier text
  // alone; brackets and comma are added here by hand.
  std::string out = "[";
  ASSERT_TRUE(cli_write_module_json(out, full).has_value());
  out += ",";
  ASSERT_TRUE(cli_write_module_json(out, module_named("a.ts")).has_value());
  out += "]";
  EXPECT_EQ(out, "[" + std::string(kFullModule) + "," + std::string(kMinimalModule) + "]");

  JsonValue value = cli_module_to_value(full);
  // Whole instabilities become integer values; the reader takes them back as floats.
  EXPECT_TRUE(value.find("dependencies")->as_array()[0].find("instability")->is_unsigned());
  // The parameter is taken by value, so passing the named variable hands over a copy and the
  // original stays intact.
  auto back = cli_module_from_value(value);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, full);

  // A negative whole number takes the signed kind, -3.0 being held as the integer -3, and must
  // still come back as the double -3.0.
  full.instability = -3.0;
  value = cli_module_to_value(full);
  EXPECT_TRUE(value.find("instability")->is_signed());
  back = cli_module_from_value(value);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->instability, -3.0);

  // JSON has no number for infinity, so the value becomes null, and null under an optional key
  // reads as absent. This is a case where the module read back differs from the one written.
  full.instability = -std::numeric_limits<double>::infinity();
  value = cli_module_to_value(full);
  EXPECT_TRUE(value.find("instability")->is_null());
  back = cli_module_from_value(value);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_FALSE(back->instability.has_value());

  // An object stands where the dependency list belongs. The expected message ends without line and
  // column, since a value already parsed has no place in a text.
  auto bad =
      cli_module_from_value(parse_json(R"({"source":"a","dependencies":{},"valid":true})").value());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid type: map, expected a sequence");
}

TEST(Module, ArrayForms) {
  // In the array form position replaces the key, in the order of describe(): source, dependencies,
  // valid. The optional fields after them may simply be left off.
  auto m = read_json_text<Module>(R"(["a.ts",[],true])");
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(*m, module_named("a.ts"));
  // To reach followable, the fifth field, the fourth place has to be filled; the null there leaves
  // dependents absent.
  m = read_json_text<Module>(R"(["a.ts",[],true,null,true])");
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(m->followable, true);
  EXPECT_FALSE(m->dependents.has_value());
  // From the outside in: the pair of modules and rule name, a list with one reached module "b",
  // its via list, and in that one entry with the name "c" and the dependency types ["npm"].
  auto r = read_json_text<Reaches>(R"([[["b",[["c",["npm"]]]]],"rule"])");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->modules[0].via[0].name, "c");
}

TEST(Module, ClearEvaluationResultsKeepsTheFacts) {
  Module m = read_json_text<Module>(testing::kFullModule).value();
  clear_evaluation_results(m);
  // Searching the whole text covers the module and all its dependencies at once, wherever the key
  // may stand.
  EXPECT_EQ(write_json(m, JsonStyle::kCompact).value().find(R"("valid":false)"), std::string::npos);
  // Each operand is an optional tested for presence, not for its value, so a mark left behind as
  // false would fail here too.
  EXPECT_FALSE(m.rules || m.dependents || m.orphan || m.reachable || m.reaches || m.instability ||
               m.matches_focus || m.matches_reaches || m.matches_highlight);
  // Comparing with false also proves that the field is still present, so the reset did not clear
  // it.
  EXPECT_EQ(m.consolidated, false);
  EXPECT_EQ(m.checksum, "abc123");
  EXPECT_EQ(m.matches_do_not_follow, false);
  const Dependency& d = m.dependencies[0];
  EXPECT_TRUE(d.valid);
  EXPECT_FALSE(d.rules || d.cycle || d.instability || d.circular);
  EXPECT_EQ(d.approximate, true);
  EXPECT_EQ(d.line, 4294967295u);
}

// Gives the list reader a plain function with a fixed signature, so that it can be a template
// argument of cursor_message as read_module is.
bool read_modules(JsonReader& in, std::vector<Module>& out) {
  return read_json(in, out);
}

TEST(Module, Messages) {
  // These are the 25 names in the order of describe(); a field added, renamed or moved there has
  // to change here as well.
  const std::string keys =
      "one of `source`, `dependencies`, `valid`, `dependents`, `followable`, "
      "`matchesDoNotFollow`, `matchesFocus`, `matchesReaches`, `matchesHighlight`, `coreModule`, "
      "`couldNotResolve`, `dependencyTypes`, `license`, `orphan`, `reachable`, `reaches`, "
      "`rules`, `consolidated`, `instability`, `experimentalStats`, `checksum`, `language`, "
      "`project`, `namespaces`, `attribution`";
  // Three elements and then 23 nulls (i from 3 to 25) make 26, one more than the record has
  // fields.
  std::string twenty_six = R"(["a",[],true)";
  for (int i = 3; i < 26; ++i) {
    twenty_six += ",null";
  }
  twenty_six += "]";
  struct Case {
    std::string in;
    // A function pointer lets one table mix record types and both ways of reading, from a whole
    // text and at a cursor.
    std::string (*read)(std::string_view);
    std::string want;
  };
  // Columns count from 1, and the kind of fault decides where they point. A missing field is
  // reported at the closing bracket of its record, an unknown or duplicate key at the key's
  // closing quote, and a wrong literal at its last character: in {"valid":null} the null ends at
  // column 13. A surplus array element is reported at its first character, hence size() - 4 for
  // the last null before the bracket. If several required fields are missing, the first in
  // declaration order is named.
  const Case cases[] = {
      {R"({"source":"a","dependencies":[]})", read_message<Module>,
       "missing field `valid` at line 1 column 32"},
      {"{}", read_message<Module>, "missing field `source` at line 1 column 2"},
      {R"({"valid":true})", read_message<Module>, "missing field `source` at line 1 column 14"},
      {R"({"source":"a","size":1})", read_message<Module>,
       "unknown field `size`, expected " + keys + " at line 1 column 20"},
      {R"({"orphan":true,"orphan":true})", read_message<Module>,
       "duplicate field `orphan` at line 1 column 23"},
      {R"({"dependencies":null})", read_message<Module>,
       "invalid type: null, expected a sequence at line 1 column 20"},
      {R"({"valid":null})", read_message<Module>,
       "invalid type: null, expected a boolean at line 1 column 13"},
      {"[]", read_message<Module>,
       "invalid length 0, expected struct Module with 25 elements at line 1 column 2"},
      {R"(["a",[]])", read_message<Module>,
       "invalid length 2, expected struct Module with 25 elements at line 1 column 8"},
      {twenty_six, read_message<Module>,
       "trailing characters at line 1 column " + std::to_string(twenty_six.size() - 4)},
      {"true", read_message<Module>,
       "invalid type: boolean `true`, expected struct Module at line 1 column 4"},
      {R"({"instability":true})", read_message<Module>,
       "invalid type: boolean `true`, expected f64 at line 1 column 19"},
      {R"({"language":"cobol"})", read_message<Module>,
       "`cobol` is not a valid language at line 1 column ?"},
      {R"({"attribution":3})", read_message<Module>,
       "invalid type: integer `3`, expected a string at line 1 column 16"},
      {R"({"attribution":"guess"})", read_message<Module>,
       "`guess` is not a valid attribution at line 1 column ?"},
      {R"({"dependencyTypes":["npm","nope"]})", read_message<Module>,
       "`nope` is not a valid dependency type at line 1 column ?"},
      {R"({"rules":[{"name":"r","severity":"fatal"}]})", read_message<Module>,
       "`fatal` is not a valid severity at line 1 column ?"},
      {R"({"rules":[null]})", read_message<Module>,
       "invalid type: null, expected struct RuleSummary at line 1 column 14"},
      {R"({"experimentalStats":{"size":1}})", read_message<Module>,
       "missing field `topLevelStatementCount` at line 1 column 31"},
      {R"({"reachable":[{"value":true,"asDefinedInRule":"r"}]})", read_message<Module>,
       "missing field `matchedFrom` at line 1 column 50"},
      {R"({"reachable":[[true,"r","a",1]]})", read_message<Module>,
       "trailing characters at line 1 column 29"},
      {R"({"reaches":[{"modules":null,"asDefinedInRule":"r"}]})", read_message<Module>,
       "invalid type: null, expected a sequence at line 1 column 27"},
      {R"({"reaches":[{"modules":[{"source":"b"}],"asDefinedInRule":"r"}]})", read_message<Module>,
       "missing field `via` at line 1 column 38"},
      {R"({"reaches":[{"modules":[null],"asDefinedInRule":"r"}]})", read_message<Module>,
       "invalid type: null, expected struct ReachedModule at line 1 column 28"},
      {R"([{"source":"a","dependencies":[{}],"valid":true}])", read_message<std::vector<Module>>,
       "missing field `module` at line 1 column 33"},
      {R"([["a",[],true],{"source":"b"}])", cursor_message<std::vector<Module>, read_modules>,
       "missing field `dependencies` at line 1 column 29"},
      {std::string(kMinimalModule), cursor_message<Module, read_module>, "ok"},
  };
  for (const Case& c : cases) {
    // All cases share the same check, so the input text is attached to a failure to tell which one
    // it was.
    SCOPED_TRACE(c.in);
    testing::expect_message(c.read(c.in), c.want);
  }
}

}  // namespace
}  // namespace aw::model
