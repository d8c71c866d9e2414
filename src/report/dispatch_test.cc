// Output-type dispatch, reporter options and render-error texts.
#include "report/dispatch.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "report/reporter_options.h"

namespace aw::report {
namespace {

// Checks report rendering by output-type name, then the lookup and reading of reporter options,
// then the debug text of ReportOptions. Inputs are JSON literals parsed by one helper: a literal
// that does not parse records a non-fatal failure with its text, and the test goes on with a
// default value. Like inputs run as tables, with SCOPED_TRACE naming the row that broke.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// A change of case, a leading space, an empty name or a `plugin:` prefix each ends in an error
// that quotes the name as given. x-dot-webpage is the odd row: the name is known, but default
// options hold no Graphviz runner.
TEST(Dispatch, NamesThatNoReporterServes) {
  const JsonValue result = json("{}");
  struct Case {
    std::string_view name;
    std::string_view message;
  };
  const Case cases[] = {
      {"ERR", "`ERR` is not a valid output type"},
      {"Err", "`Err` is not a valid output type"},
      {" err", "` err` is not a valid output type"},
      {"", "`` is not a valid output type"},
      {"plugin:x", "`plugin:x` is not a valid output type"},
      {"x-dot-webpage", kGraphvizMissingText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderResult r = render_report(c.name, result, ReportOptions{});
    // ASSERT rather than EXPECT, because error() is a std::get on the variant and would throw if a
    // report came back.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(format_render_error(r.error()), c.message);
  }
}

// For an export failure the third field is printed before the second, so the exception name comes
// ahead of "x". The other two kinds leave the third field empty and differ in the prefix put
// before the message.
TEST(Dispatch, RenderErrorTexts) {
  PlantUmlReportError e{PlantUmlReportError::Kind::kExport, "x", "NullReferenceException"};
  EXPECT_EQ(format_render_error(RenderError::from_plantuml(e)),
            "plantuml: NullReferenceException: x");
  e = {PlantUmlReportError::Kind::kInvalidOptions,
       "give Matching or MatchingWithPackages, not both", ""};
  EXPECT_EQ(format_render_error(RenderError::from_plantuml(e)),
            "reporterOptions.plantuml: give Matching or MatchingWithPackages, not both");
  e = {PlantUmlReportError::Kind::kNotAGraphDocument, "missing field `modules`", ""};
  EXPECT_EQ(format_render_error(RenderError::from_plantuml(e)),
            "plantuml: the result is not a graph document: missing field `modules`");
  EXPECT_EQ(format_render_error(RenderError::message("as is")), "as is");
}

// The null type gives empty text and hands over its count in `errors`. A fraction, a negative, a
// string, a missing summary and a root that is no object each give 0 and still succeed. 3 counts
// but 3.0 does not, so the parsed value has to keep integers and decimals apart.
TEST(Dispatch, NullCountsErrors) {
  struct Case {
    std::string_view result;
    std::uint64_t errors;
  };
  const Case cases[] = {
      {R"({"summary":{"error":3}})", 3},
      {R"({"summary":{"error":2.5}})", 0},
      {R"({"summary":{"error":-1}})", 0},
      {R"({"summary":{"error":"3"}})", 0},
      {R"({"summary":{"error":3.0}})", 0},
      {"{}", 0},
      {"[1]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    RenderResult r = render_report("null", json(c.result), ReportOptions{});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r.value().text, "");
    EXPECT_EQ(r.value().errors, c.errors);
  }
}

TEST(Dispatch, Predicates) {
  for (std::string_view n :
       {"err", "err-long", "null", "agent", "teamcity", "azure-devops", "github-annotations"}) {
    EXPECT_TRUE(is_gating_output_type(n)) << n;
  }
  for (std::string_view n : {"trx", "junit", "err-html", "markdown", "teamcity"}) {
    EXPECT_TRUE(is_timestamped_output_type(n)) << n;
  }
  for (std::string_view n : {"trx", "json", "anon", "sarif", "junit", "plantuml"}) {
    EXPECT_TRUE(output_type_needs_code_layer(n)) << n;
  }
  for (std::string_view n : {"ERR", "plugin:err", "json ", "csv"}) {
    EXPECT_FALSE(is_gating_output_type(n)) << n;
    EXPECT_FALSE(output_type_needs_code_layer(n)) << n;
  }
  EXPECT_FALSE(is_timestamped_output_type("json"));
  // Every type of the table either reads the code layer or reads none; a plugin or a name of
  // no table row may read anything.
  for (const OutputTypeRow& row : kOutputTypeTable) {
    // Both sides are bool, so unequal means exactly one of them is true; a row on which the two
    // predicates agree fails here and is named.
    EXPECT_NE(output_type_needs_code_layer(row.name), output_type_reads_no_code(row.name))
        << row.name;
  }
  for (std::string_view n : {"plugin:err", "ERR", "err ", ""}) {
    EXPECT_FALSE(output_type_reads_no_code(n)) << n;
  }
}

TEST(Dispatch, ReporterOptionsReachTheReporters) {
  // An err violation with an unresolved npm target, with and without the flag.
  const std::string tree_text =
      R"({"summary":{"violations":[{"from":"a","to":"node_modules/x/i.js","unresolvedTo":"x",
      "dependencyTypes":["npm"],"rule":{"name":"r","severity":"warn"}}],"warn":1,
      "totalCruised":1,"totalDependenciesCruised":1,
      "optionsUsed":{"reporterOptions":{OPTIONS}}}})";
  struct Case {
    std::string_view stored;
    std::string_view type;
    bool shows_unresolved;
  };
  // The flag counts when it is the JSON value true: 1 does not switch it on, and a string or array
  // in place of the options object is passed over without an error. The last two rows pin the key:
  // err-long reads its own block and does not fall back to `err`.
  const Case cases[] = {
      {R"("err":{"showExternalModulesUnresolved":true})", "err", true},
      {R"("err":{"showExternalModulesUnresolved":1})", "err", false},
      {R"("err":"showExternalModulesUnresolved")", "err", false},
      {R"("err":[true])", "err", false},
      {R"("err":{"showExternalModulesUnresolved":true})", "err-long", false},
      {R"("err-long":{"showExternalModulesUnresolved":true})", "err-long", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.stored));
    std::string text = tree_text;
    // 7 is the length of the placeholder OPTIONS. The search is case-sensitive, so it passes over
    // `optionsUsed` and `reporterOptions`, which come first in the text.
    text.replace(text.find("OPTIONS"), 7, c.stored);
    RenderResult r = render_report(c.type, json(text), ReportOptions{});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r.value().text.find("a → x\n") != std::string::npos, c.shows_unresolved)
        << r.value().text;
  }
}

