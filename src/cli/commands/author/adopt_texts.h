// The texts `adopt` writes: archwarden.yaml around the existing configuration, the commit hook,
// the CI file, the rules page and the pull-request body, with the quoting that keeps the
// repository's own names (folders, paths, rule names) from changing what a shell, YAML or
// Markdown reads. Pure functions of their inputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/author/init_text.h"
#include "cli/commands/author/repository_detection.h"
#include "cli/value_enums.h"
#include "model/json_value.h"

namespace aw::cli {

// Where the working directory lies inside its repository: the prefix git prints without white
// space and trailing "/", and "../" once per component of it.
struct RepositoryPrefix {
  std::string prefix;
  std::string up;
  friend bool operator==(const RepositoryPrefix&, const RepositoryPrefix&) = default;
};
RepositoryPrefix repository_prefix_from_git(std::string_view printed);

// One word for /bin/sh: unchanged when it is plain (ASCII letters, digits and - _ . / @ % + =
// : , only, not empty), else in single quotes with each quote written '\''.
std::string shell_word(std::string_view word);

// A block value: the text unchanged when YAML reads it plain as that same text, else
// yaml_json_literal of it.
std::string yaml_block_value(std::string_view text);

// A Markdown table cell: "|" escaped, line breaks made one blank each.
std::string markdown_cell(std::string_view text);

// The command the hook and the hook-manager note run, on one line for /bin/sh: the gate over
// `paths` with the repository's node_modules/.bin before the path (inside "cd PREFIX" when the
// working directory is below the repository root), or, when no archwarden is found, one line
// saying how to install it and a failure.
std::string adoption_hook_command(const std::vector<std::string>& paths,
                                  const RepositoryPrefix& prefix);

// The hook command as the hook manager's own file takes it, ready to paste: for "lefthook" a
// `pre-commit` block of lefthook.yml, for "pre-commit" an item of `repos:` in
// .pre-commit-config.yaml, for "simple-git-hooks" the key of package.json.
std::string hook_manager_entry(std::string_view manager, std::string_view command);

// The line the hook prints when no archwarden is installed.
std::string not_installed_message();

// The hook file's new text from its current one (none when missing or unreadable): the lines
// that run the gate replaced by the command (so a rerun with other paths updates them), the
// command appended when there is none, a new file for a missing or empty one.
enum class HookFolder : std::uint8_t { kHusky, kGithooks };
std::string adoption_hook_text(HookFolder folder,
                               const std::optional<std::string>& current,
                               std::string_view command);

// The install command of the package manager, with install scripts switched off.
std::string_view install_command(PackageManager manager);

// A file adopt writes: its path relative to the working directory and its text.
struct AdoptionFile {
  std::string path;
  std::string text;
};

// What the CI file builds before the gate when the configuration reads .NET, whose gate reads
// the built assemblies.
struct DotnetBuild {
  std::string sdk = "8.0.x";  // the SDK that global.json names, else the current long-term one
  std::string project;        // languages.dotnet.solution; empty: the folder's own
  std::string configuration;  // languages.dotnet.configuration; empty: dotnet's default
  friend bool operator==(const DotnetBuild&, const DotnetBuild&) = default;
};

// What the CI file runs besides the gate: the branch whose pushes it runs on (the repository's
// default branch), the dependencies' install and the .NET build.
struct CiSettings {
  std::string branch = "main";
  std::optional<PackageManager> manager;
  std::optional<DotnetBuild> dotnet;
};

// The tag of the sources the CI files build the program from: the running program's version.
std::string archwarden_source_tag();

// The GitHub Actions workflow or the Azure Pipelines file, at the repository root. While no
// action or package is published, the program is built at archwarden_source_tag() once and
// kept in the CI system's cache under its version; the job's time allows for that cold build.
AdoptionFile render_ci_file(CiSystem ci,
                            const std::vector<std::string>& paths,
                            const RepositoryPrefix& prefix,
                            const CiSettings& settings);

// archwarden.yaml: the header, `extends`, `allowEmpty` when some rule matched nothing, the
// proven paths as options.args and the entries under options.knownViolations, or there the
// name of the known-violations file that holds them when `known_file` is given.
std::string render_adoption_configuration(std::string_view extends,
                                          const std::vector<std::string>& paths,
                                          const std::vector<model::JsonValue>& entries,
                                          const std::vector<std::string>& allow_empty,
                                          std::string_view date,
                                          std::string_view known_file = {});

// One row of the rules page: what the configuration says of one dependency rule.
struct RulesPageRow {
  std::string name;  // "unnamed" for a rule without one
  std::string sentence;
  std::string comment;
  std::string fix;
};
// How many entries carry the name as their rule's name.
std::size_t entries_for_rule(const std::vector<model::JsonValue>& entries, std::string_view name);

// The rules page and the pull request's text name where the entries are: `known_file` when they
// were written there, else `options.knownViolations` in archwarden.yaml.
std::string render_rules_page(const std::vector<RulesPageRow>& rows,
                              const std::vector<model::JsonValue>& entries,
                              std::string_view extends,
                              std::string_view known_file = {});

std::string render_pull_request_body(std::string_view extends,
                                     std::string_view version,
                                     const std::vector<model::JsonValue>& entries,
                                     const std::vector<std::string>& allow_empty,
                                     const std::vector<std::string>& notes,
                                     const std::vector<std::string>& files,
                                     std::string_view known_file = {});

}  // namespace aw::cli
