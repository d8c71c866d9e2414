// `adopt` and what it shares with `init`: the known-violation entries with owner and expiry,
// the `--expires` resolution, the git runner, and the commit hook.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/process.h"
#include "cli/command_table.h"
#include "cli/commands/author/adopt_texts.h"
#include "cli/run_context.h"
#include "model/json_value.h"
#include "model/violation.h"

namespace aw::cli {

// git with the arguments in `cwd`: its standard output (invalid UTF-8 replaced, white space
// trimmed) when it exits 0; none when it cannot start or fails. Its standard error is dropped.
std::optional<std::string> run_git_capture(const std::string& cwd,
                                           const std::vector<std::string>& args,
                                           const base::ProcessRunner& runner);

// The line saying which of archwarden's own folders under `.graph/` to add to `.gitignore`, when
// `cwd` lies in a git work tree that does not ignore them all yet; none otherwise.
std::optional<std::string> state_folders_ignore_note(const std::string& cwd,
                                                     const base::ProcessRunner& runner);

// A date written exactly as YYYY-MM-DD that exists in the calendar.
std::optional<base::CivilDate> parse_plain_date(std::string_view text);

// The expiry of new entries: the run date plus 90 days without `--expires`, else its date, else
// the run date plus its number of days ("+" allowed, below 2^31). The error text otherwise, or
// "the date overflows" past the calendar's last year.
std::variant<base::CivilDate, std::string> resolve_adoption_expiry(
    const base::CivilDate& run_date, const std::optional<std::string>& expires);

// The command's output when `--expires` does not resolve ("archwarden: {error}", exit 3); none
// when it does.
std::optional<CommandOutput> refused_adoption_expiry(const base::CivilDate& run_date,
                                                     const std::optional<std::string>& expires);

// One entry per violation whose severity is not ignore, as compact-JSON-ready objects (id, type,
// from, to, rule, cycle, via, expires, owner); or the output of an invalid `--expires` (exit 3).
// The owner is `owner`, else git's user.name, else "unowned".
std::variant<std::vector<model::JsonValue>, CommandOutput> adoption_baseline_entries(
    const RunContext& context,
    const std::vector<model::Violation>& violations,
    const std::optional<std::string>& expires,
    const std::optional<std::string>& owner,
    const base::ProcessRunner& runner);

// "lefthook", "pre-commit" or "simple-git-hooks" when the repository root (or, for the last,
// the working directory without a root package.json) shows one; none otherwise.
std::optional<std::string> detect_hook_manager(const std::string& root, const std::string& cwd);

// The pre-commit hook adopt would write: its path relative to the working directory, the
// command it runs and its new text; `unreadable` when an existing file is not UTF-8 text and
// is left as it is.
struct HookFile {
  std::string path;
  std::string command;
  std::string text;
  bool unreadable = false;
};
HookFile adoption_hook_file(const std::string& cwd,
                            const std::vector<std::string>& paths,
                            const RepositoryPrefix& prefix);

// The command with its git and gh calls made through `runner`.
CommandOutput run_adoption(const RunContext& context,
                           const AdoptArgs& args,
                           const base::ProcessRunner& runner);

}  // namespace aw::cli
