// The rule sentences of every family and every forbidden case, and the order the cases are
// tested in.
#include "cli/commands/rule_sentences.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"

namespace aw::cli {
namespace {

// Builds a rule from JSON text in two steps, parse_json and then rule_from_value, so the tests
// state rules with the keys of a rule record and not as struct fields. The sentence tests and the
// checks of uses_capture_reference take their rules from here.
config::Rule rule_of(std::string_view json) {
  Result<model::JsonValue> value = model::parse_json(json);
  // An expectation, not an assertion: GoogleTest's ASSERT macros leave the function with a bare
  // return, which compiles only where it returns void. The streamed text names the rule that
  // failed.
  EXPECT_TRUE(value.has_value()) << json;
  Result<config::Rule> rule = config::rule_from_value(value->take_object());
  EXPECT_TRUE(rule.has_value()) << json;
  // A rule that was refused becomes a default one. Its failure is already recorded above, so the
  // table can go on to its next row.
  return rule.has_value() ? *rule : config::Rule{};
}

// The case numbers in the table are a precedence: of the cases a rule fits, the lowest gives the
// sentence. A rule with both circular and couldNotResolve reads as case 5, the import cycle, and
// not as case 6. Several rows set the keys of a later case on purpose, so that a changed order of
// tests in the renderer fails here.
TEST(RuleSentences, EveryFamilyAndCase) {
  struct Case {
    RuleFamily family;
    // Views of string literals, which last as long as the program, so the table copies no text.
    std::string_view rule, want;
  };
  // The raw strings need the delimiter j because a pattern such as ^src/(a) puts a parenthesis
  // right before a quote, which would end a plain raw string. Backslashes stay as typed, so a
  // doubled one is JSON's escape for a single one. A list of patterns is joined before it is
  // described, and only the anchor at the very start goes: ^a/ and ^b/ read as a/|^b/.
  const Case kCases[] = {
      // Forbidden, case 8, with qualifiers.
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/"},"to":{"path":"^lib/","dependencyTypes":["npm-dev"]}})j",
       "Files matching `src/` may not import files matching `lib/`, through a npm-dev "
       "dependency."},
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/"},"to":{"dependencyTypes":["npm-dev","npm-peer"],
           "dependencyTypesNot":["npm","core"],"dynamic":false,
           "moreThanOneDependencyType":true,"ancestor":true}})j",
       "Files matching `src/` may not import files, through a npm-dev or npm-peer dependency, "
       "ignoring npm and core dependencies, with a static import, when the target is listed in "
       "more than one dependencies section, in a folder above their own."},
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/"},"to":{"dynamic":true,"ancestor":true}})j",
       "Files matching `src/` may not import files, with a dynamic import, in a folder above "
       "their own."},
      // False flags add no clause except `dynamic`.
      {RuleFamily::kForbidden,
       R"j({"to":{"moreThanOneDependencyType":false,"ancestor":false,"circular":false}})j",
       "Files may not import files."},
      {RuleFamily::kForbidden, R"j({"to":{"pathNot":"\\.d\\.ts$"}})j",
       "Files may not import files (except `.d.ts`)."},
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/","pathNot":"\\.spec\\.ts$"},"to":{"path":["^a/","^b/"]}})j",
       "Files matching `src/` (except `.spec.ts`) may not import files matching `a/|^b/`."},
      // Case 7: a capture reference.
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/([^/]+)/"},"to":{"path":"^src/([^/]+)/","pathNot":"^src/$1/"}})j",
       "Files under `src/<x>/` may not import files under `src/<y>/` unless x = y."},
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/([^/]+)/","pathNot":"x"},"to":{"pathNot":"^src/$1/",
           "dynamic":true}})j",
       "Files under `src/<x>/` may not import files under `anything` unless x = y, with a "
       "dynamic import."},
      // "$1" without a group on the from side is no capture reference.
      {RuleFamily::kForbidden, R"j({"from":{"path":"^src/"},"to":{"pathNot":"^src/$1/"}})j",
       "Files matching `src/` may not import files (except `src/$1/`)."},
      // Case 6, without qualifiers.
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/"},"to":{"couldNotResolve":true,"dependencyTypes":["npm"]}})j",
       "Files matching `src/` may not import anything that does not resolve."},
      // Case 5.
      {RuleFamily::kForbidden, R"j({"from":{},"to":{"circular":true}})j",
       "Files may not be part of an import cycle."},
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/"},"to":{"circular":true,"couldNotResolve":true,"dynamic":true}})j",
       "Files matching `src/` may not be part of an import cycle, with a dynamic import."},
      // Case 4.
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/"},"to":{"path":"^test/","reachable":true,"circular":true}})j",
       "Files matching `src/` may not reach files matching `test/`, directly or through other "
       "modules."},
      // Case 3 wins over a capture reference.
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^src/index"},"to":{"path":"^src/","reachable":false}})j",
       "Every file matching `src/` must be reachable from a file matching `src/index`."},
      {RuleFamily::kForbidden,
       R"j({"from":{"path":"^(a)/"},"to":{"pathNot":"^b/$1","reachable":false}})j",
       "Every file (except `b/$1`) must be reachable from a file matching `<x>/`."},
      // Case 2.
      {RuleFamily::kForbidden, R"j({"from":{"orphan":true},"to":{}})j",
       "Every file must import another module or be imported by one."},
      {RuleFamily::kForbidden,
       R"j({"from":{"orphan":true,"path":"^src/"},"to":{"circular":true}})j",
       "Every file matching `src/` must import another module or be imported by one."},
      // Case 1 wins over everything.
      {RuleFamily::kForbidden,
       R"j({"module":{"path":"^src/util/","numberOfDependentsLessThan":2},"to":{}})j",
       "No file matching `src/util/` may have fewer than 2 dependents among files."},
      {RuleFamily::kForbidden,
       R"j({"module":{"path":"^src/util/","numberOfDependentsLessThan":2,
           "numberOfDependentsMoreThan":10},"from":{"orphan":true,"path":"^src/"},"to":{}})j",
       "No file matching `src/util/` may have fewer than 2 and more than 10 dependents among "
       "files matching `src/`."},
      {RuleFamily::kForbidden, R"j({"module":{"pathNot":"^a/","numberOfDependentsMoreThan":0}})j",
       "No file (except `a/`) may have more than 0 dependents among files."},
      // Required.
      {RuleFamily::kRequired, R"j({"module":{"path":"^src/"},"to":{"path":"^lib/"}})j",
       "Every file matching `src/` must import a file matching `lib/`."},
      {RuleFamily::kRequired,
       R"j({"module":{"path":"^src/"},"to":{"path":"^lib/","reachable":true,"dynamic":true}})j",
       "Every file matching `src/` must reach a file matching `lib/`."},
      {RuleFamily::kRequired, R"j({"to":{"path":"^lib/"}})j",
       "Every file must import a file matching `lib/`."},
      // Allowed: no qualifiers, no cases.
      {RuleFamily::kAllowed, R"j({})j",
       "Imports from files to files are allowed; an import no allowed entry covers is a "
       "violation."},
      {RuleFamily::kAllowed,
       R"j({"from":{"path":"^src/(a)"},"to":{"path":"^lib/","circular":true,"dynamic":true}})j",
       "Imports from files matching `src/<x>` to files matching `lib/` are allowed; an import "
       "no allowed entry covers is a violation."},
      // Keys the sentence does not read change nothing.
      {RuleFamily::kForbidden,
       R"j({"name":"n","severity":"error","comment":"c","from":{"path":"^a/",
           "language":"typescript"},"to":{"path":"^b/","license":"GPL","viaNot":"^c/",
           "moreUnstable":true,"dependencyKind":"field"}})j",
       "Files matching `a/` may not import files matching `b/`."},
  };
  for (const Case& c : kCases) {
    // All rows fail at the same source line, so the trace adds the rule's JSON to tell them apart.
    SCOPED_TRACE(c.rule);
    // The style is left out, which also checks that patterns are described by default.
    EXPECT_EQ(render_rule_sentence(c.family, rule_of(c.rule)), c.want);
  }
}

