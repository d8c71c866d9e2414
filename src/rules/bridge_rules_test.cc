// Rules from values and the rule set to values.
#include "rules/bridge_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::rules {
namespace {

using model::JsonValue;
using model::Patterns;

// Reports a text that does not parse and returns a default value, which reads as null, so the test
// can go on.
JsonValue parse(std::string_view text) {
  Result<JsonValue> v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? std::move(v).value() : JsonValue();
}

// A writing error becomes part of the returned text, so a comparison fails with the reason in
// view.
std::string compact(const JsonValue& v) {
  Result<std::string> text = model::write_json_value(v, model::JsonStyle::kCompact);
  return text.has_value() ? *text : "error: " + text.error().text();
}

// Gives "ok" or the error sentence for a result of whatever type, so that the readers can share
// one style of check. What was read is not looked at, so tests that care about the content need
// their own checks.
template <class T>
std::string outcome(const Result<T>& r) {
  return r.has_value() ? "ok" : r.error().text();
}

config::Rule read_rule(std::string_view text) {
  Result<config::Rule> r = rules_rule_from_value(parse(text));
  // The error text is evaluated only when the expectation fails, so a good result is not asked for
  // its error.
  EXPECT_TRUE(r.has_value()) << text << ": " << r.error().text();
  return r.has_value() ? std::move(r).value() : config::Rule{};
}

// The text of a rule and the outcome expected from reading it.
struct Case {
  std::string_view in;
  std::string_view want;
};

// The sentence for an empty word list. It applies to `language`, `dependencyKind` and
// `dependencyKindNot`; an empty `dependencyTypes` or `path` is accepted.
constexpr std::string_view kEmpty =
    "an empty list matches nothing (or, negated, everything); name at least one value or leave "
    "the key out";
// A value that may take several forms fails with one sentence for the whole choice, so
// {"path":["src",3]} does not say that the 3 was at fault.
constexpr std::string_view kPatterns = "data did not match any variant of untagged enum Patterns";
// A fault inside a via object ends in this sentence too: {"via":{"path":5}} does not report the
// Patterns fault beneath it.
constexpr std::string_view kViaForm = "data did not match any variant of untagged enum ViaForm";

// Rule values read by rules_rule_from_value: "ok" or the exact sentence.
const Case kRuleCases[] = {
    {R"({})", "ok"},
    {R"({"forbidden":{"x":[1]},"nmae":3,"path":null})", "ok"},
    {R"([])", "invalid type: sequence, expected struct Rule"},
    {R"(null)", "invalid type: null, expected struct Rule"},
    {R"({"severity":"fatal","from":null})", "invalid type: null, expected struct FromRestriction"},
    {R"({"from":null,"severity":"fatal"})", "invalid type: null, expected struct FromRestriction"},
    {R"({"severity":"fatal"})", "`fatal` is not a valid severity"},
    {R"({"severity":""})", "`` is not a valid severity"},
    {R"({"severity":3})", "invalid type: integer `3`, expected a string"},
    {R"({"severity":null,"name":null,"examples":null,"expires":null})", "ok"},
    {R"({"allowEmpty":null})", "invalid type: null, expected a boolean"},
    {R"({"deprecated":true})", "invalid type: boolean `true`, expected a string"},
    {R"({"since":"2031-01-31T00:00"})", "ok"},
    {R"({"scope":"folder"})", "ok"},
    {R"({"scope":{"folder":null}})", "ok"},
    {R"({"scope":null})", "ok"},
    {R"({"scope":{"folder":1}})", "invalid type: integer `1`, expected unit"},
    {R"({"scope":{}})", "invalid value: map, expected map with a single key"},
    {R"({"scope":{"module":null,"folder":null}})",
     "invalid value: map, expected map with a single key"},
    {R"({"scope":"Folder"})",
     "unknown variant `Folder`, expected one of `module`, `folder`, `project`"},
    {R"({"scope":3})", "invalid type: integer `3`, expected string or map"},
    {R"({"scope":[]})", "invalid type: sequence, expected string or map"},
    {R"({"module":null})", "ok"},
    {R"({"module":[]})", "ok"},
    {R"({"graph":[]})", "ok"},
    {R"({"graph":null})", "ok"},
    {R"({"to":null})", "invalid type: null, expected struct ToRestriction"},
    {R"({"from":[]})", "invalid type: sequence, expected struct FromRestriction"},
    {R"({"to":3})", "invalid type: integer `3`, expected struct ToRestriction"},
    {R"({"module":"x"})", R"(invalid type: string "x", expected struct ModuleRestriction)"},
    {R"({"graph":"x"})", R"(invalid type: string "x", expected struct GraphFilter)"},
    {R"({"graph":{"ignore":null}})", "invalid type: null, expected a sequence"},
    {R"({"graph":{"modulesNot":null,"chainsThrough":null,"dependencyTypesNot":null}})", "ok"},
    {R"({"graph":{"ignores":[]}})",
     "unknown field `ignores`, expected one of `ignore`, `dependencyTypesNot`, `modulesNot`, "
     "`chainsThrough`, `redirect`"},
    {R"({"graph":[[],null,null,null,[],1]})", "invalid length 6, expected fewer elements in array"},
    {R"({"graph":{"ignore":[[],{}]}})", "ok"},
    {R"({"graph":{"ignore":[["a","b","c"]]}})",
     "invalid length 3, expected fewer elements in array"},
    {R"({"graph":{"ignore":[3]}})", "invalid type: integer `3`, expected struct IgnoredEdges"},
    {R"({"graph":{"ignore":[{"from":"a","via":"b"}]}})",
     "unknown field `via`, expected `from` or `to`"},
    {R"({"graph":{"ignore":{"from":"a"}}})", "invalid type: map, expected a sequence"},
    {R"({"graph":{"redirect":[{"to":"a"}]}})", "missing field `into`"},
    {R"({"graph":{"redirect":[{}]}})", "missing field `to`"},
    {R"({"graph":{"redirect":[{"into":"b"}]}})", "missing field `to`"},
    {R"({"graph":{"redirect":[["a"]]}})",
     "invalid length 1, expected struct RedirectedImports with 2 elements"},
    {R"({"graph":{"redirect":[[]]}})",
     "invalid length 0, expected struct RedirectedImports with 2 elements"},
    {R"({"graph":{"redirect":[["a","b","c"]]}})",
     "invalid length 3, expected fewer elements in array"},
    {R"({"graph":{"redirect":[{"to":"a","into":3}]}})",
     "invalid type: integer `3`, expected a string"},
    {R"({"graph":{"redirect":[{"to":null,"into":"b"}]}})",
     "data did not match any variant of untagged enum Patterns"},
    {R"({"graph":{"redirect":[{"to":"a","into":"b","from":"c"}]}})",
     "unknown field `from`, expected `to` or `into`"},
    {R"({"graph":{"redirect":[7]}})",
     "invalid type: integer `7`, expected struct RedirectedImports"},
    {R"({"graph":{"redirect":null}})", "invalid type: null, expected a sequence"},
    {R"({"graph":{"dependencyTypesNot":"npm"}})",
     R"(invalid type: string "npm", expected a sequence)"},
    {R"({"examples":{"allowed":["a -> b"]}})", "ok"},
    {R"({"examples":[["a -> b"]]})", "ok"},
    {R"({"examples":{"allowed":null}})", "invalid type: null, expected a sequence"},
    {R"({"examples":{"other":[]}})", "unknown field `other`, expected `allowed` or `forbidden`"},
    {R"({"examples":[[],[],[]]})", "invalid length 3, expected 2 elements in sequence"},
    {R"({"examples":"x"})", R"(invalid type: string "x", expected struct Examples)"},
    {R"({"examples":{"allowed":[1]}})", "invalid type: integer `1`, expected a string"},
    {R"({"expires":"2031-01-31"})", "ok"},
    {R"({"expires":"2031/01/31"})", "input contains invalid characters"},
    {R"({"expires":"2031-01"})", "premature end of input"},
    {R"({"expires":"2031-01-31T00:00"})", "trailing input"},
    {R"({"expires":"2031-02-30"})", "input is out of range"},
    {R"({"expires":3})", "invalid type: integer `3`, expected a formatted date string"},
    {R"({"to":{"dependencyKind":"generic-argument"}})", "ok"},
    {R"({"to":{"dependencyKind":"Import"}})", "`Import` is not a valid dependency kind"},
    {R"({"to":{"dependencyKind":null}})", "ok"},
    // Restrictions.
    {R"({"to":{"dependencyKind":[]}})", kEmpty},
    {R"({"to":{"dependencyKindNot":[]}})", kEmpty},
    {R"({"from":{"language":[]}})", kEmpty},
    {R"({"to":{"language":[]}})", kEmpty},
    {R"({"to":{"dependencyTypes":[],"path":[]}})", "ok"},
    {R"({"from":{"language":"cobol"}})", "`cobol` is not a valid language"},
    {R"({"from":{"language":3}})", "invalid type: integer `3`, expected a string"},
    {R"({"to":{"dependencyKind":["import","uses"]}})", "`uses` is not a valid dependency kind"},
    {R"({"to":{"dependencyKind":3}})", "invalid type: integer `3`, expected a string"},
    {R"({"to":{"circular":null}})", "ok"},
    {R"({"to":{"circular":"true"}})", R"(invalid type: string "true", expected a boolean)"},
    {R"({"to":{"language":[],"circular":1}})", "invalid type: integer `1`, expected a boolean"},
    {R"({"to":{"circular":1,"language":[]}})", "invalid type: integer `1`, expected a boolean"},
    {R"({"to":{"orphan":true},"from":{"couldNotResolve":true},"module":{"language":"python"}})",
     "ok"},
    {R"({"to":{"via":5}})", kViaForm},
    {R"({"to":{"via":{"path":5}}})", kViaForm},
    {R"({"to":{"viaOnly":{"dependencyTypes":"npm"}}})", kViaForm},
    {R"({"to":{"via":[1,2,3,4,5]}})", kViaForm},
    {R"({"to":{"via":{"path":"^src/","extra":1}}})", "ok"},
    {R"({"to":{"viaNot":{"path":"x"}}})", kPatterns},
    {R"({"to":{"path":3}})", kPatterns},
    {R"({"to":{"path":["src",3]}})", kPatterns},
    {R"({"from":{"path":{"a":1}}})", kPatterns},
    {R"({"from":{"namespace":7}})", kPatterns},
    {R"({"from":{"orphan":"yes"}})", R"(invalid type: string "yes", expected a boolean)"},
    {R"({"to":{"dependencyTypes":["npm","NPM"]}})", "`NPM` is not a valid dependency type"},
    {R"({"to":{"dependencyTypes":"npm"}})", R"(invalid type: string "npm", expected a sequence)"},
    {R"({"module":{"numberOfDependentsLessThan":3.0}})",
     "invalid type: floating point `3.0`, expected u64"},
    {R"({"module":{"numberOfDependentsLessThan":-1}})",
     "invalid value: integer `-1`, expected u64"},
    {R"({"module":{"numberOfDependentsMoreThan":"2"}})",
     R"(invalid type: string "2", expected u64)"},
    {R"({"module":{"numberOfDependentsLessThan":0}})", "ok"},
    {R"({"module":["^src/",null,2]})", "ok"},
    {R"({"module":[null,null,null,null,null]})",
     "invalid length 5, expected fewer elements in array"},
    {R"({"module":{"path":3}})", kPatterns},
};

// Whole sentences are compared, so a change of wording in the readers shows up here. Order is
// tested as well: with a bad severity and a null `from`, the fault of `from` is reported whichever
// key comes first, because body keys are read before the metadata. In the same way a wrong
// `circular` is reported ahead of an empty `language` on either side of it.
TEST(RuleFromValue, AcceptsOrFailsWithTheSentence) {
  for (const Case& c : kRuleCases) {
    SCOPED_TRACE(std::string(c.in));
    // Parsing is kept apart from reading: the texts are all valid JSON, so a sentence in the table
    // comes from the rule reader and not from the parser.
    EXPECT_EQ(outcome(rules_rule_from_value(parse(c.in))), c.want);
  }
}

TEST(RuleFromValue, WhatIsRead) {
  config::Rule empty = read_rule("{}");
  // A rule with no keys is valid and equals a default one, which makes config::Rule{} the measure
  // for the comparisons that follow.
  EXPECT_EQ(empty, config::Rule{});
  EXPECT_FALSE(empty.allow_empty);
  // Unknown keys at the top of a rule are passed over whatever they hold, so a misspelt `name`
  // leaves the rule unnamed without a fault. Inside `graph`, an unknown key is refused.
  EXPECT_EQ(read_rule(R"({"nmae":{"x":1},"forbidden":true})"), config::Rule{});
  // Null means absent for these keys. That does not hold for `from`, `to` and `allowEmpty`, where
  // null is a fault.
  EXPECT_EQ(read_rule(R"({"severity":null,"name":null,"examples":null,"expires":null})"),
            config::Rule{});

  EXPECT_EQ(read_rule(R"({"scope":"folder"})"), read_rule(R"({"scope":{"folder":null}})"));
  EXPECT_EQ(read_rule(R"({"scope":"folder"})").scope, config::RuleScope::kFolder);
  // `since` is kept as the text given, while `expires` is parsed into a date. That is why
  // "2031-01-31T00:00" is accepted for the first and fails as trailing input for the second.
  EXPECT_EQ(read_rule(R"({"since":"2031-01-31"})").since, "2031-01-31");
  EXPECT_EQ(read_rule(R"({"expires":"2031-01-31"})").expires, (config::CalendarDate{2031, 1, 31}));
  // Null gives no module restriction, but an empty array gives one with nothing set. Analysis
  // treats the presence of `module` as a fact of its own, so the two must not be merged.
  EXPECT_FALSE(read_rule(R"({"module":null})").module.has_value());
  EXPECT_EQ(read_rule(R"({"module":[]})").module, config::ModuleRestriction{});
  EXPECT_EQ(read_rule(R"({"graph":[]})").graph, config::GraphFilter{});

  // By position the fields are ignore, dependencyTypesNot, modulesNot, chainsThrough and redirect.
  // Here the first has one entry, the null leaves the second absent, "b" lands in the third, and
  // the last two are left off the end.
  config::Rule g = read_rule(R"({"graph":[[{"from":"a"}],null,"b"]})");
  ASSERT_TRUE(g.graph.has_value());
  ASSERT_EQ(g.graph->ignore.size(), 1u);
  EXPECT_EQ(g.graph->ignore[0].from, Patterns{std::string("a")});
  EXPECT_FALSE(g.graph->ignore[0].to.has_value());
  EXPECT_FALSE(g.graph->dependency_types_not.has_value());
  EXPECT_EQ(g.graph->modules_not, Patterns{std::string("b")});
  EXPECT_FALSE(g.graph->chains_through.has_value());
  EXPECT_TRUE(g.graph->redirect.empty());
  // An ignore entry with neither side is read as it stands.
  config::Rule neither = read_rule(R"({"graph":{"ignore":[[],{}]}})");
  ASSERT_TRUE(neither.graph.has_value());
  // An empty array and an empty object read alike, and both entries are kept, so the list has two
  // default elements and not none.
  EXPECT_EQ(neither.graph->ignore, (std::vector<config::IgnoredEdges>{{}, {}}));

  // A missing example list is read as empty. The positional form may stop after the first list and
  // must then equal the keyed form.
  config::Rule only_allowed = read_rule(R"({"examples":{"allowed":["a -> b"]}})");
  EXPECT_EQ(only_allowed.examples, (config::Examples{{"a -> b"}, {}}));
  EXPECT_EQ(read_rule(R"({"examples":[["a -> b"]]})").examples, only_allowed.examples);

  // One rule that mixes the shapes a key can take: empty lists, a false flag, a single word, both
  // via forms and a positional module.
  config::Rule r = read_rule(
      R"({"to":{"dependencyTypes":[],"path":[],"circular":false,"dependencyKind":"import",)"
      R"("via":["^a","^b"],"viaOnly":["^a",null]},"from":{"language":"dotnet","orphan":true},)"
      R"("module":["^src/",null,2]})");
  // An empty list is kept as a value and is not the same as an absent one. The comparison would
  // fail if reading had turned it into no restriction.
  EXPECT_EQ(r.to.dependency_types, std::vector<model::DependencyType>{});
  EXPECT_EQ(r.to.path, Patterns{std::vector<std::string>{}});
  // The flag is optional, so this holds only when false was really read; an absent flag does not
  // equal false.
  EXPECT_EQ(r.to.circular, false);
  ASSERT_TRUE(r.to.dependency_kind.has_value());
  // A single word and an array of one word end in the same form, a list with one element.
  EXPECT_EQ(r.to.dependency_kind->words,
            std::vector<model::DependencyKind>{model::DependencyKind::kImport});
  // Patterns are tried first. ["^a","^b"] holds only strings, so it is a pattern list and gives
  // alternative 0, although the same array could also be read by position as path and pathNot.
  ASSERT_TRUE(r.to.via.has_value());
  EXPECT_EQ(r.to.via->form.index(), 0u);
  ASSERT_TRUE(r.to.via_only.has_value());
  // The null makes ["^a",null] unfit as patterns, so it is read as a via object by position: path
  // is "^a" and pathNot is absent. The index is asserted first because std::get throws on the
  // wrong alternative.
  ASSERT_EQ(r.to.via_only->form.index(), 1u);
  const config::ViaObject& positional = std::get<config::ViaObject>(r.to.via_only->form);
  EXPECT_EQ(positional.path, Patterns{std::string("^a")});
  EXPECT_FALSE(positional.path_not || positional.dependency_types ||
               positional.dependency_types_not);
  EXPECT_EQ(r.from.orphan, true);
  // The two spellings of a language compare equal, so which one was written is not remembered.
  // Patterns differ here: a string and an array with one string stay distinct.
  EXPECT_EQ(r.from, read_rule(R"({"from":{"language":["dotnet"],"orphan":true}})").from);
  ASSERT_TRUE(r.module.has_value());
  EXPECT_EQ(r.module->path, Patterns{std::string("^src/")});
  EXPECT_FALSE(r.module->path_not.has_value());
  // The third position is the lower of the two dependents bounds by order of declaration; the null
  // before it leaves pathNot absent.
  EXPECT_EQ(r.module->number_of_dependents_less_than, 2u);
  EXPECT_FALSE(r.module->number_of_dependents_more_than.has_value());

  // Keys of another side, and keys beyond a via object's four, are passed over.
  config::Rule wrong_side = read_rule(
      R"({"to":{"orphan":true,"via":{"path":"^src/","extra":1}},"from":{"couldNotResolve":true},)"
      R"("module":{"language":"python"}})");
  // Comparing with a default restriction shows that the misplaced key left no trace:
  // `couldNotResolve` belongs to `to`, and under `from` it is neither stored nor refused.
  EXPECT_EQ(wrong_side.from, config::FromRestriction{});
  EXPECT_EQ(wrong_side.module, config::ModuleRestriction{});
  ASSERT_TRUE(wrong_side.to.via.has_value());
  const config::ViaObject& via = std::get<config::ViaObject>(wrong_side.to.via->form);
  EXPECT_EQ(via.path, Patterns{std::string("^src/")});
  EXPECT_FALSE(via.path_not || via.dependency_types || via.dependency_types_not);
}

// Calls the readers directly, without a rule around the value. The sentences must be the same as
// inside a rule, since no key or position is added to them.
TEST(RestrictionReaders, PiecesAlone) {
  // A default JsonValue is null. A single word refuses it, while the optional readers below take
  // it as absent.
  EXPECT_EQ(outcome(rules_dependency_kind_from_value(JsonValue())),
            "invalid type: null, expected a string");
  EXPECT_EQ(outcome(rules_dependency_kind_from_value(parse(R"("Import")"))),
            "`Import` is not a valid dependency kind");
  Result<model::DependencyKind> kind =
      rules_dependency_kind_from_value(parse(R"("generic-argument")"));
  ASSERT_TRUE(kind.has_value());
  EXPECT_EQ(*kind, model::DependencyKind::kGenericArgument);

  Result<std::optional<std::vector<model::DependencyKind>>> none =
      rules_dependency_kind_list_from_value(JsonValue());
  // Two layers are checked: the reading succeeded, and it holds no list. Testing the outer one
  // alone would also pass for a list that was read.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(outcome(rules_dependency_kind_list_from_value(parse("[]"))), kEmpty);
  // One bad word refuses the whole list; the valid "dotnet" before it is not returned.
  EXPECT_EQ(outcome(rules_language_list_from_buffered_value(parse(R"(["dotnet","cobol"])"))),
            "`cobol` is not a valid language");
  EXPECT_EQ(outcome(rules_language_from_value(JsonValue())),
            "invalid type: null, expected a string");

  EXPECT_EQ(outcome(rules_patterns_from_value(JsonValue())), kPatterns);
  // The array itself has the right shape, but its element is an array and not a string, so neither
  // form of Patterns fits.
  EXPECT_EQ(outcome(rules_patterns_from_buffered_value(parse("[[]]"))), kPatterns);
  Result<std::optional<config::ViaForm>> no_via = rules_via_form_from_value(JsonValue());
  ASSERT_TRUE(no_via.has_value());
  EXPECT_FALSE(no_via->has_value());
  EXPECT_EQ(outcome(rules_via_form_from_value(parse(R"({"dependencyTypes":"npm"})"))), kViaForm);
  // Unlike the bare word refused above, an empty array is a valid type list, and the via object
  // holds it as present and empty.
  Result<std::optional<config::ViaForm>> empty_types =
      rules_via_form_from_value(parse(R"({"dependencyTypes":[]})"));
  // Both layers have to be asserted before the double dereference further down.
  ASSERT_TRUE(empty_types.has_value() && empty_types->has_value());
  EXPECT_EQ(std::get<config::ViaObject>((*empty_types)->form).dependency_types,
            std::vector<model::DependencyType>{});

  EXPECT_EQ(outcome(rules_dependency_type_list_from_buffered_value(parse(R"(["npm",1])"))),
            "invalid type: integer `1`, expected a string");
  // Digits in the order of a date are not enough: the value is a number, and only a string is
  // tried as a date.
  EXPECT_EQ(outcome(rules_date_from_buffered_value(parse("20310131"))),
            "invalid type: integer `20310131`, expected a formatted date string");
  // This is held content, so the sentence says "2 elements in sequence". An over-long ignore entry
  // inside a graph filter, read as a direct value, says "fewer elements in array" instead.
  EXPECT_EQ(outcome(rules_examples_from_buffered_value(parse(R"([[],[],[]])"))),
            "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(outcome(rules_ignored_edges_list_from_value(parse("null"))),
            "invalid type: null, expected a sequence");
  // Both fields of a redirect are required, so a positional entry must have exactly two elements;
  // the one given here is counted in the sentence.
  EXPECT_EQ(outcome(rules_redirected_imports_list_from_value(parse(R"([["a"]])"))),
            "invalid length 1, expected struct RedirectedImports with 2 elements");
  EXPECT_EQ(outcome(rules_module_restriction_from_value(parse("true"))),
            "invalid type: boolean `true`, expected struct ModuleRestriction");

  // Own keys first, then the cross-language keys among those set aside.
  EXPECT_EQ(outcome(rules_to_restriction_from_entries(
                parse(R"({"language":[],"circular":1})").take_object())),
            "invalid type: integer `1`, expected a boolean");
  // `orphan` holds a number and `other` an object, yet neither is a fault, because only the
  // cross-language keys are picked out before reading.
  Result<config::LanguageScope> scope = rules_language_scope_from_set_aside(
      parse(R"({"orphan":3,"language":"python","assembly":["A"],"other":{}})").take_object());
  ASSERT_TRUE(scope.has_value()) << scope.error().text();
  ASSERT_TRUE(scope->language.has_value());
  EXPECT_EQ(scope->language->words, std::vector<model::Language>{model::Language::kPython});
  EXPECT_EQ(scope->assembly, Patterns{std::vector<std::string>{"A"}});
  // The number under `project` is neither a string nor a list of strings. The sentence does not
  // name the key that failed.
  EXPECT_EQ(outcome(rules_language_scope_from_set_aside(
                parse(R"({"namespace":null,"project":1})").take_object())),
            kPatterns);

  // A null value stands for the object form {"folder":null}, and std::nullopt further down for the
  // bare word. Variant words are matched with their case, so "Folder" is unknown.
  Result<config::RuleScope> folder = rules_rule_scope_from_word("folder", JsonValue());
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, config::RuleScope::kFolder);
  EXPECT_EQ(outcome(rules_rule_scope_from_word("Folder", std::nullopt)),
            "unknown variant `Folder`, expected one of `module`, `folder`, `project`");
}

