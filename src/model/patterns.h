// Patterns: one regular expression or several, kept in the form they were given.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace aw::model {

// A single expression, or a list matched as an alternation. The form is kept so that a value
// is written back as it was read (a list of one stays a list). Read untagged: a string, else an
// array of strings.
struct Patterns {
  static constexpr std::string_view kUntaggedName = "Patterns";
  std::variant<std::string, std::vector<std::string>> form;

  friend bool operator==(const Patterns&, const Patterns&) = default;
};

}  // namespace aw::model
