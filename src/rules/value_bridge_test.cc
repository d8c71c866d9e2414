// The graph's value bridge: value forms of the records, strict readers, whole-list conversions.
#include "rules/value_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::rules {
namespace {

using model::DependencyType;

// Pins down the value forms of the records and the exact sentences of their readers. Inputs are
// written as JSON text, parsed by a helper, handed to a reader and reduced to "ok" or the error's
// text, so that tables of cases can be compared as strings. The opposite direction is checked by
// writing values as compact text, which shows key order and omissions. Round trips then join the
// two directions, with records that have few fields set and records that have many. The tests
// share constants and builder functions but no changing state, so their order does not matter.
JsonValue parse(std::string_view text) {
  Result<JsonValue> v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  // A text that does not parse is reported above, and null stands in for it, so the test goes on
  // instead of reading a Result that holds no value.
  return v.has_value() ? std::move(v).value() : JsonValue();
}

// A write error becomes part of the returned text, so it shows up in the comparison as a mismatch
// with its reason.
std::string compact(const JsonValue& v) {
  Result<std::string> text = model::write_json_value(v, model::JsonStyle::kCompact);
  return text.has_value() ? *text : "error: " + text.error().text();
}

// "ok" when the reader takes the value, else its sentence.
template <class T>
std::string outcome(const Result<T>& r) {
  // The sentence is compared whole, so a change of wording in the readers shows up in these tests.
  return r.has_value() ? "ok" : r.error().text();
}

// Both members are views and own nothing. Some expected sentences are built with
// std::string::append inside the braces of a run() call; those temporaries live until that call
// has ended, which is long enough. Moving such a table into a named variable would leave the views
// dangling.
struct Case {
  std::string_view in;
  std::string_view want;
};

using Reader = std::function<std::string(JsonValue)>;

// The input is parsed anew for each case because a reader consumes its value. The trace adds the
// input text to a failure, as the sentence alone would not tell which case it came from.
void run(const Reader& read, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(read(parse(c.in)), c.want);
  }
}

// The module's 25 keys in table order, as the unknown-key sentence lists them. A field added to
// the record changes this text, the "25 elements" in the sentences below and the array of 26 items
// that is meant to be one too long.
constexpr std::string_view kModuleKeys =
    "one of `source`, `dependencies`, `valid`, `dependents`, `followable`, `matchesDoNotFollow`, "
    "`matchesFocus`, `matchesReaches`, `matchesHighlight`, `coreModule`, `couldNotResolve`, "
    "`dependencyTypes`, `license`, `orphan`, `reachable`, `reaches`, `rules`, `consolidated`, "
    "`instability`, `experimentalStats`, `checksum`, `language`, `project`, `namespaces`, "
    "`attribution`";

// Eleven keys that together make a readable dependency. The cases change one key at a time, so an
// error can be put down to that key.
constexpr std::string_view kDependency =
    R"({"module":"m","resolved":"r","coreModule":false,"dependencyTypes":["npm"],)"
    R"("followable":false,"dynamic":false,"exoticallyRequired":false,"couldNotResolve":false,)"
    R"("circular":false,"moduleSystem":"cjs","valid":true})";

// The base dependency with one key set (inserted or replaced) or, for value "-", removed.
JsonValue dependency_with(std::string_view key, std::string_view value) {
  // Parsed anew on each call, so a change made for one case does not reach the next.
  JsonValue d = parse(kDependency);
  // A lone "-" is not valid JSON, so it cannot be mistaken for a value that a case wants to set.
  if (value == "-") {
    d.as_object().remove(key);
  } else {
    // Insert replaces the value of a key that is there, such as moduleSystem, and adds one that is
    // not, such as line, at the end. Key order does not matter to the reader.
    d.as_object().insert(key, parse(value));
  }
  return d;
}