TEST(RequestRuleList, KeyAndFailure) {
  // Three lists with three outcomes: `forbidden` can be read, `allowed` is not an array, and
  // `required` has a good rule followed by a bad one.
  JsonValue request =
      parse(R"({"forbidden":[{"name":"a"},{"name":"b","to":{"path":"x"}}],"allowed":"x",)"
            R"("required":[{},{"severity":"fatal"}]})");
  Result<std::vector<config::Rule>> forbidden = rules_request_rule_list(request, "forbidden");
  ASSERT_TRUE(forbidden.has_value()) << forbidden.error().text();
  ASSERT_EQ(forbidden->size(), 2u);
  EXPECT_EQ((*forbidden)[1].name, "b");
  // The request keeps its rules: the list was copied.
  EXPECT_EQ(request.find("forbidden")->as_array().size(), 2u);
  // A string in place of a list counts as no rules, so the result is a success with nothing in it.
  Result<std::vector<config::Rule>> allowed = rules_request_rule_list(request, "allowed");
  ASSERT_TRUE(allowed.has_value());
  EXPECT_TRUE(allowed->empty());
  // The first rule of the list is valid but is not returned: a failure replaces the whole list,
  // and its sentence starts with the name of the list.
  EXPECT_EQ(outcome(rules_request_rule_list(request, "required")),
            "required: `fatal` is not a valid severity");
  // Elements go through the same shape check as a single rule, so a number is refused here, while
  // the whole list being of the wrong kind would not be.
  EXPECT_EQ(outcome(rules_request_rule_list(parse(R"({"forbidden":[3]})"), "forbidden")),
            "forbidden: invalid type: integer `3`, expected struct Rule");
  // An array has no keys, so asking it for `forbidden` finds nothing and succeeds with an empty
  // list.
  Result<std::vector<config::Rule>> missing = rules_request_rule_list(parse("[1]"), "forbidden");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());
}

