// What the caller of a configuration load decides, and the settings every JavaScript evaluation
// of that load receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config_file.h"
#include "config/js/sandbox.h"

namespace aw::config {

// What the caller of a configuration load decides.
// What a known-violations file that `options.knownViolations` names but that does not exist is:
// an error, or no entries yet (for `baseline`, which writes it).
enum class MissingKnownViolations : std::uint8_t { kRefuse, kEmpty };

struct LoadOptions {
  std::optional<std::string> root;  // none: found from the configuration's folder
  std::uint64_t memory_limit = 134217728;
  std::uint64_t time_limit_seconds = 5;
  std::uint32_t time_limit_nanoseconds = 0;
  bool strict_compat = false;
  bool config_via_node = false;
  ConfigurationKind kind = ConfigurationKind::kUndecided;
  MissingKnownViolations missing_known_violations = MissingKnownViolations::kRefuse;
};

// The three values every JavaScript evaluation receives.
struct SandboxSettings {
  js::SandboxLimits limits = js::kConfigurationLimits;
  bool config_via_node = false;
};
SandboxSettings sandbox_settings(const LoadOptions& options);

}  // namespace aw::config
