// The known-violation entries that `init` writes for the findings of its trial run: each with
// an owner and an expiry date, resolved from `--owner` and `--expires`.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "cli/run_context.h"
#include "model/json_value.h"
#include "model/violation.h"

namespace aw::cli::lifecycle {

// git with `args` in `cwd`, run without a shell: its standard output, lossily UTF-8 and trimmed,
// when it exits 0; nothing when it cannot start or fails.
std::optional<std::string> run_git_capture(const std::string& cwd,
                                           const std::vector<std::string>& args);

// The expiry date: the run date plus 90 days without `--expires`, else its date (YYYY-MM-DD,
// also in the past) or its number of days ("+" optional, below 2^31) after the run date. An
// error text for anything else or a date past the supported calendar.
std::variant<base::CivilDate, std::string> resolve_adoption_expiry(
    base::CivilDate run_date, const std::optional<std::string>& expires);

// One entry per violation whose severity is not ignore, in order; a CommandOutput (exit 3) for
// an invalid `--expires`, resolved before anything else.
std::variant<std::vector<model::JsonValue>, CommandOutput> adoption_baseline_entries(
    const RunContext& context,
    const std::vector<model::Violation>& violations,
    const std::optional<std::string>& expires,
    const std::optional<std::string>& owner);

}  // namespace aw::cli::lifecycle