// ---- The rule set to values

TEST(RuleToValue, KeysOrderAndForms) {
  // The written text may differ from the text read, so each case holds both.
  struct WriteCase {
    std::string_view rule;  // read first, then written
    std::string_view want;
  };
  // Keys come out in the order of declaration, whatever the order of input, and `from` and `to`
  // appear even when empty. The date 2031-1-31 is padded to 2031-01-31, positional entries gain
  // their keys, and an unknown via key is gone. An empty `ignore` is left out because it equals
  // the default, but an empty `dependencyTypesNot` stays, since there empty and absent differ.
  const WriteCase cases[] = {
      {R"({"name":"n"})", R"({"name":"n","from":{},"to":{}})"},
      {R"({"allowEmpty":false,"name":"n"})", R"({"name":"n","from":{},"to":{}})"},
      {R"({"scope":"module","allowEmpty":true,"replacedBy":"r"})",
       R"({"replacedBy":"r","allowEmpty":true,"scope":"module","from":{},"to":{}})"},
      {R"({"expires":"2031-1-31"})", R"({"expires":"2031-01-31","from":{},"to":{}})"},
      {R"({"from":{"orphan":false,"language":"dotnet","path":["^a"]}})",
       R"({"from":{"path":["^a"],"orphan":false,"language":"dotnet"},"to":{}})"},
      {R"({"to":{"language":["typescript","javascript"],"dependencyTypes":["npm"]}})",
       R"({"from":{},"to":{"dependencyTypes":["npm"],"language":["typescript","javascript"]}})"},
      {R"({"to":{"via":{"dependencyTypes":["npm"],"extra":1},"viaNot":"x","dependencyKind":)"
       R"(["import","call"],"dependencyKindNot":"body"}})",
       R"({"from":{},"to":{"via":{"dependencyTypes":["npm"]},"viaNot":"x","dependencyKind":)"
       R"(["import","call"],"dependencyKindNot":"body"}})"},
      {R"({"examples":{"forbidden":["a -> b"]}})",
       R"({"examples":{"forbidden":["a -> b"]},"from":{},"to":{}})"},
      {R"({"examples":[]})", R"({"examples":{},"from":{},"to":{}})"},
      {R"({"module":{"numberOfDependentsMoreThan":3,"path":"x"}})",
       R"({"from":{},"to":{},"module":{"path":"x","numberOfDependentsMoreThan":3}})"},
      {R"({"graph":{"redirect":[["a","b"]],"ignore":[{"from":"x"},{"to":["y"]}]}})",
       R"({"from":{},"to":{},"graph":{"ignore":[{"from":"x"},{"to":["y"]}],)"
       R"("redirect":[{"to":"a","into":"b"}]}})"},
      {R"({"graph":{"ignore":[],"dependencyTypesNot":[]}})",
       R"({"from":{},"to":{},"graph":{"dependencyTypesNot":[]}})"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::string(c.rule));
    // The rule is read from text and not built by hand, so a case also fails when the reader loses
    // a part before the writer sees it.
    EXPECT_EQ(compact(rules_rule_to_value(read_rule(c.rule))), c.want);
  }

  // A language list with no word is written as an empty array.
  config::Rule no_language;
  // This rule has to be built by hand, because reading refuses an empty language list. The writer
  // must still give the array form, as there is no single word to write.
  no_language.from.language_scope.language = config::WordList<model::Language>{};
  EXPECT_EQ(compact(rules_rule_to_value(no_language)), R"({"from":{"language":[]},"to":{}})");
}

