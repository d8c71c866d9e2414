// Export in voduvovuru-zarevad's form, regrouping, expansion and the written texts.
#include "config/export.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"
#include "config/yaml_value.h"
#include "config/yaml_writer.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using testing::json;

// Unwraps the result directly, as a write failure here would be a broken test and not a case under
// test. Member order is part of the text, so the comparisons below check order too.
std::string compact(const model::JsonObject& o) {
  return model::write_json_value(model::JsonValue(o), model::JsonStyle::kCompact).value();
}

// Runs whole configurations through the export and compares both the object and the report text.
// The second case mixes ratchets, languages, schema and architecture rules to pin the report
// order: 2 ratchets, 2 languages, 1 schema and 4 unheld keys make 9 items. The TypeScript parser
// is not among them, since it moves to `options.parser`. In the last case `to` is expected before
// `from`, because removing a member does not keep the order of the others.
TEST(ExportTest, DropsWhatTheOtherFormCannotHold) {
  // `in` and `object` are JSON texts. An empty `report` means that only the object is compared.
  struct Case {
    std::string_view in, object, report;
  };
  const Case cases[] = {
      {R"({"forbidden":[{"name":"a","from":{},"to":{}}]})",
       R"({"forbidden":[{"name":"a","from":{},"to":{}}]})", "nothing dropped\n"},
      {R"({"$schema":"s","rules":{"ratchets":[{"name":"r"},{}],"elements":[],"slices":[1],)"
       R"("diagrams":[]},"allowEmpty":["x"],"languages":{"typescript":{"parser":"tsc"},)"
       R"("dotnet":{},"python":{}}})",
       R"({"options":{"parser":"tsc"}})",
       "dropped 9 item(s) voduvovuru-zarevad cannot hold:\n"
       "  rules.ratchets[r]: voduvovuru-zarevad has no ratchets; count them with `archwarden "
       "count`\n"
       "  rules.ratchets[?]: voduvovuru-zarevad has no ratchets; count them with `archwarden "
       "count`\n"
       "  languages.dotnet: voduvovuru-zarevad reads TypeScript and JavaScript only\n"
       "  languages.python: voduvovuru-zarevad reads TypeScript and JavaScript only\n"
       "  $schema: points at the native schema\n"
       "  rules.elements: voduvovuru-zarevad has no element rules; check them with archwarden\n"
       "  rules.slices: voduvovuru-zarevad has no slice rules; check them with archwarden\n"
       "  rules.diagrams: voduvovuru-zarevad has no diagram rules; check them with archwarden\n"
       "  allowEmpty: voduvovuru-zarevad has no top-level allowEmpty; a rule that matches "
       "nothing is not reported there\n"},
      {R"({"extends":["archwarden:python","./base.yaml"]})", R"({"extends":["./base.yaml"]})",
       "dropped 1 item(s) voduvovuru-zarevad cannot hold:\n"
       "  extends[archwarden:python]: an Archwarden preset, which voduvovuru-zarevad cannot load; "
       "copy the preset's rules into this configuration to keep them\n"},
      {R"({"extends":["archwarden:python","archwarden:recommended"],"forbidden":[]})",
       R"({"forbidden":[]})", ""},
      {R"({"rules":{"dependencies":{"forbidden":[)"
       R"({"name":"n","from":{"namespace":"A"},"to":{"dependencyKind":"call"},"graph":{},"scope":"project"},)"
       R"({"name":"p","scope":"project","from":{},"to":{}},)"
       R"({"name":"f","fix":"x","from":{},"owner":"o","to":{}},"text"],)"
       R"("required":[{"module":{"namespace":"N"},"to":{}}]}}})",
       R"({"forbidden":[{"name":"f","to":{},"from":{}},"text"],)"
       R"("required":[{"module":{"namespace":"N"},"to":{}}]})",
       "dropped 4 item(s) voduvovuru-zarevad cannot hold:\n"
       "  forbidden[n]: narrowed by from.namespace, to.dependencyKind, graph, an Archwarden "
       "addition; without it the rule would match more, so the whole rule is left out\n"
       "  forbidden[p]: `scope: project` is an Archwarden addition; voduvovuru-zarevad compares "
       "modules or folders, so the whole rule is left out\n"
       "  forbidden[f].fix: an Archwarden rule field\n"
       "  forbidden[f].owner: an Archwarden rule field\n"},
  };
  for (const Case& c : cases) {
    Result<ExportResult> r = export_to_voduvovuru_zarevad(json(c.in).take_object(), ".");
    ASSERT_TRUE(r) << c.in << ": " << r.error().message;
    EXPECT_EQ(compact(r->object), c.object) << c.in;
    // The case with two presets leaves its report empty: its point is that `extends` disappears
    // altogether instead of staying as an empty list.
    if (!c.report.empty()) {
      EXPECT_EQ(format_dropped_report(r->dropped), c.report) << c.in;
    }
  }
  // A `rules` value that is not an object fails in the layout translation, before anything is
  // exported.
  Result<ExportResult> bad = export_to_voduvovuru_zarevad(json(R"({"rules":[]})").take_object(), ".");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid configuration: `rules` must be an object");
}

