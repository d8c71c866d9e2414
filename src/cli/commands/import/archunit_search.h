// The expression searches of the C# test importer that need nothing but the expression tree:
// the assertions a statement makes on a rule, the polarity of a NetArchTest result check, the
// loader chains of an expression and the texts that look like rule chains. None recurses.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/import/cs_expr.h"

namespace aw::cli {

// One assertion call found in an expression: its recorded method name, the asserted
// expression (the rule chain or a name that stands for it), the call's arguments as recorded,
// and whether the test expects the rule to be broken.
struct AssertionFinding {
  std::string name;
  CsExpr chain;
  std::vector<CsArgument> arguments;
  bool expects_failure = false;
};

// Extension methods that assert the rule they are called on, with their expects-failure flag.
using AssertingExtensions = std::map<std::string, bool, std::less<>>;

// Appends the assertions of the expression in walk order; `negated` says whether the search
// starts inside a negation.
void find_assertions(const CsExpr& expr,
                     bool negated,
                     const AssertingExtensions& extensions,
                     std::vector<AssertionFinding>& out);

// The object of `x.Should()` (no arguments), else the expression itself.
const CsExpr& strip_should_call(const CsExpr& expr);

// The check of `target` (such as result.IsSuccessful) that the expression makes: 0 when it is
// asserted true, 1 when asserted false, 2 when not asserted, 3 when it is only compared with
// something that is no literal (another result), which asserts no verdict.
int success_assertion_polarity(const CsExpr& expr, const CsExpr& target, bool negated);

// The `V.IsSuccessful` expression of a NetArchTest result variable.
CsExpr is_successful_target(std::string_view variable);

// Whether the rendered C# reads as a rule chain: it holds ".Should()", ".ShouldNot()" or
// "Slices()", or begins with an entry point of the element kinds and "(", or with "Types.In".
bool text_looks_like_rule_chain(std::string_view rendered);

// Appends the ArchLoader chains of the expression in walk order; `inside_chain` is true when the
// expression is already part of a larger chain. The pointers refer into `expr`.
void find_loader_chains(const CsExpr& expr, bool inside_chain, std::vector<const CsExpr*>& found);

}  // namespace aw::cli
