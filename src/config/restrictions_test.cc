// Reading the rule sides: own keys, the cross-language group, via forms and their messages.
#include "config/restrictions.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

// Feeds JSON texts to the readers of the `to` and `from` sides and compares either the resulting
// message or the fields read. The message tests run tables of input and expected text, where `ok`
// stands for a successful read. The other tests look at what a successful read keeps, such as list
// order, repeated words and absent flags, and at how a side is written back as JSON.
struct Case {
  std::string_view in, want;
};

TEST(ToRestrictionTest, Messages) {
  // Unknown keys pass whatever their value, and key names are case-sensitive: `Path` with 3 is
  // accepted where `path` with 3 is not. The two five-entry `viaOnly` lists differ because strings
  // form a pattern list of any length, while a list of nulls can only be read by position, and
  // ViaObject has just four fields.
  const Case cases[] = {
      {R"({})", "ok"},
      {R"({"orphan": true, "Path": 3})", "ok"},
      {R"({"path": null})", "ok"},
      {R"({"path": []})", "ok"},
      {R"({"path": ["src", 3]})", "data did not match any variant of untagged enum Patterns"},
      {R"({"path": 3})", "data did not match any variant of untagged enum Patterns"},
      {R"({"circular": "true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"couldNotResolve": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"dependencyTypes": "npm"})", R"(invalid type: string "npm", expected a sequence)"},
      {R"({"dependencyTypes": []})", "ok"},
      {R"({"dependencyTypes": ["npm", "NPM"]})", "`NPM` is not a valid dependency type"},
      {R"({"dependencyTypes": [3]})", "invalid type: integer `3`, expected a string"},
      {R"({"dependencyKind": []})",
       "an empty list matches nothing (or, negated, everything); name at least one value or "
       "leave the key out"},
      {R"({"dependencyKind": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"dependencyKindNot": ["inherit"]})", "`inherit` is not a valid dependency kind"},
      {R"({"viaNot": {"path": "x"}})", "data did not match any variant of untagged enum Patterns"},
      {R"({"via": true})", "data did not match any variant of untagged enum ViaForm"},
      {R"({"via": 5})", "data did not match any variant of untagged enum ViaForm"},
      {R"({"via": {"path": "src", "dependencyTypes": ["npmm"]}})",
       "data did not match any variant of untagged enum ViaForm"},
      {R"({"viaOnly": ["a", "b", "c", "d", "e"]})", "ok"},
      {R"({"viaOnly": [null, null, null, null, null]})",
       "data did not match any variant of untagged enum ViaForm"},
      {R"({"language": []})",
       "an empty list matches nothing (or, negated, everything); name at least one value or "
       "leave the key out"},
      {R"({"language": ["typescript", "perl"]})", "`perl` is not a valid language"},
      {R"({"namespace": 1})", "data did not match any variant of untagged enum Patterns"},
      // The group is read after every own key, whatever the order.
      {R"({"language": [], "circular": "x"})", R"(invalid type: string "x", expected a boolean)"},
      // A misspelt key of a via object is refused, not read as "no via constraint".
      {R"({"via": {"pathnot": "x"}})",
       "`via.pathnot` is not a key voduvovuru-zarevad or Archwarden defines; the keys here are "
       "path, pathNot, dependencyTypes, dependencyTypesNot"},
      {R"({"viaOnly": {"path": "a", "dependencyKinds": ["x"]}})",
       "`viaOnly.dependencyKinds` is not a key voduvovuru-zarevad or Archwarden defines; the "
       "keys here are path, pathNot, dependencyTypes, dependencyTypesNot"},
      {R"({"via": {}})", "ok"},
      {R"([])", "invalid type: sequence, expected struct ToRestriction"},
      {R"(null)", "invalid type: null, expected struct ToRestriction"},
  };
  for (const Case& c : cases) {
    // All rows share one expectation, so the trace is what names the failing input.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(to_restriction_from_value(json(c.in))), c.want);
  }
}

