// Tests of the element, slice and diagram rule readers.
#include "config/elements_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "model/json_reader.h"

namespace aw::config {
namespace {

// Parses test input and hands back the value itself. ASSERT macros need a void function, so bad
// JSON is recorded with EXPECT and the input text is printed; the caller then goes on with a
// default JsonValue. If a reader test fails in an odd way, look first for a parse failure reported
// from here, because the reader may have been given the default value instead of the written one.
model::JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? std::move(*v) : model::JsonValue();
}

TEST(ReadElementRules, ReadsEntriesInOrder) {
  // An empty list is a valid family: the reader succeeds with no rules. That differs from an empty
  // object, which the refusal test below expects to fail as not being a list.
  auto empty = read_element_rules(json("[]"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // The first entry sets most of the metadata beside its own keys, and the second gives only what
  // an element rule needs, so one parse covers both the values read and the defaults. The two
  // `should` forms differ too: a mapping in the first entry, a list in the second.
  auto rules = read_element_rules(json(R"([
    {"name": "services-sealed", "severity": "warn", "fix": "seal it", "expires": "2030-01-31",
     "select": {"kind": "class", "where": {"haveNameEndingWith": "Service"}},
     "should": {"beSealed": true}, "because": "no inheritance", "allowEmpty": true},
    {"name": "b", "select": {"kind": "module"}, "should": [{"exist": true}]}
  ])"));
  ASSERT_TRUE(rules.has_value()) << rules.error().message;
  // ASSERT stops the test here, before the indexing below could reach past a shorter vector.
  ASSERT_EQ(rules->size(), 2u);
  const ElementRule& first = (*rules)[0];
  EXPECT_EQ(first.name, "services-sealed");
  EXPECT_EQ(first.metadata.severity, model::Severity::kWarn);
  EXPECT_EQ(first.metadata.fix, "seal it");
  EXPECT_EQ(first.metadata.expires, (CalendarDate{2030, 1, 31}));
  EXPECT_TRUE(first.metadata.allow_empty);
  EXPECT_EQ(first.select.kind, SelectKind::kClass);
  EXPECT_EQ(first.because, "no inheritance");
  // The key `beSealed` is stored as the table entry `sealed`, with its `be` prefix stripped.
  // std::get also checks the shape: a mapping with one key must give a bare term, and any other
  // alternative in the node would throw std::bad_variant_access.
  EXPECT_EQ(std::get<PredicateTerm>(first.should.node).entry, *find_predicate("sealed"));
  // The second entry writes no `severity`, so this pins the default: a rule counts as an error
  // unless it says otherwise.
  EXPECT_EQ((*rules)[1].metadata.severity, model::Severity::kError);
}

// Each input goes to the reader of its family, and the whole message is compared, so a changed
// word, key list or path in a message fails here. Several inputs hold more than one problem on
// purpose, which fixes the order of the checks as well as their texts.
TEST(ReadRules, RefuseWithTheFirstProblem) {
  struct Case {
    std::string_view family;
    std::string_view in;
    std::string_view want;
  };
  // Examples of the order these rows pin: `examples` is reported before the unknown `selekt`; a
  // bad `expires` before the missing `select`; a bad `graph` before `segments` 0 and the missing
  // `matching` and `should`. An entry is called by its position until its name is known, so the
  // string after two good slices is `rules.slices[2]`, while later problems use `[e]` or `[s]`.
  // The last input needs the raw string delimiter `j`, since `(?=b)"` contains the characters that
  // would end a plain raw string.
  const Case cases[] = {
      {"elements", R"({"a": 1})", "invalid configuration: rules.elements must be a list"},
      {"slices", R"({})", "invalid configuration: rules.slices must be a list"},
      {"diagrams", R"("x")", "invalid configuration: rules.diagrams must be a list"},
      {"slices",
       R"([{"name": "a", "matching": "x", "should": "beFreeOfCycles"},
           {"name": "b", "matching": "x", "should": "beFreeOfCycles"}, "third"])",
       "invalid configuration: rules.slices[2] must be an object"},
      {"elements", R"([{"name": 3}])", "invalid configuration: rules.elements[0] needs a `name` (a string)"},
      {"elements", R"([{"name": "e", "examples": {}, "selekt": 1}])",
       "invalid configuration: rules.elements[e]: `examples` is a dependency rule's key (`\"from -> to\"` edges for "
       "`archwarden test`); an element rule has none, so remove it"},
      {"elements", R"([{"name": "e", "matching": "x"}])",
       "invalid configuration: rules.elements[e]: `matching` is not a key here; use name, comment, fix, severity, "
       "expires, owner, since, deprecated, replacedBy, allowEmpty, because, select, should"},
      {"elements", R"([{"name": "e", "expires": 5}])",
       "invalid configuration: `rules.elements[e].expires`: a date, YYYY-MM-DD, not the number 5"},
      {"elements", R"([{"name": "e", "expires": "2030-02-30"}])",
       "invalid configuration: `rules.elements[e].expires`: a date, YYYY-MM-DD, not the string \"2030-02-30\""},
      {"elements", R"([{"name": "e", "severity": "fatal"}])",
       "invalid configuration: `rules.elements[e].severity`: one of ignore, info, warn, error, not the string \"fatal\""},
      {"elements", R"([{"name": "e", "allowEmpty": "yes"}])",
       "invalid configuration: `rules.elements[e].allowEmpty`: true or false, not the string \"yes\""},
      {"elements", R"([{"name": "e", "should": {"beSealed": true}}])",
       "invalid configuration: rules.elements[e]: `select` is required"},
      {"elements", R"([{"name": "e", "select": {"kind": "class"}}])",
       "invalid configuration: rules.elements[e]: `should` is required"},
      {"elements", R"([{"name": "e", "select": {"kind": "klass"}, "should": {}}])",
       "invalid configuration: rules.elements[e].select: `klass` is not a select kind; use type, class, interface, "
       "attribute, member, field, method, property, function, module"},
      {"elements", R"([{"name": "e", "select": {"kind": "class"}, "should": {}}])",
       "invalid configuration: rules.elements[e].should: an empty expression tests nothing; name at least one condition "
       "(an empty `should` would pass every object)"},
      {"elements", R"([{"name": "e", "select": {"kind": "class"}, "should": {"beSealed": true},
                        "because": 1}])",
       "invalid configuration: rules.elements[e]: `because` must be a string"},
      {"diagrams", R"([{"name": "d", "select": {"kind": "type"}}])",
       "invalid configuration: rules.diagrams[d]: `adhereTo` is required: the .puml file"},
      {"diagrams", R"([{"name": "d", "select": {"kind": "type"}, "adhereTo": 1}])",
       "invalid configuration: rules.diagrams[d]: `adhereTo` must be a string"},
      {"slices", R"([{"name": "s", "matching": "x"}])",
       "invalid configuration: rules.slices[s]: `should` must be notDependOnEachOther, beFreeOfCycles or a list of them"},
      {"slices", R"([{"name": "s", "matching": "x", "should": [1]}])",
       "invalid configuration: rules.slices[s]: `should` must be notDependOnEachOther, beFreeOfCycles or a list of them"},
      {"slices", R"([{"name": "s", "matching": "x", "should": []}])",
       "invalid configuration: rules.slices[s]: `should` lists no condition; use notDependOnEachOther, beFreeOfCycles or "
       "both"},
      {"slices", R"([{"name": "s", "matching": "x", "should": ["beAcyclic"]}])",
       "invalid configuration: rules.slices[s].should: `beAcyclic` is not a slice condition; use notDependOnEachOther or "
       "beFreeOfCycles"},
      {"slices", R"([{"name": "s", "should": "beFreeOfCycles"}])",
       "invalid configuration: rules.slices[s]: `matching` is required, for example \"MyApp.(*)\""},
      {"slices", R"([{"name": "s", "matching": "x", "should": "beFreeOfCycles", "ignore": [2]}])",
       "invalid configuration: rules.slices[s].ignore: every item must be a string"},
      {"slices", R"([{"name": "s", "matching": "x", "should": "beFreeOfCycles", "where": 2}])",
       "invalid configuration: rules.slices[s]: `where` must be a string"},
      {"slices", R"([{"name": "s", "matching": "x", "should": "beFreeOfCycles", "graph": {}}])",
       "invalid configuration: `rules.slices[s].graph` removes nothing; write `ignore`, `dependencyTypesNot`, "
       "`modulesNot`, `chainsThrough` or `redirect`, or remove it"},
      {"slices", R"([{"name": "s", "graph": {"ignore": [{}]}, "segments": 0}])",
       "invalid configuration: `rules.slices[s].graph.ignore[0]` has neither `from` nor `to`, so it would remove every "
       "edge; name the importer, the imported module or both"},
      {"slices", R"([{"name": "s", "graph": {"chainsThrough": "^a"}, "segments": 0}])",
       "invalid configuration: rules.slices[s]: `graph.chainsThrough` restricts the chains of a reachability rule; a "
       "slice edge is one import, so there is no chain to restrict"},
      {"slices", R"([{"name": "s", "graph": {"redirect": {}}}])",
       "invalid configuration: `rules.slices[s].graph.redirect` must be a list of `{ to, into }` entries"},
      {"slices", R"([{"name": "s", "graph": {"redirect": [{"into": "a"}]}}])",
       "invalid configuration: `rules.slices[s].graph.redirect[0]` has no `to`; name the modules whose imports lead "
       "elsewhere"},
      {"slices", R"([{"name": "s", "graph": {"redirect": [{"to": "a"}]}}])",
       "invalid configuration: `rules.slices[s].graph.redirect[0].into` must be the path of the module the imports lead "
       "to"},
      {"slices", R"([{"name": "s", "graph": {"ignore": "a"}}])",
       "invalid configuration: `rules.slices[s].graph.ignore` must be a list of `{ from, to }` entries"},
      {"slices", R"([{"name": "s", "graph": {"modulesNot": 3}}])",
       "invalid configuration: rules.slices[s]: `graph`: data did not match any variant of untagged enum Patterns"},
      {"slices", R"j([{"name": "s", "graph": {"modulesNot": ["^a", "(?=b)"]}}])j",
       "rule `s`, graph.modulesNot: pattern `^a|(?=b)` uses (?=...) lookahead, which has no "
       "linear-time equivalent; rewrite it without lookaround or backreferences"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    const auto value = json(c.in);
    // The three readers return different Result types, so the error is copied out of each branch;
    // `got` is gone by the time the shared checks run.
    Error error;
    if (c.family == "elements") {
      auto got = read_element_rules(value);
      // A reader that accepts a bad input ends the whole test here, so the remaining rows are not
      // tried. A wrong message below is only recorded and the loop goes on.
      ASSERT_FALSE(got.has_value());
      error = got.error();
    } else if (c.family == "slices") {
      auto got = read_slice_rules(value);
      ASSERT_FALSE(got.has_value());
      error = got.error();
    } else {
      // Whatever is neither `elements` nor `slices` lands here, so a misspelt family in a new row
      // would be read as diagrams.
      auto got = read_diagram_rules(value);
      ASSERT_FALSE(got.has_value());
      error = got.error();
    }
    EXPECT_EQ(error.kind, ErrorKind::kConfig);
    // The prefix is part of the expected text because not every message has it. The lookahead row
    // starts with the rule name instead, and its message shows the two patterns `^a` and `(?=b)`
    // joined into `^a|(?=b)`; its kind must still be kConfig.
    EXPECT_EQ(error.message, c.want);
  }
}

