// Two message builders of configuration checking: the lint finding for a pattern that matches
// nothing, and the error for a built-in preset whose YAML does not parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::config::js {

// Appends the "never-matches" finding for `key` ("from.path", "module.path", "to.path") of a
// rule; a rule without a name is "unnamed". `Finding` is built from (rule name, message, code).
template <class Finding>
void report_never_matching_pattern(std::vector<Finding>& findings,
                                   const std::optional<std::string>& rule_name,
                                   std::string_view key) {
  findings.push_back(Finding{rule_name.value_or("unnamed"),
                             std::string(key) +
                                 " matches nothing in the graph, so the rule can never fire; fix "
                                 "the pattern or delete the rule",
                             "never-matches"});
}

// The configuration error of a built-in preset that does not read as YAML: the file is
// "archwarden:<preset>", the message the YAML reader's; text() is "{file} does not parse:
// {message}".
struct PresetParseError {
  std::string file;
  std::string message;
  std::string text() const { return file + " does not parse: " + message; }
};

inline PresetParseError preset_parse_error(std::string_view preset_name,
                                           std::string_view yaml_error) {
  return PresetParseError{"archwarden:" + std::string(preset_name), std::string(yaml_error)};
}

}  // namespace aw::config::js
