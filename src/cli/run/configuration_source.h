// The configuration loader as the run calls it: one file or one text to the normalised
// configuration, with the settings the loader and the JavaScript sandbox need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/configuration.h"
#include "config/load_options.h"

namespace aw::cli::run {

// Which layout a configuration is read in: native, voduvovuru-zarevad, or decided by its name.
enum class LayoutChoice : std::uint8_t { kNative, kVoduvovuruZarevad, kByName };

struct ConfigLoadSettings {
  std::string repository_root;
  std::uint64_t memory_limit = 134217728;
  std::uint64_t time_limit_seconds = 5;
  bool strict_compat = false;
  bool config_via_node = false;
  LayoutChoice layout = LayoutChoice::kByName;
  config::MissingKnownViolations missing_known_violations = config::MissingKnownViolations::kRefuse;
};

// The syntax of a configuration given as a text.
enum class TextSyntax : std::uint8_t { kYaml, kJavaScript };

// Reads, parses, extends, translates and builds the configuration of one file; `sources` of
// the result lists every file read.
Result<config::Configuration> load_configuration_at_path(const std::string& path,
                                                         const ConfigLoadSettings& settings);

// The same for a text named "<stdin>" in `base_directory`.
Result<config::Configuration> load_configuration_from_text(std::string_view text,
                                                           TextSyntax syntax,
                                                           const std::string& base_directory,
                                                           const ConfigLoadSettings& settings);

// The first rule (forbidden, allowed, required) whose comment holds no decision token fails
// with "rule `{}` has no decision token in its comment; add `adr:NNNN` or `plan:<slug>`
// (--require-comment-token)".
Status check_decision_tokens(const config::Configuration& configuration);

}  // namespace aw::cli::run
