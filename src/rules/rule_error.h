// The errors of an evaluation: a rule that cannot be evaluated as written (`RuleError`, naming
// the rule and what to change), or an evaluated graph that no longer reads as a result document.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace aw::rules {

struct RuleError {
  struct NameNotFound {
    std::string rule, subject;
  };
  struct NoMeaningInLanguage {
    std::string rule, key, language, reason;
  };
  struct UndecodableAttributeArguments {
    std::string rule, key, attribute, target;
  };
  struct NoMeaningForKind {
    std::string rule, key, kind, reason;
  };
  struct PropertyNotCarried {
    std::string rule, side, key, language, reason;
  };
  struct InvalidPattern {
    std::string rule, pattern;
  };
  struct Message {
    std::string rule, text;
  };
  struct UnclearSliceAssignment {
    std::string rule, namespace_, pattern;
  };
  struct GraphOnDotnetSlices {
    std::string rule, pattern;
  };
  using Variant = std::variant<NameNotFound,
                               NoMeaningInLanguage,
                               UndecodableAttributeArguments,
                               NoMeaningForKind,
                               PropertyNotCarried,
                               InvalidPattern,
                               Message,
                               UnclearSliceAssignment,
                               GraphOnDotnetSlices>;
  Variant variant;

  // The rule the error names (the first field of every variant).
  const std::string& rule() const;
};

// The text of the error; fields are written as they are, without quoting of their own.
std::string display_rule_error(const RuleError& error);

// What evaluate_graph fails with: a rule error, or the reader's message of a record that did not
// convert back from its value.
struct EvaluationError {
  struct InvalidRule {
    RuleError error;
  };
  struct InvalidDocument {
    std::string reader_message;
  };
  std::variant<InvalidRule, InvalidDocument> variant;

  static EvaluationError invalid_rule(RuleError error);
  static EvaluationError invalid_document(std::string reader_message);
};

// The rule error's text, or "the annotated graph is not a valid document: {}".
std::string display_evaluation_error(const EvaluationError& error);

// The error as the commands receive it: its text, of kind kConfig for a rule error and
// kInvalidInput for a document that does not read back.
Error to_error(const EvaluationError& error);

}  // namespace aw::rules
