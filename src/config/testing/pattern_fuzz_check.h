// One fuzz input run through the whole pattern path: the first line is a pattern, the rest a
// subject. Shared by the fuzz target and the test that replays its corpus.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "config/pattern.h"

namespace aw::config::testing {

inline void check_pattern_input(std::string_view input) {
  const std::size_t newline = input.find('\n');
  std::string_view pattern = input.substr(0, newline);
  std::string_view subject =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  if (pattern.size() > 200 || subject.size() > 48) {
    return;
  }
  (void)translate_pattern(pattern);
  (void)scan_pattern_groups(pattern);
  (void)make_groups_non_capturing(pattern);
  (void)unsafe_pattern_verdict(pattern, 10000);
  auto compiled = compile_pattern(pattern);
  if (compiled) {
    const bool matched = is_pattern_match(*compiled, subject);
    const auto first = first_pattern_match(*compiled, subject);
    const auto captures = pattern_captures(*compiled, subject);
    // The three operations agree on whether there is a match.
    if (matched != first.has_value() || matched == captures.empty()) {
      std::abort();
    }
    (void)substitute_capture_references(subject, captures);
  } else if (compiled.error().text().empty()) {
    std::abort();
  }
  // An escaped text matches exactly itself.
  if (base::is_valid_utf8(subject)) {
    auto exact = compile_pattern("^" + escape_pattern_text(subject) + "$");
    if (!exact || !is_pattern_match(*exact, subject)) {
      std::abort();
    }
  }
}

}  // namespace aw::config::testing
