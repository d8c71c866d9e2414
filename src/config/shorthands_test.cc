// The layers and independence shorthands: reading, the rules they stand for, and their expansion
// into a configuration's forbidden rules.
#include "config/shorthands.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using model::JsonObject;
using model::JsonValue;
using testing::json;
using testing::message_of;

// `value()` is taken unchecked, so these helpers are only for values that can be written.
std::string compact(const JsonValue& v) {
  return model::write_json_value(v, model::JsonStyle::kCompact).value();
}

std::string compact(const std::vector<JsonValue>& values) {
  return compact(JsonValue(model::JsonArray(values)));
}

// Each input goes through the reader alone, so the messages carry no `rules.layers` prefix; that
// is added when a whole configuration is expanded.
TEST(LayersShorthand, ReaderMessages) {
  struct Case {
    std::string_view in, want;
  };
  // Null stands for unset in the optional fields, but not in `allowEmpty`, which must be a boolean
  // when present. In the list form elements are taken in the order of `describe`, and trailing
  // optional ones may be left out. `["s", "c"]` fails with length 4 because `fix` and `severity`
  // may be absent, while `layers` at index 4 may not. An eleventh element is one too many.
  const Case cases[] = {
      {R"({"name": "s", "layers": []})", "ok"},
      {R"({"name": "s", "layers": ["a"], "comment": null, "graph": null, "severity": null})", "ok"},
      {R"({"name": "s", "layers": [], "kind": 1})",
       "unknown field `kind`, expected one of `name`, `comment`, `fix`, `severity`, `layers`, "
       "`allowEmpty`, `graph`, `since`, `deprecated`, `replacedBy`"},
      {R"({"layers": []})", "missing field `name`"},
      {R"({"name": "s"})", "missing field `layers`"},
      {R"({"name": "s", "layers": [], "severity": "Error"})", "`Error` is not a valid severity"},
      {R"({"name": "s", "layers": [], "severity": 3})",
       "invalid type: integer `3`, expected a string"},
      {R"({"name": "s", "layers": "src"})", R"(invalid type: string "src", expected a sequence)"},
      {R"({"name": "s", "layers": null})", "invalid type: null, expected a sequence"},
      {R"({"name": "s", "layers": [["a", "b"]]})", "invalid type: sequence, expected a string"},
      {R"({"name": "s", "layers": [], "allowEmpty": null})",
       "invalid type: null, expected a boolean"},
      {R"({"name": 1, "layers": []})", "invalid type: integer `1`, expected a string"},
      {R"(["s", null, null, null, ["a"]])", "ok"},
      {R"([])", "invalid length 0, expected struct LayersShorthand with 10 elements"},
      {R"(["s", "c"])", "invalid length 4, expected struct LayersShorthand with 10 elements"},
      {R"(["s", null, null, null, [], false, null, null, null, null, 1])",
       "invalid length 11, expected fewer elements in array"},
      {R"("s")", R"(invalid type: string "s", expected struct LayersShorthand)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(layers_shorthand_from_value(json(c.in))), c.want);
  }
  // By position, "warn" is the fourth field, the layers the fifth and `true` the sixth; the
  // remaining four are left out. Moving a field in `describe` would break this read while the one
  // by key still passed.
  Result<LayersShorthand> by_position =
      layers_shorthand_from_value(json(R"(["s", null, null, "warn", ["a", "b"], true])"));
  Result<LayersShorthand> by_key = layers_shorthand_from_value(
      json(R"({"name": "s", "severity": "warn", "layers": ["a", "b"], "allowEmpty": true})"));
  // An assertion rather than an expectation, because the next line dereferences both results.
  ASSERT_TRUE(by_position.has_value() && by_key.has_value());
  EXPECT_EQ(*by_position, *by_key);
}

TEST(LayersShorthand, Expansion) {
  struct Case {
    std::string_view in, want;
  };
  // The outputs are compared as whole text, so key order and rule order are both part of what is
  // tested. Layers are told apart by position, not by pattern: `a`, `b`, `a` still gives three
  // rules, one of them from `a` to `a`.
  const Case cases[] = {
      {R"({"name": "s", "layers": []})", "[]"},
      {R"({"name": "s", "layers": ["a"]})", "[]"},
      {R"({"name": "s", "layers": ["a", "b"]})",
       R"([{"name":"s:2-to-1","severity":"error","from":{"path":"b"},"to":{"path":"a"}}])"},
      {R"({"name": "stack", "layers": ["ui", "app", "domain"], "severity": "warn"})",
       R"([{"name":"stack:2-to-1","severity":"warn","from":{"path":"app"},"to":{"path":"ui"}},)"
       R"({"name":"stack:3-to-1","severity":"warn","from":{"path":"domain"},"to":{"path":"ui"}},)"
       R"({"name":"stack:3-to-2","severity":"warn","from":{"path":"domain"},"to":{"path":"app"}}])"},
      {R"({"name": "s", "layers": ["a", "b", "a"]})",
       R"([{"name":"s:2-to-1","severity":"error","from":{"path":"b"},"to":{"path":"a"}},)"
       R"({"name":"s:3-to-1","severity":"error","from":{"path":"a"},"to":{"path":"a"}},)"
       R"({"name":"s:3-to-2","severity":"error","from":{"path":"a"},"to":{"path":"b"}}])"},
      // Every key, in the generated rule's order; a false allowEmpty writes nothing.
      {R"({"replacedBy": "r", "graph": {"modulesNot": "m"}, "allowEmpty": true, "since": "1",
           "deprecated": "d", "fix": "f", "comment": "c", "name": "s", "layers": ["a", "b"]})",
       R"([{"name":"s:2-to-1","comment":"c","fix":"f","severity":"error","from":{"path":"b"},)"
       R"("to":{"path":"a"},"since":"1","deprecated":"d","replacedBy":"r","allowEmpty":true,)"
       R"("graph":{"modulesNot":"m"}}])"},
      {R"({"name": "s", "layers": ["a", "b"], "allowEmpty": false, "comment": null})",
       R"([{"name":"s:2-to-1","severity":"error","from":{"path":"b"},"to":{"path":"a"}}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<LayersShorthand> s = layers_shorthand_from_value(json(c.in));
    ASSERT_TRUE(s.has_value()) << s.error().message;
    EXPECT_EQ(compact(expand_layers_shorthand(*s)), c.want);
  }
  // Ten layers give 10 * 9 / 2 = 45 rules. Reaching a two-digit number shows that the order is
  // numeric: `t:10-to-9` comes last, where sorting the names as text would put it elsewhere. The
  // patterns run from "0" to "9", while the numbers in the names run from 1 to 10.
  LayersShorthand ten;
  ten.name = "t";
  for (int i = 0; i < 10; ++i) {
    ten.layers.push_back(std::to_string(i));
  }
  std::vector<std::string> names = layers_shorthand_rule_names(ten);
  ASSERT_EQ(names.size(), 45u);
  EXPECT_EQ(names.front(), "t:2-to-1");
  EXPECT_EQ(names.back(), "t:10-to-9");
}