// Shows which error wins when an object has several. {} names source, the first required key in
// table order. With valid and an unknown imports but no source, the unknown key is reported,
// because missing keys are looked for only after the last entry. For the same reason a null under
// valid is reported ahead of the missing source.
TEST(ModuleFromValue, ObjectAndPositionalForms) {
  // Null is accepted for an optional key such as followable and refused for a required one such as
  // valid. A wrong kind gives "invalid type", as 3.0 does for a u64, and an integer out of range
  // gives "invalid value", as -1 does. In the positional form ["a",[],true] is enough, because the
  // remaining 22 positions are optional; ["a"] fails with length 1, the index of the first
  // required position it lacks.
  run([](JsonValue v) { return outcome(rules_module_from_value(std::move(v))); },
      {
          {R"({"source":"a","dependencies":[],"valid":true})", "ok"},
          {R"({})", "missing field `source`"},
          {R"({"source":"a","valid":true})", "missing field `dependencies`"},
          {R"({"valid":true,"imports":[]})",
           std::string("unknown field `imports`, expected ").append(kModuleKeys)},
          {R"({"source":"a","dependencies":[],"valid":"true"})",
           R"(invalid type: string "true", expected a boolean)"},
          {R"({"source":"a","dependencies":[],"valid":null})",
           "invalid type: null, expected a boolean"},
          {R"({"source":"a","dependencies":[],"valid":1})",
           "invalid type: integer `1`, expected a boolean"},
          {R"({"valid":null,"dependencies":[]})", "invalid type: null, expected a boolean"},
          {R"({"source":"a","dependencies":[],"valid":true,"followable":null})", "ok"},
          {R"({"source":"a","dependencies":[],"valid":true,"dependents":["b",1]})",
           "invalid type: integer `1`, expected a string"},
          {R"({"source":"a","dependencies":[],"valid":true,"instability":"0.5"})",
           R"(invalid type: string "0.5", expected f64)"},
          {R"({"source":"a","dependencies":[],"valid":true,"attribution":"PDB"})",
           "`PDB` is not a valid attribution"},
          {R"({"source":"a","dependencies":[],"valid":true,"language":"TypeScript"})",
           "`TypeScript` is not a valid language"},
          {R"({"source":"a","dependencies":[],"valid":true,"dependencyTypes":null})", "ok"},
          {R"({"source":"a","dependencies":[],"valid":true,"dependencyTypes":["locale"]})",
           "`locale` is not a valid dependency type"},
          {R"({"source":"a","dependencies":[],"valid":true,"experimentalStats":{"size":1}})",
           "missing field `topLevelStatementCount`"},
          {R"({"source":"a","dependencies":[],"valid":true,)"
           R"("experimentalStats":{"topLevelStatementCount":1,"size":-1}})",
           "invalid value: integer `-1`, expected u64"},
          {R"({"source":"a","dependencies":[],"valid":true,)"
           R"("experimentalStats":{"topLevelStatementCount":3.0,"size":1}})",
           "invalid type: floating point `3.0`, expected u64"},
          {R"({"source":"a","dependencies":[],"valid":true,)"
           R"("reachable":[{"value":true,"asDefinedInRule":"r"}]})",
           "missing field `matchedFrom`"},
          {R"({"source":"a","dependencies":[],"valid":true,"reaches":[{"modules":)"
           R"([{"source":"b","via":null}],"asDefinedInRule":"r"}]})",
           "invalid type: null, expected a sequence"},
          {R"({"source":"a","dependencies":[],"valid":true,"rules":[{"name":"r"}]})",
           "missing field `severity`"},
          {R"("src/a.ts")", R"(invalid type: string "src/a.ts", expected struct Module)"},
          {R"(null)", "invalid type: null, expected struct Module"},
          {R"([])", "invalid length 0, expected struct Module with 25 elements"},
          {R"(["a"])", "invalid length 1, expected struct Module with 25 elements"},
          {R"(["a",[],true])", "ok"},
          {R"(["a",[],true,null,null,null,null,null,null,null,null,null,null,null,null,null,)"
           R"(null,null,null,null,null,null,null,null,null,null])",
           "invalid length 26, expected fewer elements in array"},
      });
}

// Looks at the record itself, since "ok" in the table above does not show where the values went.
// The keys come in another order than the table's, so they must be matched by name.
TEST(ModuleFromValue, ReadsWhatTheObjectHolds) {
  Result<model::Module> m = rules_module_from_value(
      parse(R"({"valid":false,"dependencies":[],"source":"a","followable":false,"instability":1,)"
            R"("dependents":[]})"));
  // An assertion that ends the test, as the lines below read through `m`.
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->source, "a");
  EXPECT_FALSE(m->valid);
  EXPECT_EQ(m->followable, std::optional<bool>(false));
  // The empty list must arrive as a present, empty list and not as an absent one; license below
  // shows the absent case.
  EXPECT_EQ(m->dependents, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  // The input holds the integer 1, which a floating-point field accepts.
  EXPECT_EQ(m->instability, std::optional<double>(1.0));
  EXPECT_FALSE(m->license.has_value());
  EXPECT_FALSE(m->dependency_types.has_value());

  // Positions left off the end must give the same record as keys left out of an object, so the two
  // forms are compared as whole records.
  Result<model::Module> positional = rules_module_from_value(parse(R"(["a",[],true])"));
  Result<model::Module> object =
      rules_module_from_value(parse(R"({"source":"a","dependencies":[],"valid":true})"));
  ASSERT_TRUE(positional.has_value() && object.has_value());
  EXPECT_EQ(*positional, *object);
}

TEST(ModuleFromValue, AFailingDependencyFailsTheWholeModule) {
  JsonValue module = parse(R"({"source":"a","dependencies":[],"valid":true})");
  // This reference points into `module`, so the list has to be filled before the module is moved
  // into the reader below.
  JsonArray& deps = module.as_object().find("dependencies")->as_array();
  deps.push_back(parse(kDependency));
  // The faulty item comes second, after a good one, which shows that dependencies already read do
  // not save the module. The sentence carries neither the index nor the key.
  deps.push_back(dependency_with("circular", R"("no")"));
  EXPECT_EQ(outcome(rules_module_from_value(std::move(module))),
            R"(invalid type: string "no", expected a boolean)");
}

