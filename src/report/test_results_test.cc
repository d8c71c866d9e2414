// The rule catalogue and the junit, trx and sarif outputs: goldens over small trees, and the
// catalogue's choices checked by name where a golden would hide them.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "model/json_reader.h"
#include "report/catalog.h"
#include "report/test_results.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

// Checks the rule catalogue and the three report formats built from a result tree. Whole outputs
// are compared with golden files; rules that are easy to miss there, such as which case owns a
// violation or how ids are numbered, are asserted one by one on the catalogue, and the JUnit text
// is also parsed back as XML. Trees come from shared fixtures or inline JSON, where a parse error
// records a failure and continues with a default value.
JsonValue parse(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// Matches on the id alone and returns the first hit, whatever its family. The pointer refers into
// the catalogue, which must stay alive. An unknown id gives nullptr, and the tests dereference the
// result directly, so a renamed case crashes the test instead of failing an expectation.
const CatalogCase* find_case(const RuleCatalog& catalog, std::string_view id) {
  for (const CatalogCase& c : catalog) {
    if (c.rule.id == id) {
      return &c;
    }
  }
  return nullptr;
}

TEST(TestResultsGolden, CatalogueAndSarifTrees) {
  for (std::string fixture : {"none", "violations", "hostile", "catalog", "sarif"}) {
    const JsonValue tree = testing::load_result(fixture);
    SCOPED_TRACE(fixture);
    testing::expect_golden("ci/" + fixture + ".junit.xml",
                           render_junit_report(tree, "2026-12-14T21:00:00.000"));
    // This timestamp ends in a bare ampersand, which XML cannot hold unescaped, so the TRX golden
    // also covers escaping of the timestamp.
    testing::expect_golden("ci/" + fixture + ".trx", render_trx_report(tree, "2026-12-14T21:00&"));
    testing::expect_golden("ci/" + fixture + ".sarif", render_sarif_report(tree, "web/"));
  }
  // No summary at all, and an empty timestamp.
  const JsonValue bare = parse("{}");
  testing::expect_golden("ci/bare.junit.xml", render_junit_report(bare, ""));
  testing::expect_golden("ci/bare.trx", render_trx_report(bare, ""));
  testing::expect_golden("ci/bare.sarif", render_sarif_report(bare, ""));
}

TEST(TestResults, TrxIsTheSameBytesOnEveryRun) {
  const JsonValue tree = testing::load_result("catalog");
  EXPECT_EQ(render_trx_report(tree, "t"), render_trx_report(tree, "t"));
  // A test id depends on family and id only, not on the timestamp.
  std::string a = render_trx_report(tree, "t1");
  // Two timestamps over one tree separate what depends on the time from what does not.
  std::string b = render_trx_report(tree, "t2");
  auto first_test_id = [](const std::string& s) {
    std::size_t at = s.find("testId=\"");
    // The prefix testId=" is 8 characters and the UUID 36, which makes 44. If the attribute were
    // missing, substr would throw for the npos position.
    return s.substr(at, 44);
  };
  EXPECT_EQ(first_test_id(a), first_test_id(b));
  // The outputs already differ within their first 120 bytes, which proves the timestamp was used
  // and the equal test ids are no accident.
  EXPECT_NE(a.substr(0, 120), b.substr(0, 120));
}

TEST(Catalog, IdsOwnershipAndCases) {
  const JsonValue tree = testing::load_result("catalog");
  const RuleCatalog catalog = build_rule_catalog(tree);
  std::vector<std::string> ids;
  for (const CatalogCase& c : catalog) {
    // The family is joined to the id so that one list checks order, grouping and numbering
    // together.
    ids.push_back(c.rule.family + ":" + c.rule.id);
  }
  // A repeated name gets #2, #3 in catalogue order, even across families: slices-free is a
  // forbidden rule first, so the slices one becomes slices-free#2. Entries without a name read
  // "undefined", and that id occurs under both ratchets and knownViolations without a number. An
  // empty rule name is kept as an empty id.
  const std::vector<std::string> want = {
      "forbidden:layers", "forbidden:dup", "forbidden:dup#2", "forbidden:forbidden-only",
      "forbidden:slices-free", "forbidden:layers#2", "forbidden:layers#3", "forbidden:no-lodash",
      "forbidden:", "forbidden:esc<&>\"'", "allowed:not-in-allowed", "required:must-use-log",
      "elements:api-rules", "slices:slices-free#2", "diagrams:diagram", "rules:adhoc",
      "rules:b-rule", "rules:forbidden-only#2", "ratchets:legacy-db", "ratchets:legacy-ui",
      "ratchets:legacy-net", "ratchets:legacy-db#2", "ratchets:undefined", "rules:ghost",
      "knownViolations:src/old.ts", "knownViolations:undefined"};
  EXPECT_EQ(ids, want);

  // The severity tie-break: the error goes to the second dup, warn and info to the first.
  EXPECT_EQ(find_case(catalog, "dup#2")->failure->text, "AW-d1 src/a.ts -> src/b.ts (line 7, column 2)");
  EXPECT_EQ(find_case(catalog, "dup")->output,
            (std::vector<std::string>{"warn: src/a.ts -> src/b.ts (line 7, column 2)",
                                      "info: src/a.ts -> src/c.ts"}));
  // Slices own a slice violation; a forbidden rule does not, so a "rules" rule is added.
  EXPECT_FALSE(find_case(catalog, "forbidden-only")->failure);
  // The added rule takes #2 because the forbidden rule of that name already holds the plain id.
  EXPECT_TRUE(find_case(catalog, "forbidden-only#2")->failure);
  EXPECT_TRUE(find_case(catalog, "slices-free#2")->failure);
  EXPECT_FALSE(find_case(catalog, "slices-free")->failure);
  // An element violation is located through its type, named by `to`.
  EXPECT_EQ(find_case(catalog, "api-rules")->failure->text,
            "src/Api/Orders.cs -> Shop.Api.Orders (line 12, column 1)");
  // Seven errors: five lines and "... and 2 more"; the text has all seven.
  const CaseFailure& f = *find_case(catalog, "layers")->failure;
  // The message opens with a line of guidance, and the violation lines follow it.
  EXPECT_EQ(f.message.substr(0, f.message.find('\n')), "go through src/api");
  EXPECT_TRUE(f.message.ends_with("\n... and 2 more"));
  // Seven lines need six line feeds, so the text has none at its end.
  EXPECT_EQ(std::count(f.text.begin(), f.text.end(), '\n'), 6);
  // Vacuous and expired go to the first rule of a name only.
  EXPECT_EQ(find_case(catalog, "layers")->errors.size(), 2U);
  EXPECT_TRUE(find_case(catalog, "layers#3")->errors.empty());
}

TEST(Catalog, LocationsAndProperties) {
  struct Case {
    std::string_view violation;
    std::string_view want;
  };
  // Source "a" appears twice to show which module wins, and the types carry a missing column, a
  // negative line and a fractional column.
  const JsonValue tree = parse(R"({"modules":[
      {"source":"a","dependencies":[{"resolved":"b","line":3,"column":4},{"resolved":"c","line":3}]},
      {"source":"a","dependencies":[{"resolved":"d","line":1,"column":1}]}],
    "code":{"types":[{"fullName":"T","line":12},{"fullName":"U","line":-1},
                     {"fullName":"V","line":2,"column":1.5}]}})");
  // A dependency is located only when it has both line and column. An element falls back to column
  // 1 when its column is missing or fractional, but a negative line removes the location
  // altogether. Only `to` is looked up among the types, so T as `from` finds nothing. A violation
  // that is not an object prints both ends as "undefined".
  const Case cases[] = {
      {R"({"from":"a","to":"b"})", "a -> b (line 3, column 4)"},
      {R"({"from":"a","to":"c"})", "a -> c"},  // a line without a column
      {R"({"from":"a","to":"d"})", "a -> d"},  // only the first module of a source
      {R"({"from":"f.cs","to":"T","type":"element"})", "f.cs -> T (line 12, column 1)"},
      {R"({"from":"T","to":"x","type":"element"})", "T -> x"},
      {R"({"from":"f","to":"U","type":"element"})", "f -> U"},
      {R"({"from":"f","to":"V","type":"element"})", "f -> V (line 2, column 1)"},
      {R"({"id":"AW-1","from":"a","to":"b","rule":{"severity":"ignore"}})",
       "AW-1 a -> b (line 3, column 4) [known]"},
      {R"("x")", "undefined -> undefined"},
  };
  // One locator built from the tree serves all rows, so the lookups must not depend on the order
  // of the calls.
  const ViolationLocator locator(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.violation);
    JsonValue v = parse(c.violation);
    EXPECT_EQ(format_violation_line(locator, &v), c.want);
  }
  // The tree has modules and types but no summary, so neither properties nor catalogue cases come
  // out: modules alone create no rule.
  EXPECT_TRUE(summary_properties(tree).empty());
  EXPECT_TRUE(build_rule_catalog(tree).empty());
}

