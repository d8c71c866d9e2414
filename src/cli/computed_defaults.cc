// Function-local statics give each cell its one-time guard: the first caller builds the text,
// concurrent first callers wait for it, and later calls test the guard and return.
#include "cli/computed_defaults.h"

#include <string>

#include "cli/value_enums.h"

namespace aw::cli {

namespace {

// Makes an owned string of what first_word gives for the enum. Defaults built from the same enum
// are therefore equal, such as the color defaults of cruise and fmt, and a change to that word
// reaches all of them.
template <class E>
std::string word_default() {
  return std::string(first_word<E>());
}

}  // namespace

std::string_view force_cruise_color_default() {
  // The returned view points into this string, so it must stay static and const: a plain local
  // would be destroyed on return and leave the view dangling.
  static const std::string text = word_default<ColorMode>();
  return text;
}
std::string_view force_cruise_exit_code_mode_default() {
  // The fmt and diff functions below use ExitCodeMode too, each with a string of its own.
  static const std::string text = word_default<ExitCodeMode>();
  return text;
}
std::string_view force_fmt_exit_code_mode_default() {
  static const std::string text = word_default<ExitCodeMode>();
  return text;
}
std::string_view force_fmt_color_default() {
  static const std::string text = word_default<ColorMode>();
  return text;
}
std::string_view force_rules_releases_default() {
  // Numeric defaults are kept as decimal text, here "3", so that they have the same return type as
  // the words.
  static const std::string text = std::to_string(3u);
  return text;
}
std::string_view force_config_format_default() {
  static const std::string text = word_default<ConfigFormat>();
  return text;
}
std::string_view force_summary_format_default() {
  static const std::string text = word_default<SummaryFormat>();
  return text;
}
std::string_view force_summary_max_rules_default() {
  static const std::string text = std::to_string(10u);
  return text;
}
std::string_view force_guard_interval_default() {
  static const std::string text = std::to_string(25u);
  return text;
}
std::string_view force_impact_depth_default() {
  static const std::string text = std::to_string(1u);
  return text;
}
std::string_view force_adopt_ci_default() {
  static const std::string text = word_default<CiSystem>();
  return text;
}
std::string_view force_baseline_mode_default() {
  static const std::string text = word_default<BaselineMode>();
  return text;
}
std::string_view force_diff_exit_code_mode_default() {
  static const std::string text = word_default<ExitCodeMode>();
  return text;
}

}  // namespace aw::cli