// Changes one key of the base dependency per case, then tries two arrays that are too short.
TEST(DependencyFromValue, KeysAndKinds) {
  struct DepCase {
    std::string_view key;
    std::string_view value;  // "-" removes the key
    std::string_view want;
  };
  // The u32 limit is tested on both sides: 4294967295 (2^32 - 1) is read and 4294967296 is not.
  // Words have to match exactly, so "ES6" fails where "es6" is the known word, and "node" fails
  // without its colon. Null is fine for line, protocol and cycle, which are optional, but not for
  // moduleSystem or dependencyTypes, where it gives a type error and not a missing field.
  const DepCase cases[] = {
      {"line", "0", "ok"},
      {"line", "4294967295", "ok"},
      {"line", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"column", "-1", "invalid value: integer `-1`, expected u32"},
      {"line", "3.0", "invalid type: floating point `3.0`, expected u32"},
      {"line", R"("3")", R"(invalid type: string "3", expected u32)"},
      {"line", "null", "ok"},
      {"moduleSystem", R"("esm")", "`esm` is not a valid module system"},
      {"moduleSystem", R"("ES6")", "`ES6` is not a valid module system"},
      {"moduleSystem", "null", "invalid type: null, expected a string"},
      {"moduleSystem", "-", "missing field `moduleSystem`"},
      {"resolved", "-", "missing field `resolved`"},
      {"protocol", R"("node:")", "ok"},
      {"protocol", R"("node")", "`node` is not a valid protocol"},
      {"protocol", "null", "ok"},
      {"cycle", "null", "ok"},
      {"cycle", R"([{"name":"b"}])", "missing field `dependencyTypes`"},
      {"dependencyTypes", "null", "invalid type: null, expected a sequence"},
      {"dependencyTypes", R"("npm")", R"(invalid type: string "npm", expected a sequence)"},
      {"dependencyKind", R"("generic-argument")", "ok"},
      {"dependencyKind", R"("Import")", "`Import` is not a valid dependency kind"},
      {"instability", "0.25", "ok"},
      {"rules", R"([{"name":"r","severity":"fatal"}])", "`fatal` is not a valid severity"},
  };
  for (const DepCase& c : cases) {
    // The key is part of the trace because a value such as null occurs under several keys.
    SCOPED_TRACE(std::string(c.key) + " = " + std::string(c.value));
    EXPECT_EQ(outcome(rules_dependency_from_value(dependency_with(c.key, c.value))), c.want);
  }
  // The length in the sentence is the index of the first required position that is missing, not
  // the size of the array. One item is given here, positions 1 and 2 are optional and 3 is
  // required, hence "length 3".
  EXPECT_EQ(outcome(rules_dependency_from_value(parse(R"(["m"])"))),
            "invalid length 3, expected struct Dependency with 28 elements");
  // The nulls fill the optional positions 1 and 2, and five items reach up to index 4. Position 5
  // is required, so here the reported length happens to equal the size of the array.
  EXPECT_EQ(outcome(rules_dependency_from_value(parse(R"(["m",null,null,"r",false])"))),
            "invalid length 5, expected struct Dependency with 28 elements");
}

// The folder's 8 keys in table order; the count appears again as "8 elements" in the sentences
// below.
constexpr std::string_view kFolderKeys =
    "one of `name`, `dependents`, `dependencies`, `moduleCount`, `afferentCouplings`, "
    "`efferentCouplings`, `instability`, `experimentalStats`";

