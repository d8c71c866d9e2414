// The rule chains that the tests of a C# test suite assert, found in the methods of the test
// files and evaluated, and the tests of ArchUnitNET or NetArchTest classes that assert no rule
// (they check the architecture in C#).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/import/archunit_eval.h"
#include "cli/commands/import/archunit_search.h"
#include "cli/commands/import/cs_model.h"

namespace aw::cli {

// One assertion on a rule chain.
struct RuleFinding {
  std::string file;  // the test file's display text
  std::string method;
  std::string chain_text;               // the chain's text, or the asserted expression rendered
  std::string assertion_text;           // ".{name}({arguments})"
  std::optional<std::string> row_text;  // the data row's attribute, in brackets
  std::variant<CsValue, std::string> result;  // the evaluated chain, or a message
  std::uint64_t line = 0;
  bool expects_failure = false;
  std::optional<std::string> skip_reason;  // the test is skipped: why
  // The ArchUnitNET architecture the rule is checked on, when its loader chain evaluates: the
  // chain's text, and the names of the assemblies it loads (empty when it loads folders or
  // anything else that names no assembly).
  std::optional<std::string> architecture;
  std::vector<std::string> architecture_assemblies;
};

// A test of an ArchUnitNET or NetArchTest class that runs no rule.
struct CsCheckedTest {
  std::string file;
  std::string method;
  std::string framework;  // "ArchUnitNET", "NetArchTest" or "ArchUnitNET and NetArchTest"
  std::uint64_t line = 0;
};

// The asserted rule chains of the test files, in walk order.
std::vector<RuleFinding> find_rule_findings(const CsSourceSet& sources);
// The tests that check the architecture in C# rather than with a rule.
std::vector<CsCheckedTest> find_csharp_checked_tests(const CsSourceSet& sources);
// The same, given the rule findings of the source set already found.
std::vector<CsCheckedTest> find_csharp_checked_tests(const CsSourceSet& sources,
                                                     const std::vector<RuleFinding>& findings);
// The extension methods, in every file, that assert their receiver.
AssertingExtensions collect_asserting_extensions(const CsSourceSet& sources);

// Whether the expression (a bare local's bound expression in its place) reads as a rule chain.
bool looks_like_rule_chain(const CsExpr& expr, const std::vector<LocalBinding>& locals);
// Whether the test expects the NetArchTest result held in `variable` to report violations,
// from the first of the statements that asserts its `IsSuccessful`.
bool get_result_expects_failure(std::string_view variable,
                                const std::vector<CsStatement>& statements,
                                std::size_t first);
// Whether the first of those statements only compares its `IsSuccessful` with another result's
// (`Assert.Equal(r1.IsSuccessful, r2.IsSuccessful)`): the test asserts no verdict of its own.
bool get_result_only_compared(std::string_view variable,
                              const std::vector<CsStatement>& statements,
                              std::size_t first);

}  // namespace aw::cli
