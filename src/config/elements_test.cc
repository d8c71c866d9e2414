// Tests of the element-rule expression language, its selector and its applicability notes.
#include "config/elements.h"

#include <gtest/gtest.h>

#include <string>

#include "model/json_reader.h"

namespace aw::config {
namespace {

using model::JsonValue;

// Gives the parsed value, or a default JsonValue after recording the failure, since a function
// that returns a value cannot use ASSERT. The unnamed namespace keeps this helper local, so other
// test files may define one with the same name and signature and still link into one program.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? std::move(*v) : JsonValue();
}

// Looks an entry up by name so that the tests below don't depend on table positions. The name must
// be in the table, because the result is dereferenced without a check. It is the stripped form,
// `sealed` and not `beSealed`.
std::size_t entry(std::string_view name) {
  return *find_predicate(name);
}

// Works for an expression that is a single term; for All, Any or Not, std::get throws and the test
// fails. The reference points into the expression, which must outlive it.
const PredicateTerm& term(const ElementExpression& e) {
  return std::get<PredicateTerm>(e.node);
}

// Positions in the predicate table and in the two key lists are fixed here. Inserting or moving an
// entry shifts the ones after it, so these numbers have to change together with the table.
TEST(PredicateTable, HasItsFixedShape) {
  const auto table = predicate_table();
  EXPECT_EQ(table[0].name, "");
  EXPECT_EQ(table[1].name, "exist");
  EXPECT_EQ(table[53].name, "declaredIn");
  EXPECT_EQ(table[63].name, "haveInitOnlySetter");
  EXPECT_EQ(table[76].name, "adhereToPlantUmlDiagram");
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Two entries are barred from `select.where`: 1, `exist`, and 76, `adhereToPlantUmlDiagram`.
    // They make sense as conditions only, which is also why the selection list below is shorter.
    EXPECT_EQ(table[i].in_where, i != 1 && i != 76) << i;
  }
  const auto& selection = predicate_names(ExpressionMode::kSelection);
  const auto& condition = predicate_names(ExpressionMode::kCondition);
  // The sizes and positions fit a layout of two keys for each usable entry, plain then negated,
  // followed by extra spellings. In the condition list entry 76 sits at 2 * 76 = 152 and 153, and
  // the extras start at 154 with `beNoConstructor`. The selection list lacks entries 1 and 76, so
  // four keys fewer, and its extras start at 150 with `areConstructors`. ASSERT guards the
  // indexing below against a shorter list.
  ASSERT_EQ(selection.size(), 156u);
  ASSERT_EQ(condition.size(), 159u);
  EXPECT_EQ(selection[0], "are");
  EXPECT_EQ(selection[1], "areNot");
  EXPECT_EQ(selection[2], "arePublic");
  EXPECT_EQ(condition[0], "be");
  EXPECT_EQ(condition[2], "exist");
  EXPECT_EQ(condition[3], "notExist");
  EXPECT_EQ(condition[152], "adhereToPlantUmlDiagram");
  EXPECT_EQ(condition[153], "notAdhereToPlantUmlDiagram");
  EXPECT_EQ(condition[154], "beNoConstructor");
  EXPECT_EQ(selection[150], "areConstructors");
}