TEST(Dispatch, TextHighlightsOnlyForTrue) {
  const JsonValue tree = json(R"({"modules":[{"source":"p","matchesFocus":true,
      "dependencies":[{"resolved":"q"}]},{"source":"q","dependencies":[]}]})");
  ReportOptions o;
  o.color = true;
  struct Case {
    std::string_view override_value;
    bool underlined;
  };
  const Case cases[] = {{R"({"highlightFocused":true})", true},
                        {R"({"highlightFocused":"true"})", false},
                        {R"({"highlightFocused":1})", false},
                        {"null", false},
                        {"{}", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override_value);
    JsonValue override_value = json(c.override_value);
    RenderResult r = render_report("text", tree, o, &override_value);
    ASSERT_TRUE(r.has_value());
    // ESC[4m and ESC[24m switch underlining on and off. p carries matchesFocus and q does not, so
    // the codes enclose p alone.
    EXPECT_EQ(r.value().text, c.underlined ? "\x1b[4mp\x1b[24m → q\n" : "p → q\n");
  }
}

// With max_findings untouched the reported cap is 5. An explicit 0 is kept as a cap of zero, not
// read as unset or unlimited, so the single violation is cut and `truncated` turns true.
TEST(Dispatch, AgentCap) {
  const JsonValue tree = json(R"({"summary":{"violations":[
      {"from":"a","to":"b","rule":{"name":"r","severity":"error"}}]}})");
  ReportOptions o;
  RenderResult five = render_report("agent", tree, o);
  ASSERT_TRUE(five.has_value());
  EXPECT_NE(five.value().text.find("\"maxFindings\": 5"), std::string::npos);
  o.max_findings = 0;
  RenderResult zero = render_report("agent", tree, o);
  ASSERT_TRUE(zero.has_value());
  EXPECT_NE(zero.value().text.find("\"maxFindings\": 0,\n    \"truncated\": true"),
            std::string::npos);
}

