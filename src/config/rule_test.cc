// Reading dependency rules: the body and metadata keys, their forms, messages and read order.
#include "config/rule.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

// Parses JSON texts into rules and checks fields, exact messages and the written form. Most tests
// go through one helper that hands the parsed object to the value reader. The list and variant
// readers are called directly, and the last test also runs the text reader and the writer, so that
// the ways into and out of a rule are compared with each other.
Result<Rule> read_rule(std::string_view text) {
  model::JsonValue v = json(text);
  // A text that is no object is replaced by an empty one and reads as an empty rule, so this
  // helper cannot test faults of the outermost value.
  return rule_from_value(v.is_object() ? v.take_object() : model::JsonObject());
}

TEST(RuleTest, EmptyObjectIsARuleWithNothingSet) {
  Result<Rule> r = read_rule(R"({})");
  ASSERT_TRUE(r.has_value());
  // Compares all fields, inherited metadata included, with a default rule. A missing `from` or
  // `to` must thus equal an empty restriction.
  EXPECT_EQ(*r, Rule{});
  EXPECT_FALSE(r->allow_empty);
  EXPECT_EQ(r->display_name(), "unnamed");
}

TEST(RuleTest, ReadsEveryKey) {
  // `nmae` and `path` are no keys of a rule, so they are dropped whatever they hold; the 5 under
  // `path` is never type-checked. `scope` uses the one-key map form and `module` the positional
  // form.
  Result<Rule> r = read_rule(R"({
    "name": "no-ui", "comment": "c", "severity": "warn", "fix": "f",
    "examples": {"allowed": ["src/a -> src/b"]}, "owner": "o", "expires": "2025-06-30",
    "since": "1.4.0", "deprecated": "d", "replacedBy": "r", "allowEmpty": true,
    "scope": {"folder": null}, "from": {"path": "^src", "orphan": true},
    "to": {"circular": true}, "module": ["^lib", null, 3], "graph": {"modulesNot": ["x"]},
    "nmae": {"anything": [1, 2]}, "path": 5})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->name, "no-ui");
  EXPECT_EQ(r->severity, Severity::kWarn);
  ASSERT_TRUE(r->examples.has_value());
  EXPECT_EQ(r->examples->allowed, std::vector<std::string>{"src/a -> src/b"});
  // Leaving out one list of the examples is no fault; it stays empty.
  EXPECT_TRUE(r->examples->forbidden.empty());
  EXPECT_EQ(r->expires, (CalendarDate{2025, 6, 30}));
  EXPECT_EQ(r->since, "1.4.0");
  EXPECT_EQ(r->replaced_by, "r");
  EXPECT_TRUE(r->allow_empty);
  EXPECT_EQ(r->scope, RuleScope::kFolder);
  EXPECT_EQ(r->from.path, (Patterns{std::string("^src")}));
  EXPECT_EQ(r->from.orphan, true);
  EXPECT_EQ(r->to.circular, true);
  // A key that is not given stays unset, which is distinct from false.
  EXPECT_FALSE(r->to.dynamic.has_value());
  ASSERT_TRUE(r->module.has_value());
  // The array is read by position: "^lib" is the path, null leaves the second field unset, and 3
  // is the bound on dependents.
  EXPECT_EQ(r->module->path, (Patterns{std::string("^lib")}));
  EXPECT_FALSE(r->module->path_not.has_value());
  EXPECT_EQ(r->module->number_of_dependents_less_than, 3u);
  ASSERT_TRUE(r->graph.has_value());
  EXPECT_EQ(r->graph->modules_not, (Patterns{std::vector<std::string>{"x"}}));
}

