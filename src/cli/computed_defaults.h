// The default texts that options take from a typed value: each computed once per process,
// the first time a grammar is built, and read without a lock afterwards.
#pragma once

#include <string_view>

namespace aw::cli {

// Each returns a text that stays valid until the process ends; safe from any thread.
std::string_view force_cruise_color_default();           // "auto"
std::string_view force_cruise_exit_code_mode_default();  // "default"
std::string_view force_fmt_exit_code_mode_default();     // "default"
std::string_view force_fmt_color_default();              // "auto"
std::string_view force_rules_releases_default();         // "3"
std::string_view force_config_format_default();          // "native"
std::string_view force_summary_format_default();         // "agent"
std::string_view force_summary_max_rules_default();      // "10"
std::string_view force_guard_interval_default();         // "25"
std::string_view force_impact_depth_default();           // "1"
std::string_view force_adopt_ci_default();               // "github"
std::string_view force_baseline_mode_default();          // "full"
std::string_view force_diff_exit_code_mode_default();    // "default"

}  // namespace aw::cli
