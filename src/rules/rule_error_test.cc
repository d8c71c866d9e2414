// The texts of the rule errors and of the evaluation errors.
#include "rules/rule_error.h"

#include <gtest/gtest.h>

namespace aw::rules {
namespace {

// Each case pairs an error with its complete text, so a change of wording, quoting or punctuation
// in any of these texts fails here.
TEST(RuleError, Texts) {
  using E = RuleError;
  // `want` is a view of a string literal, so it stays valid for the whole program.
  struct Case {
    RuleError error;
    std::string_view want;
  } cases[] = {
      {{E::NameNotFound{"r", "type `A.B`"}},
       "rule `r`: type `A.B` does not exist in the analysed code; check the spelling, or that the "
       "assembly or package that defines it is part of the run"},
      {{E::NoMeaningInLanguage{"r", "sealed", "python", "classes cannot be sealed"}},
       "rule `r`: `sealed` has no meaning in python (classes cannot be sealed); scope the rule "
       "with select.language or remove the key"},
      {{E::UndecodableAttributeArguments{"r", "attributes", "Obsolete", "C.M"}},
       "rule `r`: the arguments of attribute `Obsolete` on `C.M` could not be decoded (a "
       "malformed value, or an enum from an assembly that is not part of the run), so "
       "`attributes` cannot be answered; add the assembly that defines the enum to the run, or "
       "scope the rule away from it"},
      {{E::NoMeaningForKind{"r", "abstract", "function", "functions are never abstract"}},
       "rule `r`: `abstract` has no meaning for `kind: function` objects (functions are never "
       "abstract); select a kind it applies to or remove the key"},
      {{E::PropertyNotCarried{"r", "from", "namespace", "typescript", "no namespaces"}},
       "rule `r`: `from.namespace` reads a property typescript modules do not carry (no "
       "namespaces); add `from.language` without typescript, or remove the key"},
      {{E::InvalidPattern{"r", "(["}}, "rule `r`: `([` is not a valid pattern"},
      {{E::Message{"allowed[2]", "text"}}, "rule `allowed[2]`: text"},
      {{E::UnclearSliceAssignment{"s", "A.B.C", "A.(*).C"}},
       "rule `s`: \"A.B.C\" is not clearly assignable to a slice with the pattern: \"A.(*).C\"; "
       "make the pattern's postfix occur after its prefix in every matching namespace"},
      {{E::GraphOnDotnetSlices{"s", "App.(*)"}},
       "rule `s`: `graph` narrows module imports, but the rule slices .NET types (\"App.(*)\"), "
       "which are joined by type dependencies; remove `graph`, or match only TypeScript, "
       "JavaScript or Python modules"},
  };
  // One table covers both levels: a rule error must read the same when shown directly and when
  // wrapped in an evaluation error.
  for (const Case& c : cases) {
    EXPECT_EQ(display_rule_error(c.error), c.want);
    EXPECT_EQ(display_evaluation_error(EvaluationError::invalid_rule(c.error)), c.want);
    // Each expected text opens with "rule `", which is six characters, so the rule name starts at
    // index 6. For `allowed[2]` the ten characters from there must equal what `rule()` returns.
    EXPECT_EQ(c.error.rule(), c.want.substr(6, c.error.rule().size()));
  }
  // A document error belongs to no rule, so its text has a prefix of its own in place of the rule
  // name.
  Error invalid = to_error(EvaluationError::invalid_document("expected value"));
  EXPECT_EQ(invalid.message, "the annotated graph is not a valid document: expected value");
  // The conversion must also keep the class of the failure: a faulty rule counts as a
  // configuration error.
  EXPECT_EQ(to_error(EvaluationError::invalid_rule({E::Message{"r", "t"}})).kind,
            ErrorKind::kConfig);
}

}  // namespace
}  // namespace aw::rules