TEST(IndependenceShorthand, CapturingGroupAndRule) {
  // `want` is either the expected `to.pathNot` or the word "refused" followed by the group count
  // the error must report.
  struct Case {
    std::string_view pattern, want;
  };
  const std::string refusal =
      "invalid configuration: independence `m`: the pattern must have exactly one capturing "
      "group naming the module, found ";
  // The accepted patterns surround the one capturing group with things that must not be counted: a
  // non-capturing group, a parenthesis in a class, escaped parentheses and a stray ")". In
  // `^src/([(]x)/` the group spans [5, 11), leaving `^src/` and `/` around `$1`. Among the refused
  // ones, `(?<` and `src/(x` report one group, which is the right number, but are refused because
  // that group is never closed.
  const Case cases[] = {
      {"^src/modules/([^/]+)/", "^src/modules/$1/"},
      {"^(?:apps|libs)/([^/]+)/", "^(?:apps|libs)/$1/"},
      {"^src/(?<mod>[^/]+)/", "^src/$1/"},
      {"^src/([(]x)/", "^src/$1/"},
      {R"(^src/\(x\)/(a)/)", "^src/\\(x\\)/$1/"},
      {")^src/(a)", ")^src/$1"},
      {"(?<", "refused 1"},
      {"", "refused 0"},
      {"^src/x", "refused 0"},
      {"(?:a)(?=b)(?!c)(?<=d)(?<!e)", "refused 0"},
      {"(a)(b)", "refused 2"},
      {"(a(b))", "refused 2"},
      {"src/(x", "refused 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    IndependenceShorthand s;
    s.name = "m";
    s.pattern = std::string(c.pattern);
    Result<JsonValue> rule = expand_independence_shorthand(s);
    // "refused " is eight characters long, so `substr(8)` leaves the count that ends the message.
    // The `continue` is needed because a refused pattern has no rule to look into.
    if (c.want.starts_with("refused ")) {
      EXPECT_EQ(message_of(rule), refusal + std::string(c.want.substr(8)));
      continue;
    }
    ASSERT_TRUE(rule.has_value()) << rule.error().message;
    // `from.path` keeps the pattern as written, group included, since that group is what gives
    // `$1` its value.
    EXPECT_EQ(rule->find("from")->find("path")->as_string(), c.pattern);
    EXPECT_EQ(rule->find("to")->find("pathNot")->as_string(), c.want);
  }
  // Here the pattern is nothing but the group, so both pieces around it are empty and `pathNot` is
  // just `$1`. The input has its keys in another order than the expected rule, which shows that
  // the output order does not follow the input.
  Result<IndependenceShorthand> full = independence_shorthand_from_value(json(
      R"j({"allowEmpty": true, "comment": "c", "severity": "info", "name": "m", "pattern": "(a)"})j"));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(compact(expand_independence_shorthand(*full).value()),
            R"j({"name":"m","comment":"c","severity":"info","from":{"path":"(a)"},)j"
            R"j("to":{"path":"(a)","pathNot":"$1"},"allowEmpty":true})j");
  // The two shorthands differ in one key: `layers` is unknown here, and `pattern` takes its place
  // among the expected names.
  EXPECT_EQ(message_of(independence_shorthand_from_value(json(R"({"name": "m", "layers": []})"))),
            "unknown field `layers`, expected one of `name`, `comment`, `fix`, `severity`, "
            "`pattern`, `allowEmpty`, `graph`, `since`, `deprecated`, `replacedBy`");
  EXPECT_EQ(message_of(independence_shorthand_from_value(json(R"({"name": "m"})"))),
            "missing field `pattern`");
  EXPECT_EQ(
      message_of(independence_shorthand_from_value(json(R"({"name": "m", "pattern": null})"))),
      "invalid type: null, expected a string");
  EXPECT_EQ(message_of(independence_shorthand_from_value(json("[]"))),
            "invalid length 0, expected struct IndependenceShorthand with 10 elements");
}

TEST(ShorthandExpansion, ChangesTheConfigurationObject) {
  struct Case {
    // `want` is the whole object after a successful expansion, or the error message after a failed
    // one.
    std::string_view in, want;
  };
  // When no rule is generated, `forbidden` is not created, as with empty lists or a single layer.
  // In the case with `options`, removing `layers` from the front brings `allowEmpty` there, which
  // explains the changed order. Existing rules stay ahead of generated ones, and layers rules come
  // before independence rules even where the input has `independence` first.
  const Case cases[] = {
      {R"({"options": {}})", R"({"options":{}})"},
      {R"({"layers": [], "independence": [], "x": 1})", R"({"x":1})"},
      {R"({"layers": [{"name": "s", "layers": ["a"]}], "x": 1})", R"({"x":1})"},
      // The last entry takes a removed entry's place; `forbidden` is added last.
      {R"({"layers": [{"name": "s", "layers": ["a", "b"]}], "options": {}, "allowEmpty": []})",
       R"({"allowEmpty":[],"options":{},"forbidden":[{"name":"s:2-to-1","severity":"error",)"
       R"("from":{"path":"b"},"to":{"path":"a"}}]})"},
      {R"({"forbidden": {}, "layers": [{"name": "s", "layers": ["a", "b"]}]})",
       R"({"forbidden":[{"name":"s:2-to-1","severity":"error","from":{"path":"b"},)"
       R"("to":{"path":"a"}}]})"},
      {R"({"forbidden": [{"name": "one"}, {"name": "two"}],
           "independence": [{"name": "ind", "pattern": "^(x)/"}],
           "layers": [{"name": "s", "layers": ["a", "b", "c"]}]})",
       R"({"forbidden":[{"name":"one"},{"name":"two"},)"
       R"({"name":"s:2-to-1","severity":"error","from":{"path":"b"},"to":{"path":"a"}},)"
       R"({"name":"s:3-to-1","severity":"error","from":{"path":"c"},"to":{"path":"a"}},)"
       R"({"name":"s:3-to-2","severity":"error","from":{"path":"c"},"to":{"path":"b"}},)"
       R"({"name":"ind","severity":"error","from":{"path":"^(x)/"},)"
       R"("to":{"path":"^(x)/","pathNot":"^$1/"}}]})"},
      {R"({"layers": null})",
       "invalid configuration: `rules.layers`: invalid type: null, expected a sequence"},
      {R"({"layers": {}})",
       "invalid configuration: `rules.layers`: invalid type: map, expected a sequence"},
      {R"j({"layers": [], "independence": [{"name": "m", "pattern": "(a)", "kind": 1}]})j",
       "invalid configuration: `rules.independence`: unknown field `kind`, expected one of "
       "`name`, `comment`, `fix`, `severity`, `pattern`, `allowEmpty`, `graph`, `since`, "
       "`deprecated`, `replacedBy`"},
      // Reading errors of both lists come before a refused pattern.
      {R"({"independence": [{"name": "m", "pattern": "x"}], "layers": [{"name": 1}]})",
       "invalid configuration: `rules.layers`: invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    JsonObject object = json(c.in).as_object();
    Result<ShorthandRecords> records = expand_rule_shorthands(object);
    // The object is written out only on success; after an error it may already have lost its
    // shorthand keys, so just the message is compared.
    EXPECT_EQ(records ? compact(JsonValue(std::move(object))) : records.error().message, c.want);
  }
  // A refused independence pattern leaves `forbidden` without any generated rule.
  JsonObject object = json(R"j({"forbidden": [], "layers": [{"name": "s", "layers": ["a", "b"]}],
      "independence": [{"name": "ok", "pattern": "(a)"}, {"name": "two", "pattern": "(a)(b)"}]})j")
                          .as_object();
  // By the time `two` is refused, the rule `s:2-to-1` and the one for `ok` have already been
  // built. The empty list below shows that they were held back rather than appended one by one.
  EXPECT_EQ(message_of(expand_rule_shorthands(object)),
            "invalid configuration: independence `two`: the pattern must have exactly one "
            "capturing group naming the module, found 2");
  EXPECT_TRUE(object.find("forbidden")->as_array().empty());
}

}  // namespace
}  // namespace aw::config