TEST(ToRestrictionTest, ReadsFormsAndKeepsOrder) {
  // The null value of `other` does not excuse it: the stray key search looks at names only.
  Result<ToRestriction> r = to_restriction_from_value(json(R"({
    "dependencyKind": "import", "dependencyKindNot": ["inherits", "implements"],
    "dependencyTypes": ["npm", "npm"], "language": "typescript", "via": "src/shared",
    "viaOnly": {"path": "src", "dependencyTypes": ["npm"], "other": null},
    "viaSomeNot": ["a"], "reachable": false, "project": ["P"]})"));
  // "other" is a stray via key: refused. Drop it and read again.
  EXPECT_FALSE(r.has_value());
  r = to_restriction_from_value(json(R"({
    "dependencyKind": "import", "dependencyKindNot": ["inherits", "implements"],
    "dependencyTypes": ["npm", "npm"], "language": "typescript", "via": "src/shared",
    "viaOnly": {"path": "src", "dependencyTypes": ["npm"]},
    "viaSomeNot": ["a"], "reachable": false, "project": ["P"]})"));
  // Stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // A word given alone and a list of words end in the same form, here a list of one.
  EXPECT_EQ(r->dependency_kind->words, std::vector<DependencyKind>{DependencyKind::kImport});
  EXPECT_EQ(r->dependency_kind_not->words,
            (std::vector<DependencyKind>{DependencyKind::kInherits, DependencyKind::kImplements}));
  // Repeated words are kept as written, not merged.
  EXPECT_EQ(r->dependency_types,
            (std::vector<DependencyType>{DependencyType::kNpm, DependencyType::kNpm}));
  EXPECT_EQ(r->language_scope.language->words, std::vector<Language>{Language::kTypeScript});
  EXPECT_EQ(r->via, (ViaForm{Patterns{std::string("src/shared")}}));
  // stray_key stays unset in the expected object, so the comparison also shows that no stray key
  // was recorded for the accepted form.
  ViaObject via_only;
  via_only.path = Patterns{std::string("src")};
  via_only.dependency_types = std::vector<DependencyType>{DependencyType::kNpm};
  EXPECT_EQ(r->via_only, (ViaForm{via_only}));
  // A flag written as false is set and holds false, whereas `circular`, which the input leaves
  // out, holds no value at all.
  EXPECT_EQ(r->reachable, false);
  EXPECT_FALSE(r->circular.has_value());
  EXPECT_EQ(r->language_scope.project, (Patterns{std::vector<std::string>{"P"}}));
  // The order is fixed by the code, not by the input: `dependencyKind` is written first in the
  // object, yet the language scope keys come before it here.
  EXPECT_EQ(r->set_edge_scope_keys(),
            (std::vector<std::string_view>{"language", "project", "dependencyKind",
                                           "dependencyKindNot"}));
  // A via list that is not all strings is read by position.
  Result<ToRestriction> p = to_restriction_from_value(json(R"({"via": ["src", null]})"));
  ASSERT_TRUE(p.has_value());
  // The first entry fills path; the null in second place leaves pathNot absent, and so do the
  // missing third and fourth entries for their fields.
  ViaObject positional;
  positional.path = Patterns{std::string("src")};
  EXPECT_EQ(p->via, (ViaForm{positional}));
}

TEST(FromRestrictionTest, Messages) {
  // With both `language` and `path` at fault, the message is about `path`, because the scope group
  // is read after the side's own keys. `dependencyKind` and `circular` belong to the `to` side
  // only, so here even values of the wrong type are passed over.
  const Case cases[] = {
      {R"({"orphan": true, "namespace": "MyApp"})", "ok"},
      {R"({"language": [], "path": 5})",
       "data did not match any variant of untagged enum Patterns"},
      {R"({"language": []})",
       "an empty list matches nothing (or, negated, everything); name at least one value or "
       "leave the key out"},
      {R"({"language": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"dependencyKind": 5, "circular": "x"})", "ok"},
      {R"({"orphan": null})", "ok"},
      {R"({"orphan": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"([])", "invalid type: sequence, expected struct FromRestriction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(from_restriction_from_value(json(c.in))), c.want);
  }
  // The repeated `dotnet` checks that a word list on this side keeps duplicates too.
  Result<FromRestriction> r =
      from_restriction_from_value(json(R"({"namespace": "MyApp", "language": ["dotnet",
      "dotnet"], "orphan": true})"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->orphan, true);
  EXPECT_EQ(r->language_scope.namespace_, (Patterns{std::string("MyApp")}));
  EXPECT_EQ(r->language_scope.language->words,
            (std::vector<Language>{Language::kDotnet, Language::kDotnet}));
}

TEST(RestrictionWritingTest, ScopeKeysStandInlineAndOneWordIsAString) {
  Result<ToRestriction> r = to_restriction_from_value(
      json(R"({"assembly": ["A"], "language": ["typescript", "python"], "dependencyKind":
      ["call"], "path": "x"})"));
  ASSERT_TRUE(r.has_value());
  // Keys come out in the order of describe, with the scope group last, although the input starts
  // with `assembly` and ends with `path`. The list `["call"]` shrinks to a plain word because
  // WordList writes a single word that way, while `["A"]` stays an array because patterns keep the
  // form they were given in. Keys that were not set are left out.
  EXPECT_EQ(model::write_json(*r, model::JsonStyle::kCompact).value(),
            R"({"path":"x","dependencyKind":"call","language":["typescript","python"],)"
            R"("assembly":["A"]})");
}

}  // namespace
}  // namespace aw::config