// Covers a folder and the two kinds of record nested in it. moduleCount is signed, so -1 is read,
// while 9223372036854775808 (2^63) is one above the i64 limit and fails. A nested record may be an
// object or an array, whichever form its parent has.
TEST(FolderFromValue, ObjectAndPositionalForms) {
  // The sentence for an unknown key changes with the size of the table: a dependent has one key
  // and gets "expected `name`", while the folder's own eight are introduced by "one of". ["src"]
  // fails with length 3 because moduleCount, at index 3, is the first required position after the
  // name.
  run([](JsonValue v) { return outcome(rules_folder_from_value(std::move(v))); },
      {
          {R"({"name":"src","moduleCount":3})", "ok"},
          {R"({"name":"src"})", "missing field `moduleCount`"},
          {R"({"moduleCount":3})", "missing field `name`"},
          {R"({})", "missing field `name`"},
          {R"({"name":"src","moduleCount":-1})", "ok"},
          {R"({"name":"src","moduleCount":3.0})",
           "invalid type: floating point `3.0`, expected i64"},
          {R"({"name":"src","moduleCount":9223372036854775808})",
           "invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"name":"src","moduleCount":null})", "invalid type: null, expected i64"},
          {R"({"name":"src","moduleCount":3,"afferentCouplings":null})", "ok"},
          {R"({"name":"src","moduleCount":3,"efferentCouplings":2.5})",
           "invalid type: floating point `2.5`, expected i64"},
          {R"({"name":"src","moduleCount":3,"instability":1})", "ok"},
          {R"({"name":"src","moduleCount":3,"instability":"0.5"})",
           R"(invalid type: string "0.5", expected f64)"},
          {R"({"name":"src","moduleCount":3,"dependents":[{"name":"a"},["b"]]})", "ok"},
          {R"({"name":"src","moduleCount":3,"dependents":[{"name":"a","kind":"x"}]})",
           "unknown field `kind`, expected `name`"},
          {R"({"name":"src","moduleCount":3,"dependents":[["a","b"]]})",
           "invalid length 2, expected fewer elements in array"},
          {R"({"name":"src","moduleCount":3,"modules":[]})",
           std::string("unknown field `modules`, expected ").append(kFolderKeys)},
          {R"(["src"])", "invalid length 3, expected struct Folder with 8 elements"},
          {R"(["src",null,null,3])", "ok"},
          {R"([])", "invalid length 0, expected struct Folder with 8 elements"},
          {R"({"name":"src","moduleCount":3,"dependencies":[{"name":"b","valid":true,)"
           R"("circular":false}]})",
           "ok"},
          {R"({"name":"src","moduleCount":3,"dependencies":[{"name":"b","circular":false}]})",
           "missing field `valid`"},
          {R"({"name":"src","moduleCount":3,"dependencies":[{"name":"b","valid":true,)"
           R"("circular":null}]})",
           "invalid type: null, expected a boolean"},
          {R"({"name":"src","moduleCount":3,"dependencies":[["b",null,true]]})",
           "invalid length 3, expected struct FolderDependency with 6 elements"},
      });

  // The two nulls in the array stand for dependents and dependencies, so both inputs describe the
  // same folder.
  Result<model::Folder> two_keys =
      rules_folder_from_value(parse(R"({"name":"src","moduleCount":3})"));
  Result<model::Folder> positional = rules_folder_from_value(parse(R"(["src",null,null,3])"));
  ASSERT_TRUE(two_keys.has_value() && positional.has_value());
  EXPECT_EQ(*two_keys, *positional);
  // Tests the presence of the six optional fields, not their values; a field filled with some
  // default would fail here.
  EXPECT_FALSE(two_keys->dependents || two_keys->dependencies || two_keys->afferent_couplings ||
               two_keys->efferent_couplings || two_keys->instability ||
               two_keys->experimental_stats);

  // Reads a list whose first item is an object and whose second is an array, to see that both end
  // up as the same kind of record.
  Result<model::Folder> mixed = rules_folder_from_value(parse(
      R"({"name":"src","moduleCount":-1,"dependents":[{"name":"a"},["b"]],"instability":1})"));
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->module_count, -1);
  EXPECT_EQ(mixed->instability, std::optional<double>(1.0));
  ASSERT_TRUE(mixed->dependents.has_value());
  // Ends the test on a wrong size, since the next line indexes the second item.
  ASSERT_EQ(mixed->dependents->size(), 2u);
  EXPECT_EQ((*mixed->dependents)[1].name, "b");
}

// The violation's 13 keys in table order, matching "13 elements" in the positional case.
constexpr std::string_view kViolationKeys =
    "one of `from`, `to`, `unresolvedTo`, `dependencyTypes`, `type`, `rule`, `cycle`, `via`, "
    "`metrics`, `comment`, `id`, `fix`, `decision`";

// A violation object with the given members after from, to and rule.
std::string violation(std::string_view extra) {
  // Holds the three required keys, so that a case fails only because of what it adds.
  std::string v = R"({"from":"a","to":"b","rule":{"name":"r","severity":"error"})";
  // The comma goes in only when there is something to follow it, as a trailing one would not
  // parse.
  if (!extra.empty()) {
    v += ',';
    v += extra;
  }
  v += '}';
  return v;
}