TEST(RuleSentences, SidesAndHelpers) {
  // Without a pattern the bare noun is left, and the placeholder goes unused.
  EXPECT_EQ(describe_rule_side(std::nullopt, std::nullopt, "x", Noun::kSingular), "file");
  EXPECT_EQ(describe_rule_side("^src/", "\\.spec\\.ts$", "x", Noun::kPlural),
            "files matching `src/` (except `.spec.ts`)");
  // The placeholder takes the place of the capture group, in angle brackets, on the except side as
  // well: ^(a) with y reads as <y>.
  EXPECT_EQ(describe_rule_side(std::nullopt, "^(a)", "y", Noun::kPlural), "files (except `<y>`)");
  EXPECT_EQ(capitalize_first(""), "");
  EXPECT_EQ(capitalize_first("files x"), "Files x");
  // The first character is two UTF-8 bytes, so a mapping byte by byte would miss it. Only that
  // character changes: c3 a9 becomes c3 89 at the start, while the same pair at the end stays.
  EXPECT_EQ(capitalize_first("\xc3\xa9t\xc3\xa9"), "\xc3\x89t\xc3\xa9");
  // The German sharp s maps to two letters.
  EXPECT_EQ(capitalize_first("\xc3\x9f"), "SS");
  EXPECT_EQ(joined_side_pattern(std::nullopt), std::nullopt);
  // An empty list joins to the empty text, which counts as no pattern, so such a side reads like
  // one without the key.
  EXPECT_EQ(joined_side_pattern(model::Patterns{std::vector<std::string>{}}), std::nullopt);
  EXPECT_EQ(joined_side_pattern(model::Patterns{std::vector<std::string>{"a", "b"}}), "a|b");
  // A group on the from side is not enough; the to side must refer to it with $1, as in the next
  // check.
  EXPECT_FALSE(uses_capture_reference(rule_of(R"j({"from":{"path":"(a)"}})j")));
  EXPECT_TRUE(
      uses_capture_reference(rule_of(R"j({"from":{"path":"(a)"},"to":{"pathNot":"$1"}})j")));
}

