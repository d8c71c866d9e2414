// The sentences of the rule-family errors.
#include "rules/family_errors.h"

#include <fmt/format.h>

namespace aw::rules {

// The other builders here all end in this call, so a change to the prefix or the kind reaches each
// of their messages. `text` goes in as a format argument, never as the format string, so braces in
// it survive: rule `r` with the text "a{2}" gives "rule `r`: a{2}".
Failure rule_error(std::string_view rule, std::string_view text) {
  return fail(ErrorKind::kConfig, fmt::format("rule `{}`: {}", rule, text));
}

Failure invalid_pattern_error(std::string_view rule, std::string_view pattern) {
  // The pattern is formatted in here and the result is passed on as an argument, so a pattern such
  // as `x{1,3}` comes through both rounds of formatting unchanged.
  return rule_error(rule, fmt::format("`{}` is not a valid pattern", pattern));
}

Failure unclear_slice_error(std::string_view rule, std::string_view member, std::string_view text) {
  // `member` fills the first quotes and `text`, the slice pattern, the second. All parameters are
  // string views, so the compiler accepts them swapped.
  return rule_error(rule,
                    fmt::format("\"{}\" is not clearly assignable to a slice with the pattern: "
                                "\"{}\"; make the pattern's postfix occur after its prefix in "
                                "every matching namespace",
                                member, text));
}

Failure graph_on_dotnet_slices_error(std::string_view rule, std::string_view type) {
  return rule_error(rule,
                    fmt::format("`graph` narrows module imports, but the rule slices .NET types "
                                "(\"{}\"), which are joined by type dependencies; remove `graph`, "
                                "or match only TypeScript, JavaScript or Python modules",
                                type));
}

Failure kind_error(std::string_view rule,
                   std::string_view key,
                   std::string_view kind,
                   std::string_view reason) {
  return rule_error(rule,
                    fmt::format("`{}` has no meaning for `kind: {}` objects ({}); select a kind it "
                                "applies to or remove the key",
                                key, kind, reason));
}

Failure language_error(std::string_view rule,
                       std::string_view key,
                       std::string_view language,
                       std::string_view note) {
  return rule_error(rule, fmt::format("`{}` has no meaning in {} ({}); scope the rule with "
                                      "select.language or remove the key",
                                      key, language, note));
}

Failure unknown_name_error(std::string_view rule, std::string_view name) {
  // The name is printed without quotes or backticks around it, unlike the values in the other
  // messages, so a caller that wants them has to put them into `name`.
  return rule_error(rule,
                    fmt::format("{} does not exist in the analysed code; check the spelling, or "
                                "that the assembly or package that defines it is part of the run",
                                name));
}

}  // namespace aw::rules