TEST(RuleTest, Messages) {
  struct Case {
    std::string_view in, want;
  };
  // Null is accepted only where a field is optional: `severity`, `module` and `graph` take it,
  // while `allowEmpty`, `from` and `to` have defaults for a missing key and still refuse null.
  // Unknown keys differ by type too: `module` ignores `orphan`, but `examples` and `graph` fail on
  // a key they do not know. A count must be written as an integer, so 3.0 is refused although it
  // is whole.
  const Case cases[] = {
      {R"({"severity": "fatal"})", "`fatal` is not a valid severity"},
      {R"({"severity": ""})", "`` is not a valid severity"},
      {R"({"severity": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"severity": null})", "ok"},
      {R"({"allowEmpty": null})", "invalid type: null, expected a boolean"},
      {R"({"deprecated": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"name": 1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"expires": "2025-02-30"})", "input is out of range"},
      {R"({"expires": "2026-03-31T10:00"})", "trailing input"},
      {R"({"expires": "2026-03"})", "premature end of input"},
      {R"({"expires": 5})", "invalid type: integer `5`, expected a formatted date string"},
      {R"({"scope": "folder"})", "ok"},
      {R"({"scope": {"folder": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"scope": {}})", "invalid value: map, expected map with a single key"},
      {R"({"scope": {"module": null, "folder": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"scope": []})", "invalid type: sequence, expected string or map"},
      {R"({"scope": "modules"})",
       "unknown variant `modules`, expected one of `module`, `folder`, `project`"},
      {R"({"scope": {"modules": 1}})",
       "unknown variant `modules`, expected one of `module`, `folder`, `project`"},
      {R"({"from": null})", "invalid type: null, expected struct FromRestriction"},
      {R"({"to": 3})", "invalid type: integer `3`, expected struct ToRestriction"},
      {R"({"to": []})", "invalid type: sequence, expected struct ToRestriction"},
      {R"({"module": null, "graph": null})", "ok"},
      {R"({"module": ["a", null, 1, 2, 5]})", "invalid length 5, expected fewer elements in array"},
      {R"({"module": "src"})", R"(invalid type: string "src", expected struct ModuleRestriction)"},
      {R"({"module": {"numberOfDependentsLessThan": -1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"module": {"numberOfDependentsMoreThan": 2.5}})",
       "invalid type: floating point `2.5`, expected u64"},
      {R"({"module": {"numberOfDependentsMoreThan": 3.0}})",
       "invalid type: floating point `3.0`, expected u64"},
      {R"({"module": {"path": 3}})", "data did not match any variant of untagged enum Patterns"},
      {R"({"module": {"path": "x", "orphan": 7}})", "ok"},
      {R"({"examples": {"allowed": [], "other": 1}})",
       "unknown field `other`, expected `allowed` or `forbidden`"},
      {R"({"examples": {"allowed": null}})", "invalid type: null, expected a sequence"},
      {R"({"examples": {"allowed": [1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"examples": [[], [], []]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"examples": "a -> b"})", R"(invalid type: string "a -> b", expected struct Examples)"},
      // Body keys are read first, wherever they stand.
      {R"({"severity": "fatal", "to": 3})",
       "invalid type: integer `3`, expected struct ToRestriction"},
      {R"({"name": 1, "severity": "fatal"})", "invalid type: integer `1`, expected a string"},
      {R"({"graph": {"ignored": []}})",
       "unknown field `ignored`, expected one of `ignore`, `dependencyTypesNot`, `modulesNot`, "
       "`chainsThrough`, `redirect`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The texts are compared in full and carry no place, since the rule reader is called here
    // without a list around it.
    EXPECT_EQ(message_of(read_rule(c.in)), c.want);
  }
}

TEST(RuleTest, ExamplesByPosition) {
  // The outer array stands for the Examples fields in order, so its first element is the `allowed`
  // list. The second may be left out, whereas three elements fail in the table above.
  Result<Rule> r = read_rule(R"({"examples": [["a -> b"]]})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->examples, (Examples{{"a -> b"}, {}}));
}

TEST(RuleTest, RuleListsPutTheEntryInFront) {
  struct Case {
    std::string_view rules, key, want;
  };
  // The two kinds of fault read differently. An entry that is no object keeps the plain type
  // message behind its index, while a fault inside an entry extends the place to the key, as in
  // "required[0].to", and is worded as what was allowed and what was found. A missing list and a
  // null one both count as no rules.
  const Case cases[] = {
      {R"({})", "forbidden", "ok"},
      {R"({"forbidden": null})", "forbidden", "ok"},
      {R"({"forbidden": {}})", "forbidden", "`forbidden` must be an array"},
      {R"({"allowed": [{}, "x"]})", "allowed",
       R"(`allowed[1]`: invalid type: string "x", expected struct Rule)"},
      {R"({"required": [{"to": 3}]})", "required", "`required[0].to`: an object, not the number 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    model::JsonValue v = json(c.rules);
    EXPECT_EQ(message_of(rule_list_from_key(v.as_object(), c.key)), c.want);
  }
}

TEST(RuleTest, VariantWordReaders) {
  // A word given as plain text has no value beside it, which is what nullopt stands for.
  EXPECT_EQ(*rule_scope_from_variant("project", std::nullopt), RuleScope::kProject);
  // Words are matched with their case, so "Compiled" is unknown although "compiled" is accepted.
  EXPECT_EQ(message_of(extraction_mode_from_variant("Compiled", std::nullopt)),
            "unknown variant `Compiled`, expected `compiled` or `source`");
  EXPECT_EQ(message_of(cache_strategy_from_variant("Metadata", model::JsonValue())),
            "unknown variant `Metadata`, expected `metadata` or `content`");
  // The word itself is valid here, so the fault comes from the value beside it: a one-key map such
  // as {"content": true} may hold nothing but null.
  EXPECT_EQ(message_of(cache_strategy_from_variant("content", model::JsonValue(true))),
            "invalid type: boolean `true`, expected unit");
  EXPECT_EQ(message_of(dependency_kind_from_value(json(R"("inherit")"))),
            "`inherit` is not a valid dependency kind");
  // A single text is not taken as a list of one.
  EXPECT_EQ(message_of(string_list_from_value(json(R"("a")"))),
            R"(invalid type: string "a", expected a sequence)");
}

}  // namespace
}  // namespace aw::config

namespace aw::config {
namespace {

// The text reader (with positions) and the value reader give the same rule, and a rule written
// as a value reads back to itself.
TEST(RuleTest, TextValueAndWrittenFormsAgree) {
  // Packs the loose input forms into one rule: a date with a leading space and one-digit parts,
  // positional arrays for `examples`, `via` and `graph`, and an unknown key with nested content.
  // The count is the largest 64-bit unsigned value, 2^64 - 1, which a detour through a double
  // would round.
  constexpr std::string_view kRule = R"({"name": "r", "severity": "info", "expires": " 2026-3-1",
    "examples": [["a -> b"]], "scope": "module", "from": {"path": ["a"], "project": "P"},
    "to": {"via": ["x", null], "dependencyKind": "call", "language": ["dotnet", "python"],
           "dependencyTypesNot": []},
    "module": {"numberOfDependentsMoreThan": 18446744073709551615},
    "graph": [[["a"]], null, "m"], "other": {"deep": [1]}})";
  Result<Rule> from_text = model::read_json_text<Rule>(kRule);
  ASSERT_TRUE(from_text.has_value()) << from_text.error().text();
  Result<Rule> from_value = read_rule(kRule);
  ASSERT_TRUE(from_value.has_value());
  // Holds only if both readers accept the same loose forms and drop the same unknown key.
  EXPECT_EQ(*from_text, *from_value);
  model::JsonValue written = model::to_json_value(*from_value);
  // Reads the written value again and compares it with the rule, so whatever the writer leaves out
  // must come back as the default.
  EXPECT_EQ(rule_from_value(written.as_object()).value(), *from_value);
  // Keys follow the order of `describe`, not of the input, so `examples` now precedes `expires`.
  // Positional arrays come out as objects with named keys, and the date is padded to 2026-03-01.
  // The empty `forbidden` list and the false `allowEmpty` are left out, but the empty
  // `dependencyTypesNot` stays because it was given. A pattern keeps its form: ["a"] remains a
  // list and "m" a text.
  EXPECT_EQ(model::write_json_value(written, model::JsonStyle::kCompact).value(),
            R"({"name":"r","severity":"info","examples":{"allowed":["a -> b"]},)"
            R"("expires":"2026-03-01","scope":"module","from":{"path":["a"],"project":"P"},)"
            R"("to":{"dependencyTypesNot":[],"via":{"path":"x"},"dependencyKind":"call",)"
            R"("language":["dotnet","python"]},)"
            R"("module":{"numberOfDependentsMoreThan":18446744073709551615},)"
            R"("graph":{"ignore":[{"from":"a"}],"modulesNot":"m"}})");
}

}  // namespace
}  // namespace aw::config