// A parsed name has three parts: the table name, whether the word negates it, and whether it ended
// in `That`, which announces a selector. `doNotCallAnyThat` loses `doNot` and `That` and becomes
// `callAny` with both flags set.
TEST(ParsePredicateName, StripsPrefixesSuffixesAndAliases) {
  struct Case {
    std::string_view word;
    ExpressionMode mode;
    PredicateName want;
  };
  const auto C = ExpressionMode::kCondition;
  const auto S = ExpressionMode::kSelection;
  // The mode decides which prefixes are stripped: `be`, `not` and `notBe` for conditions, `are`,
  // `areNot` and `doNot` for selections. `be` is optional, so `notPublic` and `notBePublic` give
  // the same result. A `No` inside the word also negates: `haveNoGetter` is `haveGetter` negated.
  // Aliases map to one table name, as `haveInitSetter` does to `haveInitOnlySetter`.
  const Case cases[] = {
      {"bePublic", C, {"public", false, false}},
      {"notBePublic", C, {"public", true, false}},
      {"notPublic", C, {"public", true, false}},
      {"public", C, {"public", false, false}},
      {"notHaveName", C, {"haveName", true, false}},
      {"be", C, {"", false, false}},
      {"notBe", C, {"", true, false}},
      {"beNoConstructor", C, {"constructor", true, false}},
      {"arePublic", S, {"public", false, false}},
      {"areNotPublic", S, {"public", true, false}},
      {"doNotHaveName", S, {"haveName", true, false}},
      {"areNoConstructors", S, {"constructor", true, false}},
      {"areTypes", S, {"", false, false}},
      {"dependOnAnyTypesThat", S, {"dependOnAny", false, true}},
      {"doNotCallAnyThat", S, {"callAny", true, true}},
      {"haveNoGetter", S, {"haveGetter", true, false}},
      {"implementAny", C, {"implementAnyInterfaces", false, false}},
      {"haveInitSetter", C, {"haveInitOnlySetter", false, false}},
      {"That", S, {"", false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(parse_predicate_name(c.word, c.mode), c.want);
  }
  // Every listed key reads back to an entry of its own mode.
  for (auto mode : {C, S}) {
    // This ties the key lists to the parser: a key added to a list without a matching strip rule
    // or alias fails here. It checks that some entry is found, not which one.
    for (const std::string& key : predicate_names(mode)) {
      SCOPED_TRACE(key);
      EXPECT_TRUE(find_predicate(parse_predicate_name(key, mode).name).has_value());
    }
  }
}

TEST(ParseElementExpression, BuildsTheTree) {
  const auto C = ExpressionMode::kCondition;
  const auto S = ExpressionMode::kSelection;
  // Several keys in one mapping mean that all must hold, so they become an All whose items keep
  // the order in which the keys were written.
  auto two = parse_element_expression(json(R"({"sealed": true, "static": true})"), C, "p");
  ASSERT_TRUE(two.has_value()) << two.error().message;
  const auto& all = std::get<ElementExpression::All>(two->node);
  ASSERT_EQ(all.items.size(), 2u);
  EXPECT_EQ(term(all.items[0]).entry, entry("sealed"));
  EXPECT_EQ(term(all.items[1]).entry, entry("static"));

  // A list stays an All even with one item, while the one-key mapping after it is the bare term.
  // Code that walks the tree must handle both shapes for the same meaning.
  auto listed = parse_element_expression(json(R"([{"sealed": true}])"), C, "p");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(std::get<ElementExpression::All>(listed->node).items.size(), 1u);
  auto single = parse_element_expression(json(R"({"sealed": true})"), C, "p");
  ASSERT_TRUE(single.has_value());
  // The term keeps the key as the user wrote it, apart from the table entry, so `sealed` stays
  // `sealed` and is not rewritten to `beSealed`.
  EXPECT_EQ(term(*single).key, "sealed");

  // A negated key with false is the positive term.
  auto positive = parse_element_expression(json(R"({"notBePublic": false})"), C, "p");
  ASSERT_TRUE(positive.has_value());
  // The flag combines the negation in the key with the value: `notBePublic` with false is two
  // negations, so `negated` is false. The key text still reads `notBePublic`, so it must not be
  // used to tell whether a term is negated.
  EXPECT_EQ(term(*positive), (PredicateTerm{"notBePublic", entry("public"), false, NoArgument{}}));
  auto negative = parse_element_expression(json(R"({"arePublic": false})"), S, "p");
  ASSERT_TRUE(negative.has_value());
  // The other half of that rule: a plain key with false gives a negated term.
  EXPECT_TRUE(term(*negative).negated);

  // One input that goes through each kind of nesting: a Not around an Any, a term with names, and
  // a term whose target is a selector with its own `where`.
  auto nested =
      parse_element_expression(json(R"({"not": {"any": [{"haveName": "A"}, {"dependOnAnyTypesThat":
               {"kind": "class", "where": {"resideInNamespace": ["X", "Y"]}}}]}})"),
                               C, "p");
  ASSERT_TRUE(nested.has_value()) << nested.error().message;
  const auto& any =
      std::get<ElementExpression::Any>(std::get<ElementExpression::Not>(nested->node).item->node);
  ASSERT_EQ(any.items.size(), 2u);
  // A single string is stored as a list of one name, so later code has one form to handle.
  EXPECT_EQ(std::get<NamesArgument>(term(any.items[0]).argument).names,
            std::vector<std::string>{"A"});
  const auto& target = std::get<PredicateTarget>(term(any.items[1]).argument);
  // The target holds either a list of names or a selector. The selector is boxed because it may
  // hold an expression, whose terms may hold a target again; stored by value, the type would
  // contain itself.
  const auto& select = *std::get<Box<ElementSelect>>(target.form);
  EXPECT_EQ(select.kind, SelectKind::kClass);
  ASSERT_TRUE(select.where.has_value());
  EXPECT_EQ(term(*select.where).entry, entry("resideInNamespace"));
  // The tree from above is reused because a clone of it has to carry over Not, Any, a name list
  // and a boxed selector; a branch dropped in copying would make the comparison fail.
  const ElementExpression copy = clone_element_expression(*nested);
  EXPECT_EQ(copy, *nested);

  // Here the value, not the key, picks the table entry: `private-protected` selects
  // `havePrivateProtectedGetter`, so the visibility ends up in the entry.
  auto getter =
      parse_element_expression(json(R"({"getterVisibility": "private-protected"})"), S, "p");
  ASSERT_TRUE(getter.has_value());
  EXPECT_EQ(term(*getter).entry, entry("havePrivateProtectedGetter"));
}