// Covers the violation and the records inside it: rule summary, cycle steps and metrics. In
// ["a","b"] the positions 2 to 4 are optional and the rule stands at 5, hence "length 5".
TEST(ViolationFromValue, ObjectAndPositionalForms) {
  // The table owns its strings, unlike Case, because violation() returns a temporary that is gone
  // before the loop runs. A rule with an unknown key shows the third wording of the sentence,
  // "`name` or `severity`", used for two keys. The id case shows that the text is taken as it is,
  // without a check of its form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {violation(""), "ok"},
      {R"({"from":"a","to":"b"})", "missing field `rule`"},
      {R"({"from":"a","to":"b","rule":null})", "invalid type: null, expected struct RuleSummary"},
      {R"({"from":"a","to":"b","rule":["r","warn"]})", "ok"},
      {R"({"from":"a","to":"b","rule":{"name":"r","severity":"Error"}})",
       "`Error` is not a valid severity"},
      {R"({"from":"a","to":"b","rule":{"name":"r","level":"error"}})",
       "unknown field `level`, expected `name` or `severity`"},
      {violation(R"("type":"cycle")"), "ok"},
      {violation(R"("type":"circular")"), "`circular` is not a valid violation type"},
      {violation(R"("type":null)"), "ok"},
      {violation(R"("type":3)"), "invalid type: integer `3`, expected a string"},
      {violation(R"("dependencyTypes":["local","npm","npm"])"), "ok"},
      {violation(R"("dependencyTypes":[])"), "ok"},
      {violation(R"("dependencyTypes":null)"), "ok"},
      {violation(R"("dependencyTypes":["locale"])"), "`locale` is not a valid dependency type"},
      {violation(R"("dependencyTypes":"npm")"),
       R"(invalid type: string "npm", expected a sequence)"},
      {violation(R"("cycle":[{"name":"a","dependencyTypes":["npm"]}])"), "ok"},
      {violation(R"("cycle":[{"name":"a"}])"), "missing field `dependencyTypes`"},
      {violation(R"("cycle":[{"name":"a","dependencyTypes":null}])"),
       "invalid type: null, expected a sequence"},
      {violation(R"("via":null)"), "ok"},
      {violation(R"("metrics":{"from":{"instability":0.5},"to":{"instability":1}})"), "ok"},
      {violation(R"("metrics":{"from":{"instability":0.5}})"), "missing field `to`"},
      {violation(R"("metrics":{"to":{"instability":1}})"), "missing field `from`"},
      {violation(R"("metrics":null)"), "ok"},
      {violation(R"("metrics":{"from":null,"to":{"instability":1}})"),
       "invalid type: null, expected struct InstabilityMetric"},
      {violation(R"("metrics":{"from":{"instability":null},"to":{"instability":1}})"),
       "invalid type: null, expected f64"},
      {violation(R"("id":"not-an-id","comment":null)"), "ok"},
      {violation(R"("fix":1)"), "invalid type: integer `1`, expected a string"},
      {R"(["a","b"])", "invalid length 5, expected struct Violation with 13 elements"},
      {R"(["a","b",null,null,null,["r","warn"]])", "ok"},
      {R"({"from":"a","to":"b","severity":"error"})",
       std::string("unknown field `severity`, expected ").append(kViolationKeys)},
      {R"(true)", "invalid type: boolean `true`, expected struct Violation"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(outcome(rules_violation_from_value(parse(in))), want);
  }

  // Reads one accepted input again to look at the stored values.
  Result<model::Violation> v = rules_violation_from_value(
      parse(violation(R"("dependencyTypes":["local","npm","npm"],)"
                      R"("metrics":{"from":{"instability":0.5},"to":{"instability":1}})")));
  ASSERT_TRUE(v.has_value());
  // The repeated npm must stay: the list keeps its order and its duplicates.
  EXPECT_EQ(v->dependency_types,
            (std::vector<DependencyType>{DependencyType::kLocal, DependencyType::kNpm,
                                         DependencyType::kNpm}));
  ASSERT_TRUE(v->metrics.has_value());
  EXPECT_EQ(v->metrics->from.instability, 0.5);
  // The input has the integer 1 here and the float 0.5 on the other side; both are stored as
  // doubles.
  EXPECT_EQ(v->metrics->to.instability, 1.0);
  // Nulls at positions 2 to 4 must leave the fields absent, just as missing keys do, so the
  // records compare equal.
  Result<model::Violation> positional =
      rules_violation_from_value(parse(R"(["a","b",null,null,null,["r","error"]])"));
  Result<model::Violation> object = rules_violation_from_value(parse(violation("")));
  ASSERT_TRUE(positional.has_value() && object.has_value());
  EXPECT_EQ(*positional, *object);
  EXPECT_FALSE(object->unresolved_to || object->dependency_types || object->type || object->cycle ||
               object->via || object->metrics || object->comment || object->id || object->fix ||
               object->decision);
}