// `layers` and `ratchets` go under `rules`, the dependency keys one level deeper, and `options`
// stays at the top. The empty `ratchets` list must survive, since only empty groups are skipped,
// not empty values.
TEST(ExportTest, Regroup) {
  EXPECT_EQ(compact(regroup_native_layout(json(
                R"({"forbidden":[1],"options":{},"layers":[2],"allowedSeverity":"warn","ratchets":[]})")
                                              .as_object())),
            R"({"options":{},"rules":{"layers":[2],"ratchets":[],)"
            R"("dependencies":{"forbidden":[1],"allowedSeverity":"warn"}}})");
  // Neither `rules` nor `dependencies` may appear when nothing belongs in them.
  EXPECT_EQ(compact(regroup_native_layout(json("{}").as_object())), "{}");
}

// The preset name in `extends` must come through unresolved, and the empty `ratchets` list must
// stay. The parser given for TypeScript comes back under `options`, so the result has the native
// grouping but is not a copy of the input.
TEST(ExportTest, ExpandKeepsTheNativeLayout) {
  Result<model::JsonObject> expanded = expand_native_configuration(
      json(R"({"extends":"archwarden:python","languages":{"typescript":{"parser":"tsc"}},)"
           R"("rules":{"dependencies":{"forbidden":[{"name":"a"}]},"ratchets":[]}})")
          .take_object(),
      ".");
  ASSERT_TRUE(expanded) << expanded.error().message;
  EXPECT_EQ(compact(*expanded),
            R"({"extends":"archwarden:python","options":{"parser":"tsc"},)"
            R"("rules":{"ratchets":[],"dependencies":{"forbidden":[{"name":"a"}]}}})");
}

TEST(ExportTest, Texts) {
  // Even an object without members must end in exactly one newline.
  Result<std::string> empty = write_configuration_text(model::JsonObject(), ConfigurationText::kJson);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{}\n");
  Result<std::string> pretty =
      write_configuration_text(json(R"({"a":[1,{}],"b":[]})").as_object(), ConfigurationText::kJson);
  ASSERT_TRUE(pretty);
  // Pins the two-space indent and that empty lists and objects stay on one line at any depth.
  EXPECT_EQ(*pretty, "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}\n");
}

TEST(YamlWriterTest, QuotingAndRoundTrip) {
  // The values are chosen around what a YAML reader could take for another type: texts that look
  // like a boolean, a number or null stand beside real ones.
  const model::JsonValue value = json(
      R"({"t":"true","n":"12","z":"0123","tilde":"~","e":"","plain":"src/a.ts","lf":"a\nb\n",)"
      R"("num":12,"f":1.5,"neg":-3,"nil":null,"yes":true,"list":[],"obj":{},"deep":[[{"k":"v"}]],)"
      R"("true":"key","colon":"a: b","hash":"# c","big":"1e999"})");
  Result<std::string> text = write_yaml_value(value);
  ASSERT_TRUE(text) << text.error().message;
  // Texts such as `true` and `12` need quotes, while the number 12 must have none. Keys follow the
  // same rule, hence the quoted `'true'` key.
  for (std::string_view want : {"t: 'true'\n", "n: '12'\n", "z: '0123'\n", "tilde: '~'\n",
                                "e: ''\n", "plain: src/a.ts\n", "lf: |\n", "num: 12\n",
                                "nil: null\n", "'true': key\n", "big: 1e999\n"}) {
    EXPECT_NE(text->find(want), std::string::npos) << want << " in\n" << *text;
  }
  // Reading the text back must give an equal value, which also covers the members not listed
  // above, such as the nested lists and the text with a colon.
  Result<model::JsonValue> back = yaml_to_json_value(*text);
  ASSERT_TRUE(back) << back.error().message << "\n" << *text;
  EXPECT_EQ(*back, value) << *text;
}

}  // namespace
}  // namespace aw::config
