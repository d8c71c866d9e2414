// The plantuml reporter: options, the views, the diagram writer and its stereotype patterns.
#include "report/plantuml.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "report/diagram_ops.h"
#include "report/dispatch.h"
#include "report/read/tree_readers.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

// Text that does not parse is recorded as a non-fatal failure and gives back an empty JsonValue,
// so the calling test still runs its remaining checks.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// A null pointer stands for options that are absent, while the text "null" is parsed and handed
// over as a present JSON null. Success is folded into the word "ok", so that accepted and refused
// inputs can share one table.
std::string read_error(const char* options, std::optional<std::string> from = std::nullopt) {
  std::optional<JsonValue> o;
  if (options != nullptr) {
    o = json(options);
  }
  auto r = read_plantuml_options(o, from);
  if (auto* e = std::get_if<PlantUmlReportError>(&r)) {
    return e->text;
  }
  return "ok";
}

TEST(PlantumlOptions, Errors) {
  struct Case {
    const char* options;
    std::optional<std::string> from;
    std::string_view want;
  };
  // Several rows hold two mistakes at once and so pin the order of the checks: the unknown key
  // `Focus` is reported ahead of the number in `from`, and the wrong type of `C4Style` ahead of
  // the broken `FocusOn` expression. The rows that pass "types" separately show that this argument
  // overrides a bad `from` word in the options, yet a `from` that is not a string is still an
  // error.
  const Case cases[] = {
      {nullptr, std::nullopt, "ok"},
      {"null", std::nullopt, "ok"},
      {R"("x")", std::nullopt, "must be an object"},
      {R"({"from": 1, "Focus": 2})", std::nullopt,
       "unknown key `Focus`; the keys are from, Matching, MatchingWithPackages, "
       "LimitDependencies, C4Style, FocusOn, IncludeDependenciesToOther, DependencyFilters"},
      {R"({"from": 1})", "types", "from must be a string"},
      {R"({"from": "bogus"})", "types", "ok"},
      {R"({"from": "Types"})", std::nullopt,
       "from `Types`: use slices, types, namespaces or folders"},
      {R"({"from": ""})", std::nullopt, "from ``: use slices, types, namespaces or folders"},
      {R"({"DependencyFilters": "x"})", std::nullopt,
       "DependencyFilters must be a list of strings"},
      {R"({"DependencyFilters": ["("]})", std::nullopt,
       "DependencyFilters `(` is not a regular expression"},
      {R"({"FocusOn": "(", "C4Style": 1})", std::nullopt, "C4Style must be true or false"},
      {R"({"FocusOn": "("})", std::nullopt, "FocusOn `(` is not a regular expression"},
      {R"({"Matching": "a", "MatchingWithPackages": "b"})", std::nullopt,
       "give Matching or MatchingWithPackages, not both"},
      {R"({"Matching": ""})", std::nullopt, "ok"},
      {R"({"collapsePattern": "x"})", std::nullopt,
       "unknown key `collapsePattern`; the keys are from, Matching, MatchingWithPackages, "
       "LimitDependencies, C4Style, FocusOn, IncludeDependenciesToOther, DependencyFilters"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its options text, with "none" for the row that has no text to
    // print.
    SCOPED_TRACE(c.options != nullptr ? c.options : "none");
    EXPECT_EQ(read_error(c.options, c.from), c.want);
  }
}

TEST(PlantumlOptions, EdgeFilters) {
  // std::get throws when the reader answered with an error, so the texts given to this helper must
  // be valid options.
  auto options = [](const char* text) {
    return std::get<PlantumlOptions>(read_plantuml_options(json(text), std::nullopt));
  };
  // An arrow passes the focus when exactly one of its ends matches. Shop.Api to Billing.Core has
  // one match and stays; Shop.Api to Shop.Data has two and Billing.Core to Billing.Data has none,
  // so both are dropped.
  PlantumlOptions focus = options(R"({"FocusOn": "^Shop\\."})");
  EXPECT_TRUE(passes_dependency_filters(focus, "Shop.Api", "Billing.Core"));
  EXPECT_FALSE(passes_dependency_filters(focus, "Shop.Api", "Shop.Data"));
  EXPECT_FALSE(passes_dependency_filters(focus, "Billing.Core", "Billing.Data"));
  // This word works as a named rule and not as an expression to search for. From Shop, the arrow
  // to Shopping stays, while those to Shop.Api and Shopping.Api go: a shared prefix alone does not
  // drop an arrow, and the rest of the target need not begin with a dot.
  PlantumlOptions children = options(R"({"DependencyFilters": ["IgnoreDependenciesToChildren"]})");
  EXPECT_FALSE(passes_dependency_filters(children, "Shop", "Shop.Api"));
  EXPECT_TRUE(passes_dependency_filters(children, "Shop", "Shopping"));
  EXPECT_FALSE(passes_dependency_filters(children, "Shop", "Shopping.Api"));
  // An ordinary filter is tried on the target of the arrow alone, so the same two names give
  // opposite answers when they change places.
  PlantumlOptions tests = options(R"({"DependencyFilters": ["Tests$"]})");
  EXPECT_FALSE(passes_dependency_filters(tests, "Shop", "Shop.Tests"));
  EXPECT_TRUE(passes_dependency_filters(tests, "Shop.Tests", "Shop"));
}

TEST(PlantumlWriter, EscapesAndStereotypes) {
  struct Case {
    char32_t c;
    bool strict;
    std::string_view want;
  };
  // The flag picks between two spellings: a dot is \x2E when strict and \. otherwise, and a hyphen
  // is escaped just when strict. Angle brackets come out in hexadecimal even when not strict; the
  // finished pattern stands between << and >> in the diagram. Letters pass through, with é written
  // as its two UTF-8 bytes.
  const Case cases[] = {{'<', false, "\\x3C"}, {'>', true, "\\x3E"}, {'.', true, "\\x2E"},
                        {'-', true, "\\x2D"},  {'.', false, "\\."},  {'-', false, "-"},
                        {'/', false, "/"},     {'a', true, "a"},     {U'\u00E9', true, "\xC3\xA9"}};
  for (const Case& c : cases) {
    std::string out;
    escape_regex_char(out, c.c, c.strict);
    EXPECT_EQ(out, c.want);
  }
  // The pattern accepts a non-empty segment other than X by splitting on the first character: "Y"
  // takes the first branch, "XY" the second, and "X" alone fits neither because its branch demands
  // one more character.
  EXPECT_EQ(segment_exclusion_pattern({"X"}, true, '.'),
            "(?:[^\\x2EX][^\\x2E]*|X(?:[^\\x2E][^\\x2E]*))");
  EXPECT_EQ(segment_exclusion_pattern({}, true, '.'), "(?:[^\\x2E][^\\x2E]*)");
  // With the flag false an empty alternative is added in front, so the empty segment matches too
  // while "b" is still refused.
  EXPECT_EQ(segment_exclusion_pattern({"b"}, false, '.'),
            "(?:|[^\\x2Eb][^\\x2E]*|b(?:[^\\x2E][^\\x2E]*))");
  // A.B.X is a component of its own, so A.B must leave it out. The result matches A.B, A.B.Y and
  // A.B+N but not A.B.X.
  EXPECT_EQ(build_stereotype_pattern({"A.B"}, {"A", "A.B", "A.B.X"}, '.', {'.', '+'}),
            "^A\\.B(?:\\.(?:[^\\x2EX][^\\x2E]*|X(?:[^\\x2E][^\\x2E]*))|\\+[^\\x2E]*)?$");
  // An empty prefix takes the names that no other component claims. "Lib" is excluded letter by
  // letter, so "L", "Li" and "Libs" still match while "Lib" does not; the closing question mark
  // lets the empty name through.
  EXPECT_EQ(build_stereotype_pattern({""}, {"A", "Lib"}, '.', {}),
            "^(?:[^\\x2EAL][^\\x2E]*|A(?:[^\\x2E][^\\x2E]*)|L(?:|[^\\x2Ei][^\\x2E]*|i(?:|[^"
            "\\x2Eb][^\\x2E]*|b(?:[^\\x2E][^\\x2E]*))))?$");
  // Without any prefix the pattern matches nothing but the empty text.
  EXPECT_EQ(build_stereotype_pattern({}, {}, '.', {}), "^(?:)$");
  // A one-megabyte name is walked without recursion.
  std::string big(1 << 20, 'a');
  EXPECT_GT(segment_exclusion_pattern({big}, true, '/').size(), big.size());
}

TEST(PlantumlWriter, HeadersNamesAndRelations) {
  const rules::CodeLayerIndex index;
  PlantumlOptions none;
  rules::ExportSettings settings;
  // Folds the diagram or the error into one string to compare. The components are taken by value
  // because the writer consumes them.
  auto text = [&](std::vector<PlantumlComponent> c, const PlantumlOptions& o,
                  std::uint8_t mode = 1) {
    auto r = write_plantuml_diagram(index, std::move(c), settings, mode, o);
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r)
                                                  : std::get<rules::ExportError>(r).text();
  };
  EXPECT_EQ(text({}, none), "@startuml\n\nhide stereotype\n\n@enduml\n");
  // Options that leave arrows out replace the `hide stereotype` line with a note, which names each
  // such option in use.
  PlantumlOptions partial;
  partial.limit_dependencies = true;
  partial.dependency_filters = {"x"};
  EXPECT_EQ(text({}, partial),
            "@startuml\n\n' A partial picture, not a diagram for adhereTo: LimitDependencies, "
            "DependencyFilters leave(s) arrows out.\n\n@enduml\n");

  // Square brackets would end a component's label in PlantUML, so the label for "a[1]" is expected
  // with round ones. That makes it equal to the folder a(1) of the second dependency, which
  // belongs to neither component.
  PlantumlComponent a = new_plantuml_component("a[1]", "a");
  a.members = {"a/x"};
  a.dependencies = {{"a/x", "b/y"}, {"a/x", "a(1)/z"}};
  PlantumlComponent b = new_plantuml_component("b", "b");
  b.members = {"b/y"};
  b.dependencies = {{"b/y", "a/x"}};
  PlantumlOptions other;
  // Targets outside the given components now get a component of their own. Its label would repeat
  // a(1), so it carries the suffix "(other)", and the aliases C1 to C3 follow the printed order.
  other.include_dependencies_to_other = true;
  EXPECT_EQ(text({a, b}, other, 1),
            "@startuml\n\nhide stereotype\n\n"
            "[a(1) (other)] <<^a\\(1\\)(?:/(?:[^\\x2F][^\\x2F]*))?$>> as C1\n"
            "[a(1)] <<^a(?:/(?:[^\\x2F][^\\x2F]*))?$>> as C2\n"
            "[b] <<^b(?:/(?:[^\\x2F][^\\x2F]*))?$>> as C3\n"
            "C2 --> C1\nC2 --> C3\nC3 --> C2\n@enduml\n");
  // A control character in a folder's name is shown escaped, in the name and in the pattern,
  // rather than ending the component's line.
  PlantumlComponent hostile = new_plantuml_component("x\ny\x1b", "x\ny\x1b");
  EXPECT_EQ(text({hostile}, none),
            "@startuml\n\nhide stereotype\n\n"
            "[x\\x0ay\\x1b] <<^x\\x0Ay\\x1B(?:/(?:[^\\x2F][^\\x2F]*))?$>> as C1\n@enduml\n");
}

TEST(PlantumlReport, ViewsOverTheFixture) {
  const JsonValue tree = testing::load_result("diagram");
  struct Case {
    const char* name;
    const char* options;
    std::optional<std::string> from;
  };
  const Case cases[] = {
      {"default", "{}", std::nullopt},
      {"folders", "{}", "folders"},
      {"folders-other", R"({"IncludeDependenciesToOther": true})", "folders"},
      {"folders-limited", R"({"LimitDependencies": true})", "folders"},
      {"types", R"({"IncludeDependenciesToOther": true})", "types"},
      {"slices", R"j({"Matching": "(*).(*)"})j", std::nullopt},
      {"slices-one", R"j({"Matching": "Shop.(*)"})j", std::nullopt},
      {"slices-paths", R"j({"Matching": "src/(*)/"})j", std::nullopt},
      {"packages", R"j({"MatchingWithPackages": "(*).(*)"})j", std::nullopt},
      {"c4", R"j({"MatchingWithPackages": "Shop.(*)", "C4Style": true})j", std::nullopt},
      {"focus", R"j({"FocusOn": "^Shop"})j", "namespaces"},
      {"errors-slices", R"j({"Matching": "x"})j", "namespaces"},
      {"errors-c4", R"j({"C4Style": true, "Matching": "(*)"})j", std::nullopt},
      {"errors-pattern", R"j({"Matching": ""})j", std::nullopt},
      {"errors-missing", "{}", "slices"},
      {"errors-limit", R"j({"LimitDependencies": true})j", "types"},
      {"errors-other", R"j({"IncludeDependenciesToOther": true, "MatchingWithPackages": "(*)"})j",
       std::nullopt},
  };
  std::string all;
  for (const Case& c : cases) {
    ReportOptions o;
    o.plantuml_from = c.from;
    JsonValue options = json(c.options);
    RenderResult r = render_report("plantuml", tree, o, &options);
    // Failures are written into the golden text like diagrams, under the name of their case, so
    // the wording of the errors is pinned together with the views.
    all += std::string("== ") + c.name + "\n" +
           (r.has_value() ? r.value().text : format_render_error(r.error()) + "\n");
  }
  testing::expect_golden("diagram/plantuml-views.txt", all);

  // The same reports made from the typed document, the options read from the result's summary.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so the options inserted for one case cannot leak into
    // the next.
    JsonValue with_options = tree;
    JsonObject plantuml;
    plantuml.insert("plantuml", json(c.options));
    // The results of both find calls are used unchecked, so the fixture must hold
    // summary.optionsUsed.
    with_options.as_object()
        .find("summary")
        ->as_object()
        .find("optionsUsed")
        ->as_object()
        .insert("reporterOptions", JsonValue(std::move(plantuml)));
    Result<model::GraphDocument> document = report_graph_document_from_value(with_options);
    ASSERT_TRUE(document.has_value());
    // Both routes must also agree when a collapse pattern is given, for the cases that fail as
    // well as for those that render.
    for (bool collapse : {false, true}) {
      ReportOptions o;
      o.plantuml_from = c.from;
      if (collapse) {
        o.collapse_pattern = "^src";
      }
      RenderResult want = render_report("plantuml", with_options, o);
      RenderResult got =
          render_report_of_document("plantuml", *document,
                                    model::graph_document_parts_to_value_parallel(
                                        *document, document_parts_beside_typed("plantuml")),
                                    o);
      // Stops the test on a mismatch, since the lines below read the value or the error of both
      // results according to `want` alone.
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want.has_value()) {
        EXPECT_EQ(got.value().text, want.value().text);
      } else {
        EXPECT_EQ(format_render_error(got.error()), format_render_error(want.error()));
      }
    }
  }

  // The strict reader refuses an unknown top-level field rather than ignoring it, and its message
  // lists the fields it knows.
  JsonValue extra = tree;
  extra.as_object().insert("extra", JsonValue(1));
  ReportOptions o;
  RenderResult r = render_report("plantuml", extra, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(format_render_error(r.error()),
            "plantuml: the result is not a graph document: unknown field `extra`, expected one of "
            "`modules`, `folders`, `projects`, `summary`, `revisionData`, `code`");
  JsonValue no_summary = json(R"({"modules": []})");
  EXPECT_EQ(format_render_error(render_report("plantuml", no_summary, o).error()),
            "plantuml: the result is not a graph document: missing field `summary`");
  // A command-line collapse pattern never reaches the strict reader.
  o.collapse_pattern = "^src";
  EXPECT_TRUE(render_report("plantuml", tree, o).has_value());
}

}  // namespace
}  // namespace aw::report
