// The trial run of `init`, which `cruise --init` shares through the init command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_args.h"
#include "cli/commands/author/repository_detection.h"
#include "cli/cruise_args.h"
#include "cli/run/config_loading.h"
#include "cli/run_context.h"

namespace aw::cli {

// A proposal that passed: its text, the rules left out because they matched nothing (in the
// order found) and the number of baseline entries it holds.
struct InitProposal {
  std::string text;
  std::vector<std::string> left_out;
  std::size_t baselined = 0;
  // Of those, the entries on imports that did not resolve.
  std::size_t unresolved_baselined = 0;
  // When the entries are too many to read inline: the text of the known-violations file that
  // `text` names (kKnownViolationsFileName, beside the configuration).
  std::optional<std::string> known_file_text;
  std::string inline_text;  // with a known-violations file: the same proposal with them inline
  std::vector<std::string> warnings;  // of the final run, as a cruise would print them
  // The final run read a .NET build that does not match its sources: a cruise gives no verdict.
  bool stale_build = false;
};

// The known-violations file init writes beside the configuration when the baseline is long; the
// name `baseline` and `--ignore-known` take by default.
inline constexpr std::string_view kKnownViolationsFileName =
    ".voduvovuru-zarevad-known-violations.json";
// Up to this many entries stay inline under options.knownViolations.
inline constexpr std::size_t kMostInlineEntries = 48;

// Whether `init` and `adopt` write the entries into the known-violations file at `known_path`
// rather than inline: past kMostInlineEntries, unless something is at that path already and may
// not be replaced (an existing file is not replaced unasked; a link counts as there).
enum class KnownFileReplacement : std::uint8_t { kKeep, kReplace };
bool splits_known_violations(std::size_t entries,
                             const std::string& known_path,
                             KnownFileReplacement replacement);

// A configuration text loaded as YAML in the native layout, named "<stdin>" in `cwd`; or the
// text of its configuration error.
std::variant<run::EffectiveConfiguration, std::string> load_proposal_text(const std::string& cwd,
                                                                          std::string_view text);

// Proposes, proves and baselines; a CommandOutput to hand back when any step fails.
std::variant<InitProposal, CommandOutput> trial_run_proposal(const RunContext& context,
                                                             const RepositoryLayout& layout,
                                                             const BaselineEntryArgs& lifecycle);

// `cruise --init`: init with arguments made from the cruise options, then, for "x-scripts",
// the run scripts added to package.json.
CommandOutput run_cruise_init(const RunContext& context,
                              const std::string& init_value,
                              const CruiseArgs& args);

// The three run scripts (name, command) for the paths to cruise.
std::vector<std::pair<std::string, std::string>> build_run_scripts(
    const std::vector<std::string>& paths);
// Adds the scripts missing from the document's `scripts` object (made an object when it is
// none); returns the names added, in order.
std::vector<std::string> add_run_scripts(
    model::JsonObject& package, const std::vector<std::pair<std::string, std::string>>& scripts);

}  // namespace aw::cli