// Keys stand in the order of writing and values in the form the writer chooses, with one-word
// lists as a bare word, so the text can be compared character for character. A new field of a rule
// belongs here at its declared place. The dependents bounds take both ends of the range, 0 and the
// largest unsigned 64-bit value.
constexpr std::string_view kFullRule =
    R"({"name":"n","comment":"c","severity":"warn","fix":"f","examples":{"allowed":["a -> b"],)"
    R"("forbidden":["b -> a"]},"owner":"o","expires":"2031-01-31","since":"2024-01-01",)"
    R"("deprecated":"d","replacedBy":"r","allowEmpty":true,"scope":"project","from":{"path":"a",)"
    R"("pathNot":["b"],"orphan":false,"language":["dotnet","python"],"namespace":"N",)"
    R"("namespaceNot":"M","project":"P","projectNot":"Q","assembly":"A","assemblyNot":"B"},)"
    R"("to":{"path":"c","pathNot":"d","couldNotResolve":true,"circular":false,"dynamic":true,)"
    R"("exoticallyRequired":false,"exoticRequire":"e","exoticRequireNot":["f"],)"
    R"("preCompilationOnly":true,"dependencyTypes":["npm","local"],"dependencyTypesNot":[],)"
    R"("moreThanOneDependencyType":true,"license":"MIT","licenseNot":["GPL"],"via":"v",)"
    R"("viaOnly":{"path":"p","pathNot":["q"],"dependencyTypes":["npm"],"dependencyTypesNot":[]},)"
    R"("viaNot":"w","viaSomeNot":["x"],"moreUnstable":false,"ancestor":true,"reachable":false,)"
    R"("dependencyKind":"import","dependencyKindNot":["call","body"],"language":"typescript"},)"
    R"("module":{"path":"m","pathNot":"n","numberOfDependentsLessThan":0,)"
    R"("numberOfDependentsMoreThan":18446744073709551615},"graph":{"ignore":[{"from":"i",)"
    R"("to":"j"}],"dependencyTypesNot":["core"],"modulesNot":"k","chainsThrough":["l"],)"
    R"("redirect":[{"to":["s"],"into":"t"}]}})";