// Calls the readers for single pieces directly, without a record around them. The two list readers
// refuse null, while the optional string list takes it as absent.
TEST(PieceReaders, ListsAndWords) {
  EXPECT_EQ(outcome(rules_dependency_type_list_from_value(JsonValue())),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(outcome(rules_mini_dependency_list_from_value(JsonValue())),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(outcome(rules_severity_from_value(parse(R"("fatal")"))),
            "`fatal` is not a valid severity");
  EXPECT_EQ(outcome(rules_severity_from_value(parse("1"))),
            "invalid type: integer `1`, expected a string");
  // Two questions are asked of the same result: whether the reading worked, and then, through the
  // arrow, whether a list was present.
  Result<std::optional<std::vector<std::string>>> none =
      rules_optional_string_list_from_value(JsonValue());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // An optional reader turns only null into absent. A number out of range stays an error, here -1
  // for an unsigned field.
  Result<std::optional<std::uint64_t>> u = rules_optional_u64_from_value(parse("-1"));
  EXPECT_EQ(outcome(u), "invalid value: integer `-1`, expected u64");
  Result<std::optional<std::int64_t>> i =
      rules_optional_i64_from_value(parse("-9223372036854775808"));
  ASSERT_TRUE(i.has_value());
  // The first star opens the Result and the second the optional. The lowest i64 has no positive
  // counterpart in its type, so a reader that negated a parsed magnitude could go wrong at this
  // value.
  EXPECT_EQ(**i, std::numeric_limits<std::int64_t>::min());
}

// ---- Records to values

model::Dependency minimal_dependency() {
  // Sets two texts and the module system and leaves the rest to the record's defaults, which the
  // expected text of the next test spells out: flags false, valid true, no optional field.
  model::Dependency d;
  d.module = "./b";
  d.resolved = "src/b.ts";
  d.module_system = model::ModuleSystem::kEs6;
  return d;
}

// Compares whole texts, so a key that is out of order, missing or extra fails the test.
TEST(RecordsToValues, KeysOrderAndOmissions) {
  model::Module m;
  m.source = "src/a.ts";
  // Of the 25 keys only three are written. An empty dependency list and a true `valid` are still
  // there, because those fields are not optional.
  EXPECT_EQ(compact(rules_module_to_value(m)),
            R"({"source":"src/a.ts","dependencies":[],"valid":true})");

  m.dependencies.push_back(minimal_dependency());
  // A present false has to be written; only an absent value is left out. It also comes before
  // instability in the text because of the table order, not because it is set first.
  m.followable = false;
  m.instability = 1.0;
  EXPECT_EQ(compact(rules_module_to_value(m)),
            R"({"source":"src/a.ts","dependencies":[{"module":"./b","resolved":"src/b.ts",)"
            R"("coreModule":false,"dependencyTypes":[],"followable":false,"dynamic":false,)"
            R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,)"
            R"("moduleSystem":"es6","valid":true}],"valid":true,"followable":false,)"
            R"("instability":1})");

  // Sets the three required parts and one optional one; the keys between them in the table must
  // not appear.
  model::Violation v;
  v.from = "a";
  v.to = "b";
  v.rule = {"no-cycle", model::Severity::kError};
  // The two sides show both number forms next to each other: 0.25 stays a float and 1.0 is written
  // as 1.
  v.metrics = model::ViolationMetrics{{0.25}, {1.0}};
  EXPECT_EQ(compact(rules_violation_to_value(v)),
            R"({"from":"a","to":"b","rule":{"name":"no-cycle","severity":"error"},)"
            R"("metrics":{"from":{"instability":0.25},"to":{"instability":1}}})");

  // The bridge has no function that writes a single reached module, so the framework is called
  // directly. The empty `via` must be written as [], since the reader requires that key.
  model::ReachedModule reached{"src/c.ts", {}};
  EXPECT_EQ(compact(model::to_json_value(reached)), R"({"source":"src/c.ts","via":[]})");

  model::Folder f;
  f.name = "src";
  f.module_count = -2;
  // Name, instability, valid and circular are given in order, followed by two absent optionals.
  // The instability of 0.0 must appear as 0, as a zero is not an absent value.
  f.dependencies = std::vector<model::FolderDependency>{{"lib", 0.0, false, true, {}, {}}};
  EXPECT_EQ(compact(rules_folder_to_value(f)),
            R"({"name":"src","dependencies":[{"name":"lib","instability":0,"valid":false,)"
            R"("circular":true}],"moduleCount":-2})");
}

// Walks through the number rule at its edges. 9007199254740991 is 2^53 - 1 and the last whole
// value written as an integer; one more, 2^53, stays a float and is written with ".0". Negative
// zero becomes a plain 0.
TEST(RecordsToValues, InstabilityRule) {
  struct NumberCase {
    double in;
    model::JsonKind kind;
    std::string_view text;
  };
  const NumberCase cases[] = {
      {1.0, model::JsonKind::kUnsigned, "1"},
      {0.0, model::JsonKind::kUnsigned, "0"},
      {-0.0, model::JsonKind::kUnsigned, "0"},
      {-3.0, model::JsonKind::kSigned, "-3"},
      {0.5, model::JsonKind::kDouble, "0.5"},
      {9007199254740991.0, model::JsonKind::kUnsigned, "9007199254740991"},
      {9007199254740992.0, model::JsonKind::kDouble, "9007199254740992.0"},
      {std::nan(""), model::JsonKind::kNull, "null"},
      {std::numeric_limits<double>::infinity(), model::JsonKind::kNull, "null"},
      {-std::numeric_limits<double>::infinity(), model::JsonKind::kNull, "null"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    JsonValue v = rules_instability_to_value(c.in);
    // The text does not show how a whole number is stored, so the kind is checked as well: 0 and 1
    // must be unsigned and -3 signed.
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(compact(v), c.text);
  }
  // The key stays when the instability is not finite.
  model::Dependency d = minimal_dependency();
  // The optional does hold something, namely NaN, so the field counts as present and its number is
  // written as null. An absent instability would have no key.
  d.instability = std::nan("");
  EXPECT_EQ(rules_dependency_to_value(d).find("instability")->kind(), model::JsonKind::kNull);
}

// Sets all 25 fields of the module and, in the first dependency, all 28 of a dependency. A field
// added to either record should be set here too, because the round trip cannot notice the loss of
// a field that has its default value on both sides. Several optional flags are false on purpose,
// to tell a present false from an absent one.
model::Module full_module() {
  model::Module m;
  m.source = "src/a.ts";
  model::Dependency d = minimal_dependency();
  d.protocol = model::DependencyProtocol::kNode;
  d.mime_type = "text/plain";
  d.core_module = true;
  d.dependency_types = {DependencyType::kLocal, DependencyType::kNpm};
  d.license = "MIT";
  d.followable = true;
  d.dynamic = true;
  d.exotically_required = true;
  d.exotic_require = "want";
  d.matches_do_not_follow = false;
  d.could_not_resolve = true;
  d.pre_compilation_only = true;
  d.type_only = false;
  d.circular = true;
  d.cycle = std::vector<model::MiniDependency>{{"src/b.ts", {DependencyType::kLocal}}};
  // True is the default, so only false shows that the field is really carried over.
  d.valid = false;
  d.rules = std::vector<model::RuleSummary>{{"r", model::Severity::kInfo}};
  d.instability = 0.75;
  // The largest u32, paired with a column of 0 that must come back as 0 and not as absent.
  d.line = 4294967295u;
  d.column = 0;
  d.dependency_kind = model::DependencyKind::kCall;
  d.member = "run";
  d.sidecar = true;
  d.declared = false;
  d.approximate = true;
  // A full dependency is followed by a minimal one, so fields read for the first would be noticed
  // if they turned up in the second.
  m.dependencies = {d, minimal_dependency()};
  m.valid = false;
  // The repeated name must survive, as the list is not a set.
  m.dependents = std::vector<std::string>{"src/z.ts", "src/z.ts"};
  m.followable = true;
  m.matches_do_not_follow = false;
  m.matches_focus = true;
  m.matches_reaches = false;
  m.matches_highlight = true;
  m.core_module = false;
  m.could_not_resolve = false;
  m.dependency_types = std::vector<DependencyType>{DependencyType::kLocal};
  m.license = "ISC";
  m.orphan = false;
  m.reachable = std::vector<model::Reachable>{{true, "rule", "src/x.ts"}};
  m.reaches = std::vector<model::Reaches>{
      {{{"src/b.ts", {{"src/a.ts", {DependencyType::kLocal}}}}, {"src/c.ts", {}}}, "rule"}};
  m.rules = std::vector<model::RuleSummary>{{"r", model::Severity::kWarn}};
  m.consolidated = true;
  m.instability = 0.5;
  // The second number is 2^64 - 1, which a detour through a double would change.
  m.experimental_stats = model::ExperimentalStats{3, 18446744073709551615u};
  m.checksum = "abc";
  m.language = model::Language::kDotnet;
  m.project = "App";
  m.namespaces = std::vector<std::string>{"App.Core"};
  m.attribution = model::Attribution::kPdb;
  return m;
}

// Writes a record, reads it back and compares the two as wholes, once with few fields set and once
// with many. NaN has no place in these records: it does not equal itself, and it is written as
// null.
TEST(RoundTrip, TypedToValueToTyped) {
  model::Module minimal;
  minimal.source = "a";
  model::Module full = full_module();
  // The braces make copies of both modules, so the loop does not touch the originals.
  for (const model::Module& m : {minimal, full}) {
    Result<model::Module> back = rules_module_from_value(rules_module_to_value(m));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, m);
  }

  model::Violation small;
  small.from = "a";
  small.to = "b";
  // Starts from the small violation and fills the remaining fields.
  model::Violation big = small;
  big.unresolved_to = "./b";
  big.dependency_types = std::vector<DependencyType>{DependencyType::kNpm};
  big.type = model::ViolationType::kInstability;
  big.rule = {"sdp", model::Severity::kIgnore};
  big.cycle = std::vector<model::MiniDependency>{{"c", {}}};
  // An empty list inside an optional must come back as empty, not as absent.
  big.via = std::vector<model::MiniDependency>{};
  // Neither number has an exact binary form, yet exact equality can be asked for, because the
  // values pass through as doubles and are not turned into text on the way.
  big.metrics = model::ViolationMetrics{{0.1}, {0.9}};
  big.comment = "c";
  big.id = "id";
  big.fix = "f";
  big.decision = "d";
  for (const model::Violation& v : {small, big}) {
    Result<model::Violation> back = rules_violation_from_value(rules_violation_to_value(v));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, v);
  }

  model::Folder bare;
  bare.name = "src";
  model::Folder rich = bare;
  rich.dependents = std::vector<model::FolderDependent>{{"lib"}};
  rich.dependencies = std::vector<model::FolderDependency>{
      {"lib", 0.5, true, false, std::vector<model::MiniDependency>{{"x", {}}},
       std::vector<model::RuleSummary>{{"r", model::Severity::kError}}}};
  // The lowest i64, to show that the count keeps its sign and full range.
  rich.module_count = std::numeric_limits<std::int64_t>::min();
  rich.afferent_couplings = 1;
  rich.efferent_couplings = 2;
  // A fraction without a finite binary form, again compared for exact equality.
  rich.instability = 2.0 / 3.0;
  rich.experimental_stats = model::ExperimentalStats{1, 2};
  for (const model::Folder& f : {bare, rich}) {
    Result<model::Folder> back = rules_folder_from_value(rules_folder_to_value(f));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, f);
  }
}

