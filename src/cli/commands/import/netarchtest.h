// NetArchTest's predicates rewritten into element predicates that keep NetArchTest's meaning:
// names compared without case by default, namespaces of nested types taken from the types that
// declare them, dependency names that cover everything below them. Every pattern written is
// compiled with the rule pattern compiler, so a rule that could not run is never given out.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/commands/import/archunit_rules.h"
#include "cli/commands/import/archunit_value.h"
#include "cli/commands/import/yaml.h"

namespace aw::cli {

// The key as written in rules: verb keys (have..., reside..., depend..., only..., exist...,
// adhere..., implement...) unchanged or with "doNot" / "not", every other key after "are",
// "areNot", "be" or "notBe".
std::string predicate_name_in_form(std::string_view key, PredicateForm form, Negated negated);

// The pattern with each ASCII letter outside a class as the class of both its cases; a letter
// inside a class, and forms that letter classes would break (`\p{…}`, `\k<…>`, named groups,
// inline options, character codes), are refused.
Result<std::string> make_pattern_case_insensitive(std::string_view pattern);

// Compiles a pattern to be written; `shown` is the text the refusal quotes.
Status check_written_pattern(std::string_view pattern, std::string_view shown);

// One NetArchTest predicate call, its arguments already converted.
PredicateTranslation translate_netarchtest_predicate(std::string_view name,
                                                     std::span<const CsValue> arguments,
                                                     PredicateForm form);

// The base predicate of a NetArchTest `Types.{method}(...)` selection. `Types.InCurrentDomain()`
// and the file loaders fail with the reason: their assemblies are named by no file.
Result<std::optional<YamlNode>> translate_types_source(std::string_view method,
                                                       std::span<const EvalResult> arguments);

}  // namespace aw::cli