TEST(RuleSentences, PatternsAsWrittenKeepEveryCharacter) {
  struct Case {
    std::string_view text, want;
  };
  // The fence outgrows the longest run inside: a run of one takes two backticks, a run of two
  // takes three. Blanks go inside the fence where a backtick at the edge would merge with it.
  // Markdown strips one blank from each end when both ends have one, so a text like that gets one
  // more on each side; a text of blanks alone is not stripped and stays as it is.
  const Case kCases[] = {
      {R"(\.spec\.[jt]s$)", R"(`\.spec\.[jt]s$`)"},
      {"a`b", "``a`b``"},
      {"`a``", "``` `a`` ```"},
      {" a ", "`  a  `"},
      {" ", "` `"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(markdown_code_span(c.text), c.want);
  }
  // The group here spans src/ and one folder name. A file in src/a/ captures src/a, so the
  // exception becomes ^src/a/ and imports within that folder stay allowed.
  const config::Rule rule = rule_of(
      R"j({"from":{"path":"^(src/[^/]+)/","pathNot":"\\.d\\.ts$"},
          "to":{"path":"^src/","pathNot":"^$1/"}})j");
  // A pattern kept as written has no <x> to compare with <y>, so the sentence ends by saying what
  // $1 stands for.
  EXPECT_EQ(render_rule_sentence(RuleFamily::kForbidden, rule, PatternStyle::kAsWritten),
            "Files under `^(src/[^/]+)/` may not import files under `^src/` unless they match "
            "`^$1/`, where $1 is what the first group of the importing side captured.");
  // A rule without a capture reference, to check that the style reaches the other cases too: the
  // anchor and the escapes stay in the except part.
  const config::Rule orphans = rule_of(R"j({"from":{"orphan":true,"pathNot":"\\.d\\.ts$"}})j");
  EXPECT_EQ(render_rule_sentence(RuleFamily::kForbidden, orphans, PatternStyle::kAsWritten),
            "Every file (except `\\.d\\.ts$`) must import another module or be imported by one.");
}

}  // namespace
}  // namespace aw::cli