TEST(Catalog, XmlEscape) {
  struct Case {
    std::string_view in, attribute, text;
  };
  // Attributes need tab, line feed and carriage return as character references, because an XML
  // parser turns the raw ones into spaces. Characters that XML 1.0 forbids, U+FFFE, U+FFFF and
  // invalid bytes each become U+FFFD. The row with a NUL gives its length explicitly, since a
  // plain literal would end there.
  const Case cases[] = {
      {"a&b<c>\"'", "a&amp;b&lt;c&gt;&quot;&apos;", "a&amp;b&lt;c&gt;&quot;&apos;"},
      {"\t\n\r", "&#9;&#10;&#13;", "\t\n\r"},
      {std::string_view("\0\x01\x1f", 3), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xC3\xA9", "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml_escape(c.in, XmlWhitespace::kEscape), c.attribute);
    // Keeping white space affects only those three characters; both quote marks are escaped in
    // text as well.
    EXPECT_EQ(xml_escape(c.in, XmlWhitespace::kKeep), c.text);
  }
}

TEST(TestResults, TrxIdsAndSarifTexts) {
  const std::string id = trx_id_from_text("archwarden/trx/run/1970-01-01T00:00:00.000");
  // A fatal check, since the next lines index into the string.
  ASSERT_EQ(id.size(), 36U);
  // Position 14 follows two groups of 8 and 4 with their dashes and holds the version digit.
  // Position 19 opens the fourth group, where the variant bits 10 allow only 8, 9, a or b.
  EXPECT_EQ(id[14], '5');
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);
  // SHA-256("") begins e3b0c442 98fc1c14 9afbf4c8 996fb924.
  EXPECT_EQ(trx_id_from_text(""), "e3b0c442-98fc-5c14-9afb-f4c8996fb924");

  struct Case {
    std::string_view in, want;
  };
  // Backslashes are converted before escaping, or they would come out as %5C. The colon is escaped
  // too, so a drive letter cannot be read as a URI scheme. A percent sign is itself escaped, so a
  // path that is already encoded would be encoded twice.
  const Case uris[] = {{"pkg/src\\a b.ts", "pkg/src/a%20b.ts"},
                       {"C:/x.ts", "C%3A/x.ts"},
                       {"#?%", "%23%3F%25"},
                       {"\xC3\xA9", "%C3%A9"},
                       {"-._~!$&'()*+,;=@/Az09", "-._~!$&'()*+,;=@/Az09"}};
  for (const Case& c : uris) {
    EXPECT_EQ(escape_sarif_uri(c.in), c.want);
  }
  // The match is exact and case-sensitive: "Error" falls through to none.
  const Case levels[] = {{"error", "error"}, {"warn", "warning"}, {"info", "note"},
                         {"ignore", "none"}, {"", "none"},         {"Error", "none"}};
  for (const Case& c : levels) {
    EXPECT_EQ(sarif_level(c.in), c.want);
  }
}

