/*
 * Runs the rule families on the shop document and compares violations and vacuous rules with a
 * golden file, then checks the record of the rules and the list of diagram files from the same
 * configuration. The other tests cover a rule error that ends the pass, a configuration without
 * families, and the texts that go into a violation.
 */
#include "rules/families.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/file_io.h"
#include "rules/testing/architecture.h"

namespace aw::rules {
namespace {

using testing::family_configuration;
using testing::testdata;

// The first comment holds two "adr:" markers, of which only the first may become the decision. The
// ignored rule names a diagram of its own: it must not be evaluated, yet its file must still be
// listed.
constexpr std::string_view kElements = R"j([
  {"name":"immutable-classes","select":{"kind":"class"},"should":{"beImmutable":true},
   "comment":"values stay put, see adr:0042, later adr:7","because":"shared across threads",
   "fix":"make the fields readonly"},
  {"name":"nothing-here","select":{"kind":"class","where":{"haveName":"Nope"}},
   "should":{"beAbstract":true}},
  {"name":"views-exist","select":{"kind":"module","where":{"resideInNamespaceMatching":"^src/views/"}},
   "should":{"exist":true},"comment":"plan:views"},
  {"name":"ignored","severity":"ignore","select":{"kind":"class"},
   "should":{"adhereToPlantUmlDiagram":"missing.puml"}}
])j";
constexpr std::string_view kSlices = R"j([
  {"name":"features","matching":"src/(*)","segments":1,"severity":"warn",
   "should":["notDependOnEachOther","beFreeOfCycles"],"comment":"features stand alone",
   "graph":{"ignore":[{"from":"src/ui/","to":"nowhere"}]}}
])j";
constexpr std::string_view kDiagrams = R"j([
  {"name":"layers","select":{"kind":"type"},"adhereTo":"broken.puml","fix":"follow the diagram"}
])j";

TEST(RuleFamilies, ShopViolationsAndVacuousRules) {
  model::GraphDocument doc = testing::shop_document();
  config::Configuration c = family_configuration(kElements, kSlices, kDiagrams);
  // Only the folder of this path matters to the pass: it makes `architecture/shop` the base for
  // diagram files, while the repository root passed below is one level higher.
  c.sources.push_back(testdata("architecture/shop/archwarden.yaml"));
  ASSERT_TRUE(has_rule_families(c));
  auto out = evaluate_rule_families(doc, c, testdata("architecture"));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  std::string got;
  for (const JsonValue& v : out->violations) {
    got += testing::text(v) + "\n";
  }
  for (const model::VacuousRule& v : out->vacuous) {
    got += "vacuous " + v.name + " " + v.side + "\n";
  }
  const std::string golden = testdata("architecture/shop/families.golden");
  // Setting the variable, even to an empty value, rewrites the golden file before it is read back,
  // so the comparison then holds for whatever the pass produced. The new file has to be checked by
  // eye.
  if (std::getenv("AW_UPDATE_GOLDENS") != nullptr) {
    ASSERT_TRUE(base::write_file_atomic(golden, got).has_value());
  }
  auto want = base::read_file(golden);
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(got, *want);

  auto value = rule_families_to_value(c);
  ASSERT_TRUE(value.has_value());
  // `rfind` with position 0 can only match at the start, so this tests a prefix. The tail is
  // tested below, and the rules in between are not compared here.
  EXPECT_EQ(
      testing::text(*value).rfind(
          R"j({"elements":[{"name":"immutable-classes","severity":"error","comment":"values stay )j"
          R"j(put, see adr:0042, later adr:7 (because shared across threads)","fix":"make the fields)j",
          0),
      0U);
  const std::string tail =
      R"j("slices":[{"name":"features","severity":"warn","comment":"features stand alone"}],)j"
      R"j("diagrams":[{"name":"layers","severity":"error","fix":"follow the diagram"}]})j";
  const std::string all = testing::text(*value);
  // The `min` keeps the subtraction from wrapping when the text is shorter than the tail; the
  // comparison then fails instead of `substr` throwing.
  EXPECT_EQ(all.substr(all.size() - std::min(all.size(), tail.size())), tail);
  auto files = list_diagram_files(c);
  ASSERT_TRUE(files.has_value());
  // `missing.puml` comes from the ignored rule and `broken.puml` from the diagram rule; the sort
  // puts the latter first.
  EXPECT_EQ(*files, (std::vector<std::string>{"broken.puml", "missing.puml"}));
}

TEST(RuleFamilies, FirstRuleErrorEndsThePass) {
  model::GraphDocument doc = testing::shop_document();
  // From `architecture/shop`, two steps up lead above `architecture`, the repository root given to
  // the pass.
  config::Configuration c = family_configuration(
      R"j([{"name":"a","select":{"kind":"class"},"should":{"adhereToPlantUmlDiagram":"../../x.puml"}}])j",
      "[]", "[]");
  c.sources.push_back(testdata("architecture/shop/archwarden.yaml"));
  auto out = evaluate_rule_families(doc, c, testdata("architecture"));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(
      out.error().message,
      "rule `a`: the diagram `../../x.puml` lies outside the repository; name a file inside it");
  config::Configuration none = family_configuration("[]", "[]", "[]");
  EXPECT_FALSE(has_rule_families(none));
  // Families without rules leave their keys out, so the record is an empty object and not one with
  // three empty lists.
  EXPECT_EQ(testing::text(*rule_families_to_value(none)), "{}");
}

TEST(RuleFamilies, CommentsConditionsAndDecisions) {
  auto rules = testing::element_rules(R"j([
    {"name":"a","select":{"kind":"class"},"should":{"not":{"all":[{"beSealed":true},{"beStatic":true}]}},
     "because":"b"},
    {"name":"c","select":{"kind":"class"},"should":{"any":[{"haveName":"X"}]},"comment":"adr:"}])j");
  ASSERT_EQ(rules.size(), 2U);
  EXPECT_EQ(element_rule_comment(rules[0]), std::optional<std::string>("because b"));
  // The negation is kept, but only the first item of the list gives its key; `beStatic` does not
  // show.
  EXPECT_EQ(should_text(rules[0].should), "not beSealed");
  EXPECT_EQ(should_text(rules[1].should), "haveName");
  JsonValue v = make_family_violation("c", model::Severity::kWarn, rules[1].metadata.comment,
                                      std::nullopt, "element", "f", "t", "haveName");
  // The comment is just "adr:", with nothing after the marker, so the key must be absent rather
  // than empty.
  EXPECT_EQ(v.find("decision"), nullptr);
  JsonValue d = make_family_violation("c", model::Severity::kWarn, std::string("see adr:12,adr:13"),
                                      std::nullopt, "element", "f", "t", "x");
  // The comma ends the first marker's word, and the second marker is not looked at.
  EXPECT_EQ(d.find("decision")->as_string(), "adr:12");
}

}  // namespace
}  // namespace aw::rules
