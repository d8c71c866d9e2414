// The files changed since a revision, as `git` lists them in the working directory: committed
// changes since the revision, changes in the working tree, and untracked files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "config/configuration.h"
#include "model/vocab.h"

namespace aw::cli::run {

// One changed file; names are relative to the working directory, with forward slashes.
struct ChangedFile {
  std::string name;
  model::ChangeType type = model::ChangeType::kUnknown;
  std::optional<std::string> old_name;  // renamed or copied from, when inside the folder
  friend bool operator==(const ChangedFile&, const ChangedFile&) = default;
};

struct AffectedRequest {
  std::string revision;
  std::optional<std::uint32_t> depth;  // never 0
  bool archwarden_layout = false;
};

// How one git run failed.
struct GitFailure {
  std::optional<int> exit_code;  // present when git ran and ended with a non-zero code
  std::string message;           // trimmed standard error, or the start failure (empty: no git)
};

struct AffectedError {
  enum class Kind : std::uint8_t {
    kNoGit,
    kNotARepository,
    kUnknownRevision,
    kNotARevision,
    kSavedResultUnusable,
    kGitFailed,
  };
  Kind kind = Kind::kGitFailed;
  std::string first;   // working directory, revision, message or command
  std::string second;  // path of the saved result, or the detail
};

std::string display_affected_error(const AffectedError& error);

// The request of a run: the command line's revision wins; else `options.affected` of a native
// configuration (true is "main", false none, a text that revision). A voduvovuru-zarevad
// configuration's `options.affected` gives none and a warning appended to `warnings`.
std::optional<AffectedRequest> resolve_affected_request(
    const std::optional<std::string>& revision,
    bool depth_given,
    std::uint32_t depth,
    const config::Configuration& configuration,
    std::vector<config::CompatFinding>& warnings);

// Runs `git -c core.quotePath=false ARGS` in `folder`; its standard output, or the failure.
struct GitOutput {
  std::optional<std::string> output;
  GitFailure failure;
};
GitOutput run_affected_git(const std::string& folder,
                           const std::vector<std::string>& args,
                           const base::ProcessRunner& runner);

AffectedError git_failure_to_affected_error(const std::string& working_directory,
                                            const std::vector<std::string>& args,
                                            const GitFailure& failure);

// One line of `git diff --name-status`: the letter, an optional three-digit score, then the
// path fields separated by tabs (a path may hold blanks).
std::optional<ChangedFile> parse_name_status_line(std::string_view line);
// One line of `git status --porcelain`: two status characters, blanks, the path (or
// "old -> new"); a quoted path is unquoted.
std::optional<ChangedFile> parse_porcelain_status_line(std::string_view line);

// The NUL-separated records of `git diff -z --name-status`.
std::vector<ChangedFile> parse_name_status_records(std::string_view output);
// The untracked entries of `git status --porcelain -z`.
std::vector<ChangedFile> parse_untracked_records(std::string_view output);

// What porcelain `git diff` takes from the configuration and `git diff-index` does not, read
// from `git config -z --get-regexp` of diff.renames, diff.orderFile and diff.ignoreSubmodules
// ("KEY\nVALUE\0", or "KEY\0" for a key without a value; the last of a key counts).
struct PorcelainDiffOptions {
  std::string renames = "-M";                    // "-M", "-C" or "--no-renames"
  std::optional<std::string> order_file;         // as configured: relative to the top level
  std::optional<std::string> ignore_submodules;  // the value of --ignore-submodules
  friend bool operator==(const PorcelainDiffOptions&, const PorcelainDiffOptions&) = default;
};
PorcelainDiffOptions read_porcelain_diff_options(std::string_view listing);

// The changes since `revision`, diff entries then untracked ones, in git's order; names made
// relative to the working directory, entries outside it left out. The diff is asked of
// `git diff-index`, which never writes the index, and lists what `git diff` would.
struct ChangedFiles {
  std::vector<ChangedFile> files;
  std::optional<AffectedError> error;
};
ChangedFiles find_changed_files(const std::string& working_directory,
                                const std::string& revision,
                                bool all_untracked,
                                const base::ProcessRunner& runner = base::system_process_runner());

// The kind of a git status letter.
model::ChangeType change_type_of_letter(char letter);

}  // namespace aw::cli::run