// ---- Entry writers

TEST(EntryWriters, FormsAndInsertion) {
  // One object collects the entries of nearly every writer, so the single comparison below also
  // checks that new keys are appended in call order.
  JsonObject o;
  rules_serialize_str_entry(o, "a", "x");
  // An absent value writes null here, whereas a record would leave out the key.
  rules_serialize_optional_str_entry(o, "b", std::nullopt);
  rules_serialize_optional_bool_entry(o, "c", false);
  // A single pattern gives a bare string and, on the next line, a list of one gives an array, so
  // the two forms are not folded together.
  rules_serialize_patterns_entry(o, "one", model::Patterns{std::string("^src/")});
  rules_serialize_patterns_entry(o, "list", model::Patterns{std::vector<std::string>{"^src/"}});
  rules_serialize_patterns_entry(o, "none", std::nullopt);
  // Dependency kinds follow the opposite rule to patterns: a list of one is written as a bare
  // word.
  rules_serialize_dependency_kinds_entry(
      o, "k1", std::vector<model::DependencyKind>{model::DependencyKind::kImport});
  rules_serialize_dependency_kinds_entry(
      o, "k2",
      std::vector<model::DependencyKind>{model::DependencyKind::kImport,
                                         model::DependencyKind::kTypeof});
  // With no kind at all the result is [], not null and not a word.
  rules_serialize_dependency_kinds_entry(o, "k0", std::vector<model::DependencyKind>{});
  rules_serialize_instability_metric_entry(o, "from", 1.0);
  rules_serialize_i64_entry(o, "i", -5);
  rules_serialize_u64_entry(o, "u", 18446744073709551615u);
  // These values are copied as they stand, so 2.0 stays a float, while the 1.0 given to the metric
  // entry above becomes 1.
  rules_serialize_json_list_entry(o, "j", std::vector<JsonValue>{JsonValue(2.0), JsonValue(-5)});
  rules_serialize_dependency_types_entry(o, {DependencyType::kNpm});
  // An existing key keeps its place and takes the new value.
  rules_serialize_str_entry(o, "a", "y");
  EXPECT_EQ(compact(JsonValue(std::move(o))),
            R"({"a":"y","b":null,"c":false,"one":"^src/","list":["^src/"],"none":null,)"
            R"("k1":"import","k2":["import","typeof"],"k0":[],"from":{"instability":1},)"
            R"("i":-5,"u":18446744073709551615,"j":[2.0,-5],"dependencyTypes":["npm"]})");

  // The braces are written by the test, since the text writer adds entries only.
  std::string text = "{";
  bool first = true;
  // The quote inside the pattern has to be escaped, which the raw string in the comparison shows
  // as a backslash and a quote.
  rules_write_patterns_text_entry(text, first, "modulesNot", model::Patterns{std::string("a\"b")});
  rules_write_patterns_text_entry(text, first, "chainsThrough",
                                  model::Patterns{std::vector<std::string>{"x", "y"}});
  // A null entry still gets its comma from the shared `first` flag.
  rules_write_patterns_text_entry(text, first, "none", std::nullopt);
  text += '}';
  EXPECT_EQ(text, R"({"modulesNot":"a\"b","chainsThrough":["x","y"],"none":null})");
}

