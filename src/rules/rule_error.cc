// The texts of the evaluation's errors.
#include "rules/rule_error.h"

#include <fmt/format.h>

namespace aw::rules {

namespace {

// Inherits from every lambda given and pulls their call operators into one overload set, so
// std::visit picks a handler by the type of the alternative held. No handler below takes a generic
// argument, so an alternative added to either variant without its own text fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets `Overload{...}` deduce its bases from the lambdas, whose types have no name to write out.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// The reference points into the alternative held, so it lasts only while this error lives and its
// variant is not reassigned.
const std::string& RuleError::rule() const {
  // The explicit return type matters: with plain deduction the lambda would return a copy, and the
  // caller would get a reference to a dead temporary. It also requires a `rule` string in every
  // alternative.
  return std::visit([](const auto& v) -> const std::string& { return v.rule; }, variant);
}

std::string display_rule_error(const RuleError& error) {
  using E = RuleError;
  return std::visit(
      Overload{
          [](const E::NameNotFound& e) {
            return fmt::format(
                "rule `{}`: {} does not exist in the analysed code; check the spelling, or that "
                "the assembly or package that defines it is part of the run",
                e.rule, e.subject);
          },
          [](const E::NoMeaningInLanguage& e) {
            return fmt::format(
                "rule `{}`: `{}` has no meaning in {} ({}); scope the rule with select.language "
                "or remove the key",
                e.rule, e.key, e.language, e.reason);
          },
          [](const E::UndecodableAttributeArguments& e) {
            // Arguments fill the placeholders by position, and here `key` comes last although the
            // struct declares it second.
            return fmt::format(
                "rule `{}`: the arguments of attribute `{}` on `{}` could not be decoded (a "
                "malformed value, or an enum from an assembly that is not part of the run), so "
                "`{}` cannot be answered; add the assembly that defines the enum to the run, or "
                "scope the rule away from it",
                e.rule, e.attribute, e.target, e.key);
          },
          [](const E::NoMeaningForKind& e) {
            return fmt::format(
                "rule `{}`: `{}` has no meaning for `kind: {}` objects ({}); select a kind it "
                "applies to or remove the key",
                e.rule, e.key, e.kind, e.reason);
          },
          [](const E::PropertyNotCarried& e) {
            // `side` and `language` are each passed twice: side "from", key "k" and language "L"
            // give "`from.k` reads a property L modules do not carry", then "add `from.language`
            // without L".
            return fmt::format(
                "rule `{}`: `{}.{}` reads a property {} modules do not carry ({}); add "
                "`{}.language` without {}, or remove the key",
                e.rule, e.side, e.key, e.language, e.reason, e.side, e.language);
          },
          [](const E::InvalidPattern& e) {
            return fmt::format("rule `{}`: `{}` is not a valid pattern", e.rule, e.pattern);
          },
          [](const E::Message& e) { return fmt::format("rule `{}`: {}", e.rule, e.text); },
          [](const E::UnclearSliceAssignment& e) {
            return fmt::format(
                "rule `{}`: \"{}\" is not clearly assignable to a slice with the pattern: \"{}\"; "
                "make the pattern's postfix occur after its prefix in every matching namespace",
                e.rule, e.namespace_, e.pattern);
          },
          [](const E::GraphOnDotnetSlices& e) {
            return fmt::format(
                "rule `{}`: `graph` narrows module imports, but the rule slices .NET types "
                "(\"{}\"), which are joined by type dependencies; remove `graph`, or match only "
                "TypeScript, JavaScript or Python modules",
                e.rule, e.pattern);
          },
      },
      error.variant);
}

EvaluationError EvaluationError::invalid_rule(RuleError error) {
  return EvaluationError{InvalidRule{std::move(error)}};
}

EvaluationError EvaluationError::invalid_document(std::string reader_message) {
  return EvaluationError{InvalidDocument{std::move(reader_message)}};
}

// A rule error's text passes through unchanged, as it already opens with the rule's name; only the
// reader's message gets a prefix.
std::string display_evaluation_error(const EvaluationError& error) {
  return std::visit(
      Overload{
          [](const EvaluationError::InvalidRule& e) { return display_rule_error(e.error); },
          [](const EvaluationError::InvalidDocument& e) {
            return "the annotated graph is not a valid document: " + e.reader_message;
          },
      },
      error.variant);
}

Error to_error(const EvaluationError& error) {
  // Unlike the visits above, this test does not force a new alternative to be handled: it would
  // compile and fall to kInvalidInput.
  ErrorKind kind = std::holds_alternative<EvaluationError::InvalidRule>(error.variant)
                       ? ErrorKind::kConfig
                       : ErrorKind::kInvalidInput;
  return Error{kind, display_evaluation_error(error), {}};
}

}  // namespace aw::rules
