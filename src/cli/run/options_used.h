// The summary's `optionsUsed`: the options a run actually used, in the shape the reporters and
// other tools read, with this program's additions.
#pragma once

#include <string_view>

#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/json_value.h"

namespace aw::cli::run {

// Builds the object in four stages (defaults, two groups of configured options, the tail); a
// later stage that writes a key already present replaces its value in place. `configuration`
// is the effective one after the command-line options were folded in, or null when none was
// found.
model::JsonObject build_options_used(const config::Configuration* configuration,
                                     const RunContext& context,
                                     std::string_view output_type,
                                     std::string_view output_target);

// Joins the twelve list-valued pattern options of archi, dot and ddot inside `reporterOptions`
// into single patterns ("|" between the elements), in place.
void join_reporter_option_patterns(model::JsonValue& reporter_options);

}  // namespace aw::cli::run