TEST(RuleToValue, RoundTripOfAFullAndAMinimalRule) {
  config::Rule full = read_rule(kFullRule);
  // From text to rule to text: this catches a field that is read but not written, or written in
  // another place.
  EXPECT_EQ(compact(rules_rule_to_value(full)), kFullRule);
  // The other direction, from rule to value to rule, must give an equal rule. The default rule
  // covers the case where optional parts are absent. The braced list holds its own copy of `full`
  // and lives until the loop ends.
  for (const config::Rule& rule : {full, config::Rule{}}) {
    Result<config::Rule> back = rules_rule_from_value(rules_rule_to_value(rule));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, rule);
  }
}

// Pins the key order left by taking `name` out of the allowed rules. The order is part of the
// expected output, so the texts are compared and not the values.
TEST(RuleSetUsed, SwapRemovalOfAllowedNames) {
  std::vector<config::Rule> forbidden = {read_rule(R"({"name":"f","comment":"c"})")};
  // The first rule has its keys as name, comment, from, to, and `to` moves into the first place.
  // The second has no name and stays as it was. The third goes from name, from, to to just to,
  // from.
  std::vector<config::Rule> allowed = {
      read_rule(R"({"name":"a","comment":"c","from":{"path":"x"},"to":{"path":"y"}})"),
      read_rule(R"({"comment":"no name"})"), read_rule(R"({"name":"only"})")};
  // Required rules keep their names, as forbidden ones do; only the allowed list is changed.
  std::vector<config::Rule> required = {read_rule(R"({"name":"r","module":{"path":"m"}})")};
  EXPECT_EQ(
      compact(rules_rule_set_used_value(forbidden, allowed, model::Severity::kInfo, required)),
      R"({"forbidden":[{"name":"f","comment":"c","from":{},"to":{}}],)"
      R"("allowed":[{"to":{"path":"y"},"comment":"c","from":{"path":"x"}},)"
      R"({"comment":"no name","from":{},"to":{}},{"to":{},"from":{}}],)"
      R"("allowedSeverity":"info",)"
      R"("required":[{"name":"r","from":{},"to":{},"module":{"path":"m"}}]})");
  // With nothing configured the result is an empty object, not an object of empty lists and a null
  // severity.
  EXPECT_EQ(compact(rules_rule_set_used_value({}, {}, std::nullopt, {})), "{}");
  EXPECT_EQ(compact(rules_rule_set_used_value({}, {}, std::nullopt, required)),
            R"({"required":[{"name":"r","from":{},"to":{},"module":{"path":"m"}}]})");
  // The list writer itself does give an empty array; leaving empty lists out is the work of
  // rules_rule_set_used_value.
  EXPECT_EQ(compact(rules_rule_list_to_value({})), "[]");
}