TEST(ReporterOptions, FindAndFold) {
  struct Case {
    std::string_view result;
    std::optional<std::string_view> override_value;
    std::optional<std::string> collapse;
    std::optional<std::string_view> want;
  };
  const std::string stored =
      R"({"summary":{"optionsUsed":{"reporterOptions":{"dot":{"theme":1,"collapsePattern":"x"},
      "ddot":null}}}})";
  // No source gives no options, yet a collapse pattern alone is enough to create them. Over a
  // stored block the pattern replaces collapsePattern in its place and leaves theme as it was. A
  // null override comes back as null, not as nothing, and an array override gives way to a fresh
  // object once a pattern must be written.
  const Case cases[] = {
      {"{}", std::nullopt, std::nullopt, std::nullopt},
      {"{}", std::nullopt, "^src/[^/]+", R"({"collapsePattern":"^src/[^/]+"})"},
      {stored, std::nullopt, std::nullopt, R"({"theme":1,"collapsePattern":"x"})"},
      {stored, std::nullopt, "y", R"({"theme":1,"collapsePattern":"y"})"},
      {"{}", "null", std::nullopt, "null"},
      {"{}", "[1,2]", "y", R"({"collapsePattern":"y"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ReportOptions o;
    o.collapse_pattern = c.collapse;
    JsonValue override_value = c.override_value ? json(*c.override_value) : JsonValue();
    std::optional<JsonValue> got = find_reporter_options(
        "dot", c.override_value ? &override_value : nullptr, json(c.result), o);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(compact_json(*got), *c.want);
    }
  }
  ReportOptions none;
  // A stored null counts as no options, unlike the null override in the table above.
  EXPECT_FALSE(find_reporter_options("ddot", nullptr, json(stored), none).has_value());
}

TEST(ReporterOptions, Readers) {
  JsonValue o = json(R"({"C4Style":"yes","FocusOn":3,"Nothing":null,"theme":null,
      "list":[1,2],"one":"a","graph":{},"node":false})");
  auto b = read_boolean_option(o, "C4Style");
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().message, "C4Style must be true or false");
  auto t = read_text_option(o, "FocusOn");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().message, "FocusOn must be a string");
  // A null text option is a success that holds no text, so two tests are needed: one for the
  // error, one for the value.
  auto n = read_text_option(o, "Nothing");
  ASSERT_TRUE(n.has_value());
  EXPECT_FALSE(n->has_value());
  JsonValue second = json(R"({"theme":{"graph":{}}})");
  auto theme = get_option_or_default(&o, &second, "theme");
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(compact_json(*theme), R"({"graph":{}})");
  EXPECT_EQ(read_option_as_list(&o, "list").size(), 2u);
  EXPECT_EQ(read_option_as_list(&o, "one").size(), 1u);
  EXPECT_EQ(read_option_as_list(&o, "Nothing").size(), 0u);
  // An empty attribute object still gives the four-space indent, whereas false, as in the next
  // check, gives an empty string.
  EXPECT_EQ(format_dot_attribute_line(&o, "graph", "", ""), "    ");
  EXPECT_EQ(format_dot_attribute_line(&o, "node", "node [", "]"), "");
  JsonValue themed = json(R"({"node":{"shape":"box","width":2}})");
  EXPECT_EQ(format_dot_attribute_line(&themed, "node", "node [", "]"),
            "    node [shape=\"box\" width=\"2\"]");
}

}  // namespace
}  // namespace aw::report

namespace aw::report {
namespace {

// The whole string is compared, so adding, renaming or moving a printed field calls for a change
// here. Unset optionals print None, set ones Some(...), and plain strings stay quoted even when
// empty.
TEST(ReportOptionsText, NamesEveryFieldInOrder) {
  ReportOptions o;
  o.max_findings = 3;
  o.timestamp = "t";
  o.baseline.owner = "me";
  o.collapse_pattern = "^src";
  EXPECT_EQ(report_options_debug_text(o),
            "ReportOptions { color: false, strict_schema: false, max_findings: Some(3), "
            "timestamp: \"t\", path_prefix: \"\", baseline: Lifecycle { expires: None, owner: "
            "Some(\"me\"), reason: None }, collapse_pattern: Some(\"^src\"), plantuml_from: None, "
            "graphviz: None }");
}

}  // namespace
}  // namespace aw::report