// ---- Whole lists

TEST(CollectLists, AllOrNothing) {
  // Empty input is a success in both directions, not an error.
  EXPECT_TRUE(rules_collect_modules_to_values({}).empty());
  Result<std::vector<model::Module>> none = rules_collect_modules_from_values({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(rules_collect_folder_values(std::nullopt).empty());

  // The first item is good, the second has a null `to` and the third is not a record at all. The
  // expected sentence is the second item's, which shows that reading goes in order and stops at
  // the first failure.
  std::vector<JsonValue> violations;
  violations.push_back(parse(violation("")));
  violations.push_back(parse(R"({"from":"a","to":null,"rule":["r","warn"]})"));
  violations.push_back(parse("3"));
  EXPECT_EQ(outcome(rules_collect_violations_from_values(std::move(violations))),
            "invalid type: null, expected a string");

  model::Module a;
  a.source = "a";
  model::Module b = full_module();
  // A minimal module and a full one go through together, so the comparison at the end checks their
  // order as well as their fields.
  std::vector<JsonValue> values = rules_collect_modules_to_values({a, b});
  ASSERT_EQ(values.size(), 2u);
  Result<std::vector<model::Module>> back = rules_collect_modules_from_values(std::move(values));
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, (std::vector<model::Module>{a, b}));

  model::Folder f;
  f.name = "src";
  // A good folder written by the bridge is followed by one without moduleCount. The result must be
  // the error alone, with no sign of the folder that was read before it.
  std::vector<JsonValue> folder_values = rules_collect_folder_values(std::vector<model::Folder>{f});
  folder_values.push_back(parse(R"({"name":"lib"})"));
  EXPECT_EQ(outcome(rules_collect_folders_from_values(std::move(folder_values))),
            "missing field `moduleCount`");
}

}  // namespace
}  // namespace aw::rules
