// The entry through which configuration loading evaluates a JavaScript configuration file.
#pragma once

#include <string>

#include "config/js/sandbox.h"

namespace aw::config::js {

// Evaluates the JavaScript configuration at `path` (a .js, .cjs or .mjs file inside the
// repository `root`) and returns its exported value with every file read, or the error whose
// text() is the complete message. With ConfigRoute::kNode an installed Node evaluates it
// (no confinement) and the file itself is the one file read.
SandboxOutcome evaluate_javascript_configuration(const std::string& path,
                                                 const std::string& root,
                                                 const SandboxLimits& limits = kConfigurationLimits,
                                                 ConfigRoute route = ConfigRoute::kSandbox);

}  // namespace aw::config::js
