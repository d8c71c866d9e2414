// Additions stripping, the JSON, baseline, CSV, text and err reports on small trees.
#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

std::string stripped(std::string_view text) {
  JsonValue v = json(text);
  strip_additions(v);
  return compact_json(v);
}

TEST(StripAdditions, KeyOrderAndProjectScope) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {R"({"modules":[],"folders":[],"projects":[],"summary":{},"revisionData":{},"code":{}})",
       R"({"modules":[],"folders":[],"revisionData":{},"summary":{}})"},
      {R"({"modules":[{"source":"a","dependencies":[{"resolved":"b","valid":true,"line":1,
          "column":2,"dependencyKind":"import","member":"m","sidecar":"s","declared":true,
          "approximate":true}],"valid":true,"checksum":"c","language":"typescript","project":"p",
          "namespaces":[],"attribution":"x"}]})",
       R"({"modules":[{"source":"a","dependencies":[{"resolved":"b","valid":true}],"valid":true,"checksum":"c"}]})"},
      {R"({"summary":{"ruleSetUsed":{"forbidden":[{"name":"n","severity":"error","fix":"f",
          "from":{},"to":{}}]}}})",
       R"({"summary":{"ruleSetUsed":{"forbidden":[{"name":"n","severity":"error","to":{},"from":{}}]}}})"},
      {R"({"summary":{"violations":[{"rule":{"name":"p"},"type":"dependency"},
          {"rule":{"name":"q"},"type":"project"},{"rule":{"name":"q"},"id":"AW-1"},"text",
          {"rule":{"name":7},"type":"cycle"}],
          "ruleSetUsed":{"forbidden":[{"name":"p","scope":"project"},{"name":"k","scope":"folder"},
          {"name":3,"scope":"project"}],"elements":[]},"inspected":{},"plugins":[]}})",
       R"({"summary":{"violations":[{"rule":{"name":"q"}},"text",{"rule":{"name":7},"type":"cycle"}],"ruleSetUsed":{"forbidden":[{"name":"k","scope":"folder"}]}}})"},
      {"null", "null"},
      {R"({"modules":"x","summary":3})", R"({"modules":"x","summary":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(stripped(c.in), c.want);
  }
}

TEST(JsonReport, StrictCopyLeavesTheTree) {
  JsonValue tree = json(R"({"modules":[],"code":{"types":[]}})");
  RenderedReport strict = render_json_report(tree, true);
  EXPECT_EQ(strict.text, "{\n  \"modules\": []\n}\n");
  EXPECT_NE(tree.find("code"), nullptr);
  EXPECT_EQ(render_json_report(json("null"), false).text, "null\n");
  EXPECT_EQ(render_json_report(json(R"({"a":1.0,"b":{}})"), false).text,
            "{\n  \"a\": 1.0,\n  \"b\": {}\n}\n");
}

TEST(Baseline, Entries) {
  JsonValue tree = json(R"({"summary":{"violations":[
      {"id":"AW-1","from":"a","owner":"old"},{"from":"b"},"odd",{"id":"AW-3","from":"c"}]}})");
  std::vector<JsonValue> previous = {json(R"({"id":"AW-1","owner":"kept","expires":null})"),
                                     json(R"({"id":"AW-3","expires":20270101,"owner":null})")};
  Lifecycle life;
  life.owner = "team";
  life.reason = "legacy";
  std::vector<JsonValue> entries = build_baseline_entries(tree, life, previous);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(compact_json(entries[0]),
            R"({"id":"AW-1","from":"a","owner":"kept","reason":"legacy"})");
  EXPECT_EQ(compact_json(entries[1]), R"({"from":"b","owner":"team","reason":"legacy"})");
  EXPECT_EQ(compact_json(entries[2]), R"("odd")");
  EXPECT_EQ(compact_json(entries[3]),
            R"({"id":"AW-3","from":"c","expires":20270101,"owner":"team","reason":"legacy"})");
  EXPECT_EQ(write_baseline_json({}), "[]\n");
  EXPECT_EQ(write_baseline_json({json(R"({"a":1})"), json(R"({"b":2})")}),
            "[\n  {\n    \"a\": 1\n  },\n  {\n    \"b\": 2\n  }\n]\n");
}

TEST(Csv, MatrixAndQuotes) {
  struct Case {
    std::string_view tree, want;
  };
  const Case cases[] = {
      {"{}", "\"\",,\"\"\n\n"},
      {R"({"modules":[{"source":"b"},{"source":"a","dependencies":[{"resolved":"b","valid":true},
          {"resolved":"a","valid":false,"rules":[{"severity":"warn"}]},{"resolved":"b","valid":false}]}]})",
       "\"\",\"a\",\"b\",\"\"\n\"a\",\"warn\",\"true\",\"\"\n\"b\",\"false\",\"false\",\"\"\n"},
      {R"({"modules":[{"source":"c","coreModule":true},{"source":"x\"y","dependencies":[{"resolved":"c"}]}]})",
       "\"\",\"x\"\"y\",\"c\",\"\"\n\"x\"\"y\",\"false\",\"undefined\",\"\"\n\"c\",\"false\","
       "\"false\",\"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    EXPECT_EQ(render_csv_report(json(c.tree)).text, c.want);
  }
}

TEST(Text, Lines) {
  JsonValue tree = json(R"({"modules":[{"source":"p","dependencies":[{"resolved":"q"},{}]},
      {"source":"q","dependencies":[]}]})");
  EXPECT_EQ(render_text_report(tree, false, Color::kOff).text, "p → q\np → undefined\n");
  EXPECT_EQ(render_text_report(json("{}"), true, Color::kOn).text, "\n");
}

TEST(Err, CycleAndModuleExample) {
  JsonValue tree = json(R"({"summary":{"violations":[
      {"from":"src/a.js","to":"src/b.js","type":"cycle","rule":{"name":"no-circular","severity":"error"},
       "cycle":[{"name":"src/b.js"},{"name":"src/a.js"}]},
      {"from":"src/c.js","to":"src/c.js","type":"module","rule":{"name":"no-orphans","severity":"warn"}}],
      "error":1,"warn":1,"info":0,"totalCruised":3,"totalDependenciesCruised":2}})");
  RenderedReport plain = render_err_report(tree, {});
  EXPECT_EQ(plain.text,
            "\n  warn no-orphans: src/c.js\n  error no-circular: src/a.js → \n      src/b.js →\n"
            "      src/a.js\n\nx 2 dependency violations (1 errors, 1 warnings). 3 modules, 2 "
            "dependencies cruised.\n\n");
  EXPECT_EQ(plain.errors, 1u);
  ErrReportOptions colour;
  colour.color = Color::kOn;
  RenderedReport painted = render_err_report(tree, colour);
  EXPECT_NE(painted.text.find("\x1b[33mwarn\x1b[39m no-orphans: \x1b[1msrc/c.js\x1b[22m"),
            std::string::npos);
  EXPECT_TRUE(
      painted.text.ends_with("\x1b[31m\nx 2 dependency violations (1 errors, 1 "
                             "warnings). 3 modules, 2 dependencies cruised.\n\x1b[39m\n"));
  EXPECT_EQ(render_err_report(json("{}"), {}).text,
            "\n✔ no dependency violations found (undefined modules, undefined dependencies "
            "cruised)\n\n");
}

}  // namespace
}  // namespace aw::report