TEST(RuleEntryWriters, ViaAndExpires) {
  model::JsonObject o;
  // A via object with only its types set: the three absent fields must not appear as null within
  // the written object.
  config::ViaObject types_only;
  types_only.dependency_types = std::vector<model::DependencyType>{model::DependencyType::kNpm};
  rules_serialize_via_entry(o, "via", config::ViaForm{types_only});
  rules_serialize_via_entry(o, "viaOnly", config::ViaForm{Patterns{std::string("^a")}});
  // The key is written with null even though there is no via, so the caller decides whether an
  // entry should exist.
  rules_serialize_via_entry(o, "none", std::nullopt);
  // The year 31 is padded to four digits, giving 0031-01-05, so the written date keeps its fixed
  // width.
  rules_serialize_expires_entry(o, config::CalendarDate{31, 1, 5});
  EXPECT_EQ(compact(JsonValue(std::move(o))),
            R"({"via":{"dependencyTypes":["npm"]},"viaOnly":"^a","none":null,)"
            R"("expires":"0031-01-05"})");
  model::JsonObject absent;
  rules_serialize_expires_entry(absent, std::nullopt);
  EXPECT_EQ(compact(JsonValue(std::move(absent))), R"({"expires":null})");
}

TEST(GraphFilterKey, CompactTextOfTheFilter) {
  // Unset parts are left out of the key, so a default filter comes down to an empty object.
  EXPECT_EQ(rules_graph_filter_key_text(config::GraphFilter{}), "{}");
  // The quotation mark inside the pattern must be escaped, or different patterns could run
  // together in the text. The ignore entry with neither side stays as {}, so the key still shows
  // two entries.
  config::GraphFilter a =
      *read_rule(R"({"graph":{"ignore":[{"to":"x\"y"},{}],"modulesNot":"m"}})").graph;
  EXPECT_EQ(rules_graph_filter_key_text(a), R"({"ignore":[{"to":"x\"y"},{}],"modulesNot":"m"})");
  // A string and an array with that one string are different values of Patterns, so their keys
  // differ, although both name the same single pattern.
  config::GraphFilter one = *read_rule(R"({"graph":{"modulesNot":"m"}})").graph;
  config::GraphFilter list = *read_rule(R"({"graph":{"modulesNot":["m"]}})").graph;
  EXPECT_NE(rules_graph_filter_key_text(one), rules_graph_filter_key_text(list));
  // The positional form gives an empty ignore list and null types, which are the defaults, so
  // nothing but modulesNot is left and the key equals that of the keyed form.
  EXPECT_EQ(rules_graph_filter_key_text(one),
            rules_graph_filter_key_text(*read_rule(R"({"graph":[[],null,"m"]})").graph));
  // Texts that are not UTF-8 still give distinct keys.
  config::GraphFilter bad1;
  // The bytes 0xff and 0xfe cannot occur in UTF-8. If the writer replaced them both with one
  // substitute character, the two filters would share a key and be taken for equal.
  bad1.modules_not = Patterns{std::string("\xff")};
  config::GraphFilter bad2;
  bad2.modules_not = Patterns{std::string("\xfe")};
  EXPECT_NE(rules_graph_filter_key_text(bad1), rules_graph_filter_key_text(bad2));
}

}  // namespace
}  // namespace aw::rules
