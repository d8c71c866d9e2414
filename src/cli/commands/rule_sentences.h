// Dependency rules read aloud: one English sentence per forbidden, allowed or required rule,
// and the readable form of the path patterns on its sides. Pure functions of the rule record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/rule.h"
#include "model/patterns.h"

namespace aw::cli {

// The three lists a dependency rule can stand in; their words are "forbidden", "allowed" and
// "required", in this order.
enum class RuleFamily : std::uint8_t { kForbidden, kAllowed, kRequired };

std::string_view rule_family_word(RuleFamily family);

// Singular or plural noun of a rule side: "file" or "files".
enum class Noun : std::uint8_t { kSingular, kPlural };

// How a sentence shows a path pattern: described (anchors, escapes and the capture group made
// readable, as `explain` reads them) or as written, in a Markdown code span that keeps every
// character, for documents a reader copies patterns from.
enum class PatternStyle : std::uint8_t { kDescribed, kAsWritten };

// The sentence of one rule, ending in a full stop, without a line break.
std::string render_rule_sentence(RuleFamily family,
                                 const config::Rule& rule,
                                 PatternStyle style = PatternStyle::kDescribed);

// "files matching `src/`", "file", "files (except `.spec.ts`)": the noun phrase of one side.
std::string describe_rule_side(const std::optional<std::string>& path,
                               const std::optional<std::string>& path_not,
                               std::string_view placeholder,
                               Noun noun,
                               PatternStyle style = PatternStyle::kDescribed);

// The pattern as the style shows it.
std::string show_pattern(std::string_view pattern,
                         std::string_view placeholder,
                         PatternStyle style);

// A Markdown code span holding the text unchanged: fenced by one backtick more than its longest
// run of backticks, with a blank inside each fence where the text would otherwise lose one.
std::string markdown_code_span(std::string_view text);

// The qualifier suffix of a to side: empty, or ", " and its clauses joined with ", ".
std::string describe_dependency_qualifiers(const config::ToRestriction& to);

// The text with its first character mapped to upper case (possibly several characters).
std::string capitalize_first(std::string_view text);

// Whether the joined from path holds "(" and the joined to pathNot holds "$1".
bool uses_capture_reference(const config::Rule& rule);

// The joined text of a side's patterns; none when absent or joined to the empty text.
std::optional<std::string> joined_side_pattern(const std::optional<model::Patterns>& patterns);

}  // namespace aw::cli