TEST(ReadSliceRules, ReadsConditionsSegmentsAndGraph) {
  // The shortest forms: `should` as a single string becomes a vector of one condition, and
  // `segments` 1 is the smallest value allowed, the counterpart of the refused 0 below. With no
  // `ignore` key the list is empty.
  auto one = read_slice_rules(json(R"([{"name": "s", "matching": "src/(*)/",
                                        "should": "beFreeOfCycles", "segments": 1}])"));
  ASSERT_TRUE(one.has_value()) << one.error().message;
  EXPECT_EQ((*one)[0].should, std::vector<SliceCondition>{SliceCondition::kBeFreeOfCycles});
  EXPECT_EQ((*one)[0].segments, std::optional<std::uint64_t>(1));
  EXPECT_TRUE((*one)[0].ignore.empty());

  // The longer forms: the `should` list keeps its order and its repeats, so four words give four
  // conditions and the third is again kNotDependOnEachOther. A plain string for `ignore` becomes a
  // list of one. The graph filter is accepted with only `from`, since one side is enough to limit
  // what an `ignore` item removes.
  auto four = read_slice_rules(json(R"([{"name": "s", "matching": "x", "ignore": "a",
      "should": ["notDependOnEachOther", "beFreeOfCycles", "notDependOnEachOther",
                 "beFreeOfCycles"],
      "graph": {"ignore": [{"from": ["^a", "^b"]}]}}])"));
  ASSERT_TRUE(four.has_value()) << four.error().message;
  EXPECT_EQ((*four)[0].should.size(), 4u);
  EXPECT_EQ((*four)[0].should[2], SliceCondition::kNotDependOnEachOther);
  EXPECT_EQ((*four)[0].ignore, std::vector<std::string>{"a"});
  ASSERT_TRUE((*four)[0].graph.has_value());

  // Each text is spliced into the JSON unquoted, so the first three arrive as numbers and the
  // last, which carries its own quotes, as a string. Zero, a negative number, a fraction and a
  // numeric string all get the same message: the value is refused, not rounded or converted.
  for (std::string_view segments : {"0", "-1", "2.5", "\"2\""}) {
    SCOPED_TRACE(std::string(segments));
    auto got = read_slice_rules(json(std::string(R"([{"name": "s", "matching": "x",
        "should": "beFreeOfCycles", "segments": )") +
                                     std::string(segments) + "}]"));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message,
              "invalid configuration: rules.slices[s]: `segments` must be a whole number from 1");
  }
}

// A diagram rule has a path where the other families have `should`, so an entry with `name`,
// `select` and `adhereTo` is complete. The path is compared as plain text, without opening a file.
TEST(ReadDiagramRules, KeepsTheDiagramPathAsWritten) {
  auto got =
      read_diagram_rules(json(R"([{"name": "d", "select": {"kind": "class"}, "adhereTo": ""}])"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ((*got)[0].adhere_to, "");
  EXPECT_EQ((*got)[0].select.kind, SelectKind::kClass);
}

}  // namespace
}  // namespace aw::config