TEST(ParseElementExpression, ReadsArguments) {
  const auto C = ExpressionMode::kCondition;
  struct Case {
    std::string_view in;
    AttributeArgument want;
  };
  // The expected values are the positional arguments, the named ones, and the attribute target.
  // Arguments are stored as text: a string without quotes, true as `True`, null as `null`, and a
  // nested list or object as compact JSON, so `[1]` becomes `[1]` and not `1`. Leaving out
  // `attribute` gives a target with no names, whereas the `haveAnyAttributes` forms have no target
  // at all. A lone value counts as a list of one, but null for the named form means no arguments.
  const Case cases[] = {
      {R"({"haveAttributeWithArguments": {"attribute": "Obsolete"}})",
       {{}, {}, PredicateTarget{std::vector<std::string>{"Obsolete"}}}},
      {R"({"haveAttributeWithArguments": {"arguments": [1, "x", true, null, 2.5]}})",
       {{"1", "x", "True", "null", "2.5"}, {}, PredicateTarget{std::vector<std::string>{}}}},
      {R"({"haveAttributeWithNamedArguments": {"arguments": {"a": 1, "b": [1]}}})",
       {{}, {{"a", "1"}, {"b", "[1]"}}, PredicateTarget{std::vector<std::string>{}}}},
      {R"({"haveAnyAttributesWithArguments": true})", {{"True"}, {}, std::nullopt}},
      {R"({"haveAnyAttributesWithArguments": [1, {"k": "v"}]})",
       {{"1", R"({"k":"v"})"}, {}, std::nullopt}},
      {R"({"haveAnyAttributesWithNamedArguments": null})", {{}, {}, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    auto got = parse_element_expression(json(c.in), C, "p");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(std::get<AttributeArgument>(term(*got).argument), c.want);
  }
  auto pattern = parse_element_expression(json(R"({"haveNameMatching": ""})"), C, "p");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(std::get<PatternArgument>(term(*pattern).argument).pattern, "");
  // This key is read in condition mode because its entry is barred from selections. The argument
  // has its own type and keeps the path as text.
  auto diagram = parse_element_expression(json(R"({"adhereToPlantUmlDiagram": "a.puml"})"), C, "p");
  ASSERT_TRUE(diagram.has_value());
  EXPECT_EQ(std::get<DiagramArgument>(term(*diagram).argument).path, "a.puml");
}

// The path passed in grows with each nested key, so a problem inside `not` is reported at
// `r.should.not`. A bad value is reported at its key, as in `r.should.haveName`, but an unknown
// key at the mapping that holds it. List positions are not added: `[{}]` is reported at
// `r.should`, like `{}`.
TEST(ParseElementExpression, RefusesWithPathAndMessage) {
  const auto C = ExpressionMode::kCondition;
  const auto S = ExpressionMode::kSelection;
  struct Case {
    std::string_view in;
    ExpressionMode mode;
    // This is a std::string, unlike the input, because the last row builds its text at run time
    // and a view of that temporary would dangle.
    std::string want;
  };
  // A key far longer than any real one must be refused without a `did you mean` hint, while short
  // unknown keys get one. `long_case` is a named variable because its row keeps only a view of it,
  // so it has to outlive the table.
  const std::string long_key(300, 'q');
  const std::string long_case = R"({")" + long_key + R"(": true})";
  const Case cases[] = {
      {"{}", C,
       "r.should: an empty expression tests nothing; name at least one condition (an empty "
       "`should` would pass every object)"},
      {"[]", C,
       "r.should: an empty expression tests nothing; name at least one condition (an empty "
       "`should` would pass every object)"},
      {"[{}]", C,
       "r.should: an empty expression tests nothing; name at least one condition (an empty "
       "`should` would pass every object)"},
      {"3", C, "r.should: an expression must be a mapping or a list"},
      {R"({"arePublic": true})", C,
       "r.should: `arePublic` is not an element condition key; did you mean `bePublic`?"},
      {R"({"notHaveName": "x"})", S,
       "r.should: `notHaveName` is not an element predicate key; did you mean `doNotHaveName`?"},
      {R"({"exist": true})", S,
       "r.should: `exist` is a condition; it belongs in `should`, not `select.where`"},
      {R"({"all": {}})", C, "r.should.all: must be a list of expressions"},
      {R"({"any": []})", C,
       "r.should.any: an empty `any` tests nothing; list at least one condition"},
      {R"({"getterVisibility": "Public"})", C,
       "r.should.getterVisibility: must be public, protected, internal, protected-internal, "
       "private or private-protected"},
      {R"({"dependOnAnyTypesThat": "X"})", C,
       "r.should.dependOnAnyTypesThat: must be a selector `{ kind, where }`"},
      {R"({"bePublic": "yes"})", C, "r.should.bePublic: must be true or false"},
      {R"({"haveName": 3})", C, "r.should.haveName: must be a string or a list of strings"},
      {R"({"haveName": ["a", ["b"]]})", C, "r.should.haveName: every item must be a string"},
      {R"({"haveNameMatching": 1})", C,
       "r.should.haveNameMatching: must be a regular expression string"},
      {R"({"haveAttributeWithArguments": "A"})", C,
       "r.should.haveAttributeWithArguments: must be { attribute, arguments }"},
      {R"({"haveAttributeWithArguments": {"attr": "A"}})", C,
       "r.should.haveAttributeWithArguments: `attr` is not a key here; use attribute, arguments"},
      {R"({"haveAttributeWithNamedArguments": {"arguments": [1]}})", C,
       "r.should.haveAttributeWithNamedArguments: named arguments must be a mapping of name to "
       "value"},
      {R"({"adhereToPlantUmlDiagram": 1})", C,
       "r.should.adhereToPlantUmlDiagram: must be the path of a .puml file"},
      {R"({"not": {"beSealed": true, "beWhatever": true}})", C,
       "r.should.not: `beWhatever` is not an element condition key; did you mean `beProtected`?"},
      {long_case, C, "r.should: `" + long_key + "` is not an element condition key"},
  };
  for (const Case& c : cases) {
    // Cuts the trace to 60 characters so that the 300-letter key doesn't flood the output; substr
    // stops at the end of shorter inputs.
    SCOPED_TRACE(std::string(c.in.substr(0, 60)));
    // The path is the same for both modes, so selection rows show `r.should` too. The mode
    // argument alone decides which keys are known and which are suggested.
    auto got = parse_element_expression(json(c.in), c.mode, "r.should");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ErrorKind::kConfig);
    EXPECT_EQ(got.error().message, "invalid configuration: " + std::string(c.want));
  }
}

TEST(ReadElementSelect, ReadsAndRefuses) {
  // Two lenient cases sit in this input. A repeated language is kept twice, so code that reads the
  // list must cope with duplicates. An empty `where` list means no filter and leaves the field
  // unset, although the same `[]` given as a condition is refused, because an empty `should` would
  // pass everything.
  auto ok =
      read_element_select(json(R"({"kind": "method", "language": ["python", "python"], "where": [],
               "includeReferenced": true})"),
                          "r.select");
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->kind, SelectKind::kMethod);
  EXPECT_EQ(ok->language,
            (std::vector<model::Language>{model::Language::kPython, model::Language::kPython}));
  EXPECT_FALSE(ok->where.has_value());
  EXPECT_TRUE(ok->include_referenced);

  struct Case {
    std::string_view in, want;
  };
  // `kind` 1 gets the same message as a missing kind, while an unknown word gets the list of
  // kinds. An empty `language` list is an error and not a synonym for leaving the key out, since
  // it would select nothing. Language names must match in case: `TypeScript` is refused.
  const Case cases[] = {
      {"[]", "r.select: `select` must be { kind, where }"},
      {R"({"kind": "class", "filter": 1})",
       "r.select: `filter` is not a select key; use kind, language, where and includeReferenced"},
      {R"({"where": {}})", "r.select: `select.kind` is required"},
      {R"({"kind": 1})", "r.select: `select.kind` is required"},
      {R"({"kind": "enum"})",
       "r.select: `enum` is not a select kind; use type, class, interface, attribute, member, "
       "field, method, property, function, module"},
      {R"({"kind": "type", "language": []})",
       "r.select: `select.language` is an empty list, which would select nothing; name a "
       "language or leave the key out"},
      {R"({"kind": "type", "language": "TypeScript"})",
       "r.select.language: `TypeScript` is not a language; use typescript, javascript, dotnet or "
       "python"},
      {R"({"kind": "type", "language": 1})",
       "r.select.language: must be a string or a list of strings"},
      {R"({"kind": "type", "includeReferenced": "yes"})",
       "r.select: `select.includeReferenced` must be true or false"},
      {R"({"kind": "type", "where": {"exist": true}})",
       "r.select.where: `exist` is a condition; it belongs in `should`, not `select.where`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    auto got = read_element_select(json(c.in), "r.select");
    ASSERT_FALSE(got.has_value());
    // The rows leave out the prefix that all these messages share, and it is added here.
    EXPECT_EQ(got.error().message, "invalid configuration: " + std::string(c.want));
  }
}

