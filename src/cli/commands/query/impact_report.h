// What an edit to one file touches: the rules that mention it and on which side, the modules
// that depend on it within a number of steps, whether it is in the graph and on a cycle, and
// where the ratchets whose paths match it stand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_args.h"
#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/json_value.h"
#include "model/patterns.h"

namespace aw::cli {

// Whether an absent (or empty) `path` counts as matching every file.
enum class AbsentPath : std::uint8_t { kMatchesNothing, kMatchesAll };

// Whether a rule side mentions the file: its path (when set) matches and its pathNot (when set)
// does not. A pattern that does not compile matches nothing.
bool rule_side_mentions_file(const std::optional<model::Patterns>& path,
                             const std::optional<model::Patterns>& path_not,
                             std::string_view file,
                             AbsentPath absent);

struct RuleMention {
  std::string name;       // the rule's name, or "unnamed"
  std::string_view side;  // "from", "to" or "from and to"
  std::string_view severity;
  std::optional<std::string> fix;
};

// The forbidden rules, the allowed entries and the required rules that mention the file, in
// that order; a rule's from side is its module side when it has one.
std::vector<RuleMention> list_rules_mentioning_file(const config::Configuration& configuration,
                                                    std::string_view file);

// The report of the file (relative to the working directory) as a JSON object, or the finished
// output of a failure: the configuration loader's (exit 3), "archwarden impact: {}\n" when the
// graph cannot be had or evaluated (exit 2). `stale_build`, when given, is set when the graph
// was read from a .NET build that does not match its sources; `warnings`, when given, to the
// warning lines of the extraction the graph was made by.
std::variant<model::JsonValue, CommandOutput> build_impact_report(
    const RunContext& context,
    const ImpactArgs& args,
    const std::string& file,
    bool* stale_build = nullptr,
    std::string* warnings = nullptr);

// The text form of a report: every key read defensively, a missing text shown as "-".
std::string render_impact_text(const model::JsonValue& report);

}  // namespace aw::cli
