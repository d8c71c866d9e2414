// The rule-side value readers: graph filter lists, examples, via forms, word lists and dates.
#include "cli/read/rule_values.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/testing/record_testing.h"

namespace aw::cli {
namespace {

using model::DependencyKind;
using model::JsonValue;
using model::Patterns;

// Feeds tables of JSON text to the rule value readers and compares each outcome with `ok` or the
// exact error wording. Text is first parsed into a value, a reader turns that into a typed result,
// and the result is reduced to one string. Since `ok` says nothing about what was read, most tests
// then inspect a chosen result field by field. The later tests also call the record framework
// directly, for duplicate keys, the flattened language group and round trips.
JsonValue parsed(std::string_view json) {
  Result<JsonValue> v = model::parse_json(json);
  // A fatal assertion cannot be used in a function that returns a value, so a bad parse is
  // recorded here and a default value is returned.
  EXPECT_TRUE(v.has_value()) << json;
  return v.has_value() ? *v : JsonValue();
}

// T is deduced from the reader passed in, so one helper serves readers with different result
// types.
template <class T>
std::string message(Result<T> (*read)(JsonValue), std::string_view json) {
  Result<T> r = read(parsed(json));
  return r.has_value() ? "ok" : r.error().message;
}

// The views own nothing: rows must point at literals or constants that outlive the table.
struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(GraphFilterLists, IgnoredEdgesAndRedirects) {
  // An entry may be an object or an array in field order, so `["a",null]` sets `from` and leaves
  // `to` absent. Elements are read before the surplus is reported: `["a","b","c"]` fails on its
  // length, but `[5,"b","c"]` fails on the 5.
  const Case ignored[] = {
      {"[]", "ok"},
      {R"([{},[],{"from":null,"to":["a"]},["a",null]])", "ok"},
      {"null", "invalid type: null, expected a sequence"},
      {R"([{"from":"a","into":"b"}])", "unknown field `into`, expected `from` or `to`"},
      {R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
      {R"([[5,"b","c"]])", "data did not match any variant of untagged enum Patterns"},
      {R"([{"to":{}}])", "data did not match any variant of untagged enum Patterns"},
      {R"(["a"])", "invalid type: string \"a\", expected struct IgnoredEdges"},
  };
  for (const Case& c : ignored) {
    // Adds the row's input to a failure, since the assertion line is the same for the whole table.
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(message(cli_ignored_edges_list_from_value, c.in), c.want);
  }
  // Both fields are required here, so `[[]]` fails although an empty entry is fine in the ignore
  // list. A null `to` counts as present, so it fails as a bad pattern and not as a missing field.
  const Case redirects[] = {
      {R"([{"to":["a","b"],"into":"c"},["a","c"]])", "ok"},
      {"[[]]", "invalid length 0, expected struct RedirectedImports with 2 elements"},
      {R"([["a"]])", "invalid length 1, expected struct RedirectedImports with 2 elements"},
      {R"([["a",1]])", "invalid type: integer `1`, expected a string"},
      {R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
      {R"([{"into":"c"}])", "missing field `to`"},
      {R"([{"to":"a"}])", "missing field `into`"},
      {R"([{"to":null,"into":"c"}])", "data did not match any variant of untagged enum Patterns"},
      {R"([{"to":"a","from":"c"}])", "unknown field `from`, expected `to` or `into`"},
  };
  for (const Case& c : redirects) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(message(cli_redirected_imports_list_from_value, c.in), c.want);
  }
  Result<std::vector<IgnoredEdges>> edges =
      cli_ignored_edges_list_from_value(parsed(R"([["a",["b"]]])"));
  ASSERT_TRUE(edges.has_value());
  // A lone string and a one-element list stay different forms of Patterns, so `"a"` must not
  // compare as `["a"]`.
  EXPECT_EQ((*edges)[0].from, Patterns{std::string("a")});
  EXPECT_EQ((*edges)[0].to, Patterns{std::vector<std::string>{"b"}});
}

TEST(Examples, ObjectArrayAndContentLength) {
  // A missing list is allowed but a null one is not. Three elements give `expected 2 elements in
  // sequence`, while the graph list entries word the same surplus as `expected fewer elements in
  // array`.
  const Case cases[] = {
      {R"({"allowed":["a"]})", "ok"},
      {"[]", "ok"},
      {R"({"allowed":[],"maybe":[]})", "unknown field `maybe`, expected `allowed` or `forbidden`"},
      {R"([[],[],[]])", "invalid length 3, expected 2 elements in sequence"},
      {R"("a")", "invalid type: string \"a\", expected struct Examples"},
      {R"({"allowed":null})", "invalid type: null, expected a sequence"},
      {R"({"forbidden":[1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(message(cli_examples_from_content, c.in), c.want);
  }
  // The keys come in reverse of the declared order, which shows that they are matched by name: `y`
  // must land in `allowed`.
  Result<Examples> e = cli_examples_from_content(parsed(R"({"forbidden":["x"],"allowed":["y"]})"));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, (Examples{{"y"}, {"x"}}));
  // Read straight from text, with the message passed through unplaced so that only the wording is
  // compared.
  EXPECT_EQ(model::testing::unplaced(
                model::read_json_text<Examples>(R"({"allowed":[],"allowed":[]})").error().message),
            "duplicate field `allowed`");
}

TEST(ViaForm, PatternsFirstThenTheObjectForm) {
  // `["a",["b"]]` is not a list of strings, so it falls through to the object form by position, as
  // `path` and `pathNot`. When both forms fail, the one message covers every cause: a bare word
  // where `dependencyTypes` needs a list, an unknown word, or a wrong type.
  const Case cases[] = {
      {"null", "ok"},
      {R"("^src")", "ok"},
      {"[]", "ok"},
      {R"(["a",["b"]])", "ok"},
      {R"({"path":"a","other":{"x":1}})", "ok"},
      {R"({"dependencyTypes":"local"})", "data did not match any variant of untagged enum ViaForm"},
      {R"({"dependencyTypes":["warp"]})",
       "data did not match any variant of untagged enum ViaForm"},
      {"3", "data did not match any variant of untagged enum ViaForm"},
      {"true", "data did not match any variant of untagged enum ViaForm"},
      {"[1,2,3,4,5]", "data did not match any variant of untagged enum ViaForm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(message(cli_read_via_form_entry_value_from_value, c.in), c.want);
  }
  Result<std::optional<ViaForm>> empty = cli_read_via_form_entry_value_from_value(parsed("[]"));
  ASSERT_TRUE(empty.has_value() && empty->has_value());
  // An empty array would also fit the object form with all fields absent; index 0 proves that
  // patterns are tried first.
  EXPECT_EQ((*empty)->form.index(), 0u);
  // The nested `["b"]` rules out patterns, so the four elements fill the fields in declared order
  // and the null third leaves `dependency_types` empty.
  Result<std::optional<ViaForm>> by_position =
      cli_read_via_form_entry_value_from_value(parsed(R"(["a",["b"],null,["local"]])"));
  ASSERT_TRUE(by_position.has_value() && by_position->has_value());
  const ViaObject& object = std::get<ViaObject>((*by_position)->form);
  EXPECT_EQ(object.path, Patterns{std::string("a")});
  EXPECT_EQ(object.path_not, Patterns{std::vector<std::string>{"b"}});
  EXPECT_FALSE(object.dependency_types.has_value());
  EXPECT_EQ(object.dependency_types_not,
            std::vector<model::DependencyType>{model::DependencyType::kLocal});
}

TEST(OneOrManyWords, OneWordOrANonEmptyArray) {
  // Null passes through the outer optional, whereas an empty array is an error: a list that is
  // present must hold a word.
  const Case kinds[] = {
      {"null", "ok"},
      {R"("call")", "ok"},
      {R"(["call","call"])", "ok"},
      {"[]", std::string_view(config::kEmptyListMessage)},
      {R"(["call","nope"])", "`nope` is not a valid dependency kind"},
      {"7", "invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : kinds) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(message(cli_read_dependency_kind_list_entry_value_from_value, c.in), c.want);
  }
  Result<std::optional<DependencyKindList>> two =
      cli_read_dependency_kind_list_entry_value_from_value(parsed(R"(["call","call"])"));
  ASSERT_TRUE(two.has_value() && two->has_value());
  // Repeated words are kept, in order, not merged.
  EXPECT_EQ((*two)->words,
            (std::vector<DependencyKind>{DependencyKind::kCall, DependencyKind::kCall}));
  // The language list follows the same one-or-many rules when read from content.
  EXPECT_EQ(message(cli_language_list_from_content, R"("TypeScript")"),
            "`TypeScript` is not a valid language");
  EXPECT_EQ(message(cli_language_list_from_content, "[]"), config::kEmptyListMessage);
  EXPECT_EQ(message(cli_language_list_from_content, R"(["python","dotnet"])"), "ok");
}

TEST(Expires, CalendarDatesAndTheirMessages) {
  // Spaces around the parts and one-digit months or days are accepted. An unsigned year takes four
  // digits, so `20261-01-31` meets a 1 where the dash belongs, while a plus sign admits `+12026`.
  // The day takes at most two digits, so `2026-01-311` leaves a trailing 1. February 29 passes in
  // 2024 and fails in 2025, which is not a leap year.
  const Case cases[] = {
      {R"("2026-01-31")", "ok"},
      {R"(" 2026 - 1 - 9 ")", "ok"},
      {R"("2024-02-29")", "ok"},
      {R"("+12026-01-31")", "ok"},
      {R"("2026-13-01")", "input is out of range"},
      {R"("2026-02-30")", "input is out of range"},
      {R"("2025-02-29")", "input is out of range"},
      {R"("2026-00-10")", "input is out of range"},
      {R"("")", "premature end of input"},
      {R"("2026-01")", "premature end of input"},
      {R"("2026/01/31")", "input contains invalid characters"},
      {R"("20261-01-31")", "input contains invalid characters"},
      {R"("2026-01-31x")", "trailing input"},
      {R"("2026-01-311")", "trailing input"},
      {"5", "invalid type: integer `5`, expected a formatted date string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(message(cli_expires_from_content, c.in), c.want);
  }
  Result<CalendarDate> date = cli_expires_from_content(parsed(R"(" 2026 - 1 - 9 ")"));
  ASSERT_TRUE(date.has_value());
  // Writing pads the month and day to two digits and puts a plus before a five-digit year, a form
  // the table above shows can be read back.
  EXPECT_EQ(config::date_text(*date), "2026-01-09");
  EXPECT_EQ(config::date_text(CalendarDate{12026, 1, 31}), "+12026-01-31");
}

// The `from` side of a rule: its own keys and the flattened scope group.
using ScopedSide = config::FromRestriction;

TEST(LanguageScope, AFlattenedGroupOfTheSide) {
  // The language keys sit beside `path` in the same object, and a bad value among them reports its
  // own message with no mention of the group.
  const Case cases[] = {
      {R"({"path":"a"})", "ok"},
      {R"({"language":"dotnet","namespace":["App"],"assemblyNot":null})", "ok"},
      {R"({"language":[]})", config::kEmptyListMessage},
      {R"({"language":"TypeScript"})", "`TypeScript` is not a valid language"},
      {R"({"project":{}})", "data did not match any variant of untagged enum Patterns"},
      {R"({"namespace":5})", "data did not match any variant of untagged enum Patterns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(model::testing::unplaced([&] {
                Result<ScopedSide> r = model::read_json_value<ScopedSide>(parsed(c.in));
                return r.has_value() ? std::string("ok") : r.error().message;
              }()),
              c.want);
  }
  Result<ScopedSide> side = model::read_json_text<ScopedSide>(
      R"({"language":["python","dotnet"],"path":"^src","projectNot":"test"})");
  ASSERT_TRUE(side.has_value()) << side.error().message;
  // Keys written flat in the text arrive in the nested `language_scope` member.
  EXPECT_EQ(side->language_scope.language->words,
            (std::vector<model::Language>{model::Language::kPython, model::Language::kDotnet}));
  EXPECT_EQ(side->language_scope.project_not, Patterns{std::string("test")});
  // A repeated key is caught inside the flattened group too.
  EXPECT_EQ(
      model::testing::unplaced(
          model::read_json_text<ScopedSide>(R"({"project":"a","project":"b"})").error().message),
      "duplicate field `project`");
}

// The texts hold differences that writing could lose: an entry with no fields, an empty `to`, an
// empty `dependencyTypesNot`, an absent `forbidden` and a repeated word.
TEST(RuleValueTexts, RoundTripThroughEachEntryPoint) {
  model::testing::expect_round_trip<std::vector<IgnoredEdges>>(
      R"([{"from":"a","to":["b","c"]},{}])");
  model::testing::expect_round_trip<RedirectedImports>(R"({"to":[],"into":"x"})");
  model::testing::expect_round_trip<Examples>(R"({"allowed":["a"]})");
  model::testing::expect_round_trip<ViaForm>(
      R"({"path":"a","pathNot":["b"],"dependencyTypes":["local"],"dependencyTypesNot":[]})");
  model::testing::expect_round_trip<DependencyKindList>(R"(["call","call"])");
  model::testing::expect_round_trip<CalendarDate>(R"("2026-02-28")");
}

}  // namespace
}  // namespace aw::cli