TEST(PredicateNotes, ExplainLanguagesAndKinds) {
  using model::Language;
  // For .NET no predicate has a note, which makes it the language the others are measured against.
  // Going through the whole table means a new entry is checked without touching this test.
  for (std::size_t i = 0; i < kPredicateCount; ++i) {
    EXPECT_FALSE(explain_predicate_for_language(i, Language::kDotnet).has_value());
  }
  // A note has a class and a text. In these checks class 2 comes with a text saying the language
  // lacks the thing or it is not analysed, and class 1 with `__init__`, the Python counterpart of
  // a constructor. The text depends on the language as well as the predicate: `haveInitOnlySetter`
  // has one reason for TypeScript and another for Python.
  EXPECT_EQ(explain_predicate_for_language(entry("haveInitOnlySetter"), Language::kTypeScript),
            (LanguageNote{2, "the language has no init-only setters"}));
  EXPECT_EQ(explain_predicate_for_language(entry("haveInitOnlySetter"), Language::kPython),
            (LanguageNote{2, "accessors have no access level of their own"}));
  EXPECT_EQ(explain_predicate_for_language(entry("callAny"), Language::kPython),
            (LanguageNote{2, "method bodies are not analysed"}));
  // JavaScript gets no note for a predicate that Python cannot answer, so notes must be looked up
  // per language and not carried over from one to another.
  EXPECT_FALSE(explain_predicate_for_language(entry("callAny"), Language::kJavaScript));
  EXPECT_EQ(explain_predicate_for_language(entry("constructor"), Language::kPython),
            (LanguageNote{1, "`__init__`"}));
  EXPECT_FALSE(explain_predicate_for_language(entry("constructor"), Language::kTypeScript));
  EXPECT_EQ(explain_predicate_for_language(entry("public"), Language::kJavaScript)->note_class, 1);

  struct Case {
    std::string_view predicate;
    SelectKind kind;
    std::optional<std::string_view> want;
  };
  // std::nullopt means the predicate fits the kind; otherwise the text says why it does not.
  // `member` gets no note for `readOnly` or `constructor`, although `method` and `property`
  // respectively do. The reasons are specific to the pair: `static` is turned down for a function
  // but not for a class, and `abstract` for a field but not for a method.
  const Case cases[] = {
      {"readOnly", SelectKind::kField, std::nullopt},
      {"readOnly", SelectKind::kProperty, std::nullopt},
      {"readOnly", SelectKind::kMember, std::nullopt},
      {"readOnly", SelectKind::kMethod, "a method is never read-only; a field or property is"},
      {"adhereToPlantUmlDiagram", SelectKind::kFunction, std::nullopt},
      {"adhereToPlantUmlDiagram", SelectKind::kModule,
       "a diagram's components hold types; select `type`, `class`, `interface`, `attribute` or "
       "`function`"},
      {"abstract", SelectKind::kMethod, std::nullopt},
      {"abstract", SelectKind::kField, "a field cannot be abstract"},
      {"static", SelectKind::kFunction, "a function is not a type"},
      {"static", SelectKind::kClass, std::nullopt},
      {"nested", SelectKind::kModule, "a module is not a type"},
      {"constructor", SelectKind::kProperty, "only a method has this"},
      {"constructor", SelectKind::kMember, std::nullopt},
      {"haveSetter", SelectKind::kMethod, "only a property has accessors"},
      {"sealed", SelectKind::kInterface, "an interface is neither sealed nor a record"},
      {"haveName", SelectKind::kModule, std::nullopt},
      {"public", SelectKind::kModule, "a module has no visibility of its own"},
  };
  for (const Case& c : cases) {
    // The trace names the predicate but not the kind, so for one with several rows, such as
    // `readOnly`, the expected text tells them apart.
    SCOPED_TRACE(std::string(c.predicate));
    EXPECT_EQ(explain_predicate_for_kind(entry(c.predicate), c.kind), c.want);
  }
}

}  // namespace
}  // namespace aw::config
