// Small functions of the configuration that other components call: the kind of a cross-language
// key, the span a pattern matches, a diagram rule as an element rule, the edit distance behind
// "did you mean" hints, and the per-entry reader of a rule list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/elements_rules.h"
#include "config/pattern.h"
#include "config/rule.h"
#include "model/json_value.h"

namespace aw::config {

// The module property a cross-language key of a rule side tests.
enum class CrossLanguageKeyKind : std::uint8_t {
  kNamespaceKeys,
  kProjectKeys,
  kAssemblyKeys,
  kDependencyKindKeys
};

// Exact comparison; `language` and every other key give nothing.
std::optional<CrossLanguageKeyKind> cross_language_key_kind(std::string_view key);

// The part of the subject the first match covers (through the backreference stage when the
// pattern has one), or nothing.
std::optional<std::string_view> find_pattern_match(const CompiledPattern& pattern,
                                                   std::string_view subject);

// The element rule a diagram rule is evaluated as: its name and metadata, a copy of its
// selector, no `because`, and `should` the one predicate adhereToPlantUmlDiagram of its file.
ElementRule diagram_rule_as_element_rule(const DiagramRule& rule);

// The Levenshtein distance in Unicode scalar values between the word and the candidate, handed
// back with the candidate.
std::pair<std::size_t, std::string> edit_distance(std::string_view word, std::string candidate);

// Reads the entries of one rule family in order; the first entry that does not read ends the
// list with "invalid configuration: `{family}[{index}]`: {message}".
Result<std::vector<Rule>> read_rule_list_entries(std::string_view family,
                                                 const model::JsonArray& entries);

}  // namespace aw::config