TEST(TestResults, JunitReadsBackWithItsCounts) {
  const JsonValue tree = testing::load_result("catalog");
  const std::string xml = render_junit_report(tree, "");
  pugi::xml_document doc;
  // Parsing must succeed before the tree is walked, so this check is fatal.
  ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
  pugi::xml_node suite = doc.child("testsuites").child("testsuite");
  // An empty timestamp leaves the attribute out instead of writing it empty; pugixml's null
  // attribute converts to false.
  EXPECT_FALSE(suite.attribute("timestamp"));
  std::size_t cases = 0;
  for (pugi::xml_node c : suite.children("testcase")) {
    ++cases;
    // An error always stands before a failure.
    pugi::xml_node first = c.first_child();
    // The order matters only when a case has both children; a case with one of them, or neither,
    // passes unchecked.
    if (c.child("error") && c.child("failure")) {
      EXPECT_STREQ(first.name(), "error");
    }
  }
  // The declared count is compared as text with the number of testcase elements found, so a case
  // that is counted but not written would show up here.
  EXPECT_EQ(std::to_string(cases), suite.attribute("tests").value());
  // pugixml returns null handles for missing nodes, so a broken chain ends in an empty string and
  // fails the comparison below rather than crashing.
  const std::string message =
      suite.find_child_by_attribute("testcase", "name", "layers").child("failure").attribute("message").value();
  // 18 characters of guidance plus the line feed. The line feed survives reading only because it
  // was written as a character reference; a raw one would come back as a space.
  EXPECT_EQ(message.substr(0, 19), "go through src/api\n");
}

}  // namespace
}  // namespace aw::report
