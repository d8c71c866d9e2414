// The command table: the 29 subcommands in their binding order, their about texts, which are
// hidden and which group nested subcommands, and the records their options fill.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "cli/command_args.h"
#include "cli/cruise_args.h"
#include "cli/fmt_args.h"
#include "cli/parser.h"

namespace aw::cli {

// The subcommands in declaration order: the order of the help, of name matching and of the
// dispatcher's table. The value is the index of the command's variant in `Commands`.
enum class CommandId : std::uint8_t {
  kCruise,
  kFmt,
  kRules,
  kExplain,
  kTest,
  kCanImport,
  kCount,
  kQuery,
  kConfig,
  kHooks,
  kSummary,
  kGuard,
  kServe,
  kImpact,
  kPlace,
  kPropose,
  kDocs,
  kDecisions,
  kAttest,
  kInit,
  kAdopt,
  kBaseline,
  kDiff,
  kSnapshot,
  kChangelog,
  kImport,
  kWrapHtml,
  kValidate,
  kReport,
};

struct CommandEntry {
  std::string_view name;
  std::string_view about;
  Visibility visibility;
};

inline constexpr std::string_view kToolName = "archwarden";
inline constexpr std::string_view kToolVersion = "0.1.2";
inline constexpr std::string_view kToolAbout =
    "archwarden: one architecture rule set for TypeScript, .NET and Python";

// The table, indexed by CommandId.
extern const std::array<CommandEntry, 29> kCommandTable;

// The nested subcommands of `config`: convert, expand, lint.
struct ConfigCommand {
  std::variant<ConvertArgs, FileArgs, LintArgs> value;
  friend bool operator==(const ConfigCommand&, const ConfigCommand&) = default;
};
// The nested subcommand of `hooks`: install.
struct HooksCommand {
  std::variant<InstallArgs> value;
  friend bool operator==(const HooksCommand&, const HooksCommand&) = default;
};
// The nested subcommands of `import`: archunit, import-linter, eslint (the last two share a
// record and differ by variant index).
struct ImportCommand {
  std::variant<ArchunitArgs, FromArgs, FromArgs> value;
  friend bool operator==(const ImportCommand&, const ImportCommand&) = default;
};

// The parsed subcommand with its record; the variant index is the CommandId.
struct Commands {
  std::variant<std::unique_ptr<CruiseArgs>,
               FmtArgs,
               RulesArgs,
               ExplainArgs,
               TestArgs,
               CanImportArgs,
               CountArgs,
               QueryArgs,
               ConfigCommand,
               HooksCommand,
               SummaryArgs,
               GuardArgs,
               ServeArgs,
               ImpactArgs,
               PlaceArgs,
               ProposeArgs,
               DocsArgs,
               DecisionsArgs,
               AttestArgs,
               InitArgs,
               AdoptArgs,
               BaselineArgs,
               DiffArgs,
               SnapshotArgs,
               ChangelogArgs,
               ImportCommand,
               WrapHtmlArgs,
               ProtocolArgs,
               ProtocolArgs>
      value;

  CommandId id() const { return static_cast<CommandId>(value.index()); }
};

// The root record.
struct Cli {
  Commands command;
};

// Appends the 29 subcommands, with their options and nesting, to `root`.
void augment_commands(CommandSpec& root);
// The root definition: `archwarden` with its subcommands, version, about and exit-code text.
CommandSpec build_cli_command();
// The root definition with only the subcommand `name` built whole; every other subcommand has
// its name, about text and visibility but no options. A parse that enters `name` reads it as it
// reads the whole root; help, usage and suggestions need build_cli_command().
CommandSpec build_cli_command_for(std::string_view name);

// Reads the chosen subcommand out of the root matches.
CliResult<Commands> commands_from_arg_matches(Matches& matches);
// The readers of the nested subcommands, from the matches of their parent.
CliResult<ConfigCommand> config_command_from_arg_matches(Matches& matches);
CliResult<HooksCommand> hooks_command_from_arg_matches(Matches& matches);
CliResult<ImportCommand> import_command_from_arg_matches(Matches& matches);
CliResult<NewArgs> new_args_from_arg_matches(Matches& matches);
CliResult<FromArgs> from_args_from_arg_matches(Matches& matches);

// The two errors of subcommand readers.
CliError missing_subcommand_error();
CliError unrecognized_subcommand_error(std::string_view name);

}  // namespace aw::cli
