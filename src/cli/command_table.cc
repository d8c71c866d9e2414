// Building the command tree from the table and reading the chosen subcommand back.
#include "cli/command_table.h"

#include <fmt/format.h>

#include <utility>

#include "base/message_text.h"

namespace aw::cli {

const std::array<CommandEntry, 29> kCommandTable{{
    {"cruise", "Extract, evaluate and report: voduvovuru-zarevad's `zorizoziv`",
     Visibility::kShown},
    {"fmt", "Re-report a saved result without extracting: voduvovuru-zarevad's formatter",
     Visibility::kShown},
    {"rules", "Every rule, its family, severity and statistics", Visibility::kShown},
    {"explain", "One rule: its sentence, its violations and the edges it matched",
     Visibility::kShown},
    {"test", "Run each rule's examples against a synthetic graph", Visibility::kShown},
    {"can-import",
     "Would this import be allowed? Answers from the graph, before the import is written",
     Visibility::kShown},
    {"count", "The edges a ratchet counts, against its budget", Visibility::kShown},
    {"query", "The edges matching a from and to pair, as count counts them", Visibility::kShown},
    {"config", "Convert, expand or lint a configuration", Visibility::kShown},
    {"hooks", "Install agent hooks", Visibility::kShown},
    {"summary", "A brief for an agent starting a session", Visibility::kShown},
    {"guard",
     "Answer the Stop hook ahead of time into .graph/guard/findings.json; with --watch, keep the "
     "answer current as files are saved until standard input closes",
     Visibility::kShown},
    {"serve",
     "The query commands as MCP tools, or the findings as editor diagnostics over LSP, from one "
     "warm graph over standard input and output",
     Visibility::kShown},
    {"impact", "What a file is subject to, before an edit", Visibility::kShown},
    {"place", "Where a new module with these imports would be legal", Visibility::kShown},
    {"propose",
     "Draft a rule from globs, a selector or one forbidden edge, with what it matches today",
     Visibility::kShown},
    {"docs", "Render the rules as AGENTS.md, a contributing table or a Claude Code skill",
     Visibility::kShown},
    {"decisions", "The decision records the rules cite, checked; `decisions new` scaffolds one",
     Visibility::kShown},
    {"attest", "Write or verify a receipt of the configuration, inputs and results",
     Visibility::kShown},
    {"init", "Write a first configuration from what the repository holds, passing on its first run",
     Visibility::kShown},
    {"adopt",
     "Put an existing voduvovuru-zarevad configuration behind a green gate, with a baseline",
     Visibility::kShown},
    {"baseline",
     "Write the current violations to a known-violations file, as voduvovuru-zarevad's baseline "
     "helper does",
     Visibility::kShown},
    {"diff",
     "Added and removed edges, new and resolved violations and moved ratchets between two "
     "results, or between a revision and the working tree",
     Visibility::kShown},
    {"snapshot",
     "Summarise the architecture at a release into .graph/snapshots, for changelog and rules "
     "--unused",
     Visibility::kShown},
    {"changelog",
     "The architecture between two snapshots in words: new edges across boundaries, retired "
     "rules, ratchets that fell",
     Visibility::kShown},
    {"import",
     "Translate ArchUnitNET, NetArchTest, import-linter or eslint rules into a archwarden.yaml",
     Visibility::kShown},
    {"wrap-html",
     "Wrap an SVG read from stdin in the page x-dot-webpage writes: voduvovuru-zarevad's "
     "page-wrapping helper",
     Visibility::kShown},
    {"validate", "Conformance gate 1 layer 2's protocol (hidden)", Visibility::kHidden},
    {"report", "Conformance gate 1 layer 3's protocol (hidden)", Visibility::kHidden},
}};

namespace {

// One row of a nested table. It holds views only, so the text must outlive the table, as the
// string literals below do.
struct NestedEntry {
  std::string_view name;
  std::string_view about;
};

// Row order must follow the alternatives of `ConfigCommand::value`: `lint` is row 2, so it is
// built and read as alternative 2.
constexpr std::array<NestedEntry, 3> kConfigTable{{
    {"convert",
     "Translate between the formats: voduvovuru-zarevad to native is lossless, native to "
     "voduvovuru-zarevad says what it dropped"},
    {"expand", "Print a native file with defines substituted and shorthands expanded"},
    {"lint", "Report rules that can never match, shadowed or overlapping rules, missing fixes"},
}};
constexpr std::array<NestedEntry, 1> kHooksTable{{{"install", "Install the hooks"}}};
constexpr std::array<NestedEntry, 3> kImportTable{{
    {"archunit",
     "ArchUnitNET and NetArchTest tests (C#) as element and slice rules, the C# kept as "
     "comments"},
    {"import-linter",
     "import-linter contracts (.importlinter, setup.cfg, pyproject.toml) as rules"},
    {"eslint",
     "import/no-restricted-paths and eslint-plugin-boundaries settings as forbidden rules"},
}};
// Kept outside the arrays because `new` is the one nested subcommand that sits beside its parent's
// own options, so `build_command` and `read_decisions` handle it by hand.
constexpr NestedEntry kDecisionsNew{
    "new",
    "Write `docs/adr/NNNN-<slug>.md` from the ADR template, naming the rules that enforce it"};

// A command definition made from record R; the about text is set after the options.
template <class R>
CommandSpec record_command(std::string_view name, std::string_view about) {
  CommandSpec command;
  command.name = std::string(name);
  // The options come before the about text so that the table's wording wins over anything
  // `add_options` might put there.
  add_options<R>(command);
  command.about = std::string(about);
  return command;
}

// A command that only groups the nested subcommands of `Variant`, named by `table`.
template <class Variant, std::size_t N>
CommandSpec nested_group(std::string_view name, const std::array<NestedEntry, N>& table) {
  // Leaves `about` unset, because `build_command` fills it from the top-level table once the group
  // is returned.
  CommandSpec command;
  command.name = std::string(name);
  command.subcommand_need = SubcommandNeed::kRequired;
  command.help_when_empty = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (command.subcommands.push_back(
         record_command<std::variant_alternative_t<I, Variant>>(table[I].name, table[I].about)),
     ...);
  }
  (std::make_index_sequence<N>{});
  return command;
}

// Builds the definition for row I, choosing the branch at compile time from the type of
// alternative I. A new command whose arguments are a plain record needs no branch of its own, as
// the final `else` covers it.
template <std::size_t I>
CommandSpec build_command() {
  const CommandEntry& entry = kCommandTable[I];
  using Alt = std::variant_alternative_t<I, decltype(Commands::value)>;
  CommandSpec command;
  if constexpr (std::is_same_v<Alt, ConfigCommand>) {
    command = nested_group<decltype(ConfigCommand::value)>(entry.name, kConfigTable);
  } else if constexpr (std::is_same_v<Alt, HooksCommand>) {
    command = nested_group<decltype(HooksCommand::value)>(entry.name, kHooksTable);
  } else if constexpr (std::is_same_v<Alt, ImportCommand>) {
    command = nested_group<decltype(ImportCommand::value)>(entry.name, kImportTable);
  } else if constexpr (std::is_same_v<Alt, DecisionsArgs>) {
    command.name = std::string(entry.name);
    add_options<DecisionsArgs>(command);
    // Optional, unlike the groups above, because `decisions` is a complete command without `new`.
    command.subcommand_need = SubcommandNeed::kOptional;
    command.args_exclude_subcommands = true;
    command.subcommands.push_back(record_command<NewArgs>(kDecisionsNew.name, kDecisionsNew.about));
  } else if constexpr (std::is_same_v<Alt, std::unique_ptr<CruiseArgs>>) {
    command.name = std::string(entry.name);
    augment_cruise_args(command);
  } else if constexpr (std::is_same_v<Alt, FmtArgs>) {
    command.name = std::string(entry.name);
    augment_fmt_args(command);
  } else {
    command.name = std::string(entry.name);
    add_options<Alt>(command);
    // Tests whether the record type has a `kAfterHelp` member. Types without one still compile and
    // leave `after_help` as it was.
    if constexpr (requires { Alt::kAfterHelp; }) {
      command.after_help = std::string(Alt::kAfterHelp);
    }
  }
  // Set last and for every branch, since several of them assign or augment the whole command
  // first. Moving these lines above the branches would lose both values for the groups, which
  // overwrite `command`.
  command.about = std::string(entry.about);
  command.visibility = entry.visibility;
  return command;
}

// Reads the nested subcommand chosen in `matches` into `Out`, whose variant is `Variant`. The
// position of the matching name in `table` decides which record type is read.
template <class Variant, std::size_t N, class Out>
CliResult<Out> read_nested(Matches& matches, const std::array<NestedEntry, N>& table) {
  std::string name;
  std::unique_ptr<Matches> sub = matches.take_subcommand(&name);
  if (!sub) {
    return missing_subcommand_error();
  }
  // Two layers of outcome: an empty optional means no row had this name, while a held error means
  // the row was found but its record could not be read.
  std::optional<CliResult<Out>> out;
  // The `||` fold stops at the first match. For `lint`, rows 0 and 1 yield false, then row 2 fills
  // `out` and yields true. Only the matching row's record is read.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((table[I].name == name ? (out.emplace([&]() -> CliResult<Out> {
             auto record = read_record<std::variant_alternative_t<I, Variant>>(*sub);
             if (!record) {
               return record.error();
             }
             // Constructed by index rather than by type, so the alternative is always the one that
             // the table row stands for.
             return Out{Variant(std::in_place_index<I>, std::move(*record))};
           }()),
                                     true)
                                  : false) ||
           ...);
  }
  (std::make_index_sequence<N>{});
  if (!out) {
    return unrecognized_subcommand_error(name);
  }
  return std::move(*out);
}

// Reads `decisions` in both its forms. `command` stays empty when `new` was not given, and that is
// how callers tell the two apart.
CliResult<DecisionsArgs> read_decisions(Matches& matches) {
  std::optional<DecisionsCommand> command;
  if (const std::string* name = matches.subcommand_name(); name != nullptr && *name == "new") {
    // The name has already been checked through `subcommand_name`, so no output string is passed.
    std::unique_ptr<Matches> sub = matches.take_subcommand(nullptr);
    auto new_args = new_args_from_arg_matches(*sub);
    if (!new_args) {
      return new_args.error();
    }
    command = DecisionsCommand{std::move(*new_args)};
  }
  // The parent's own record is read even when `new` was chosen, because the result is always a
  // `DecisionsArgs`. An error in the arguments of `new` is returned before this point.
  auto args = read_record<DecisionsArgs>(matches);
  if (!args) {
    return args.error();
  }
  args->command = std::move(command);
  return args;
}

// The reading counterpart of `build_command`: its branches test the same types, so a type given
// special treatment in one usually needs it in the other.
template <std::size_t I>
CliResult<Commands> read_command(Matches& matches) {
  using Alt = std::variant_alternative_t<I, decltype(Commands::value)>;
  // Turns any reader's result into a `Commands` holding alternative I, or passes its error on
  // unchanged. It is generic because each reader returns a different record type.
  auto wrap = [](auto&& record) -> CliResult<Commands> {
    if (!record) {
      return record.error();
    }
    // The cruise record is stored behind a pointer in the variant, but its reader returns it by
    // value, so it is moved to the heap here.
    if constexpr (std::is_same_v<Alt, std::unique_ptr<CruiseArgs>>) {
      return Commands{decltype(Commands::value)(std::in_place_index<I>,
                                                std::make_unique<CruiseArgs>(std::move(*record)))};
    } else {
      return Commands{decltype(Commands::value)(std::in_place_index<I>, std::move(*record))};
    }
  };
  if constexpr (std::is_same_v<Alt, ConfigCommand>) {
    return wrap(config_command_from_arg_matches(matches));
  } else if constexpr (std::is_same_v<Alt, HooksCommand>) {
    return wrap(hooks_command_from_arg_matches(matches));
  } else if constexpr (std::is_same_v<Alt, ImportCommand>) {
    return wrap(import_command_from_arg_matches(matches));
  } else if constexpr (std::is_same_v<Alt, DecisionsArgs>) {
    return wrap(read_decisions(matches));
  } else if constexpr (std::is_same_v<Alt, std::unique_ptr<CruiseArgs>>) {
    return wrap(cruise_args_from_arg_matches(matches));
  } else if constexpr (std::is_same_v<Alt, FmtArgs>) {
    return wrap(read_fmt_args(matches));
  } else {
    return wrap(read_record<Alt>(matches));
  }
}

}  // namespace

CliError missing_subcommand_error() {
  std::string message = "a subcommand is required but one was not provided";
  return CliError{CliErrorKind::kMissingSubcommand, message, {}};
}

CliError unrecognized_subcommand_error(std::string_view name) {
  // The typed name goes through `base::echoed_input` before it enters the message.
  return CliError{CliErrorKind::kInvalidSubcommand,
                  fmt::format("the subcommand '{}' wasn't recognized", base::echoed_input(name)),
                  {}};
}

// Appends to whatever `root` already holds, in table order, with every command's options built.
void augment_commands(CommandSpec& root) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (root.subcommands.push_back(build_command<I>()), ...);
  }
  (std::make_index_sequence<kCommandTable.size()>{});
}

namespace {

// The root's own fields, around subcommands already appended.
void finish_root(CommandSpec& root) {
  root.subcommand_need = SubcommandNeed::kRequired;
  root.help_when_empty = true;
  root.about = std::string(kToolAbout);
  root.version = std::string(kToolVersion);
  root.after_help = std::string(kExitCodeAfterHelp);
}

}  // namespace

CommandSpec build_cli_command() {
  CommandSpec root;
  root.name = std::string(kToolName);
  augment_commands(root);
  finish_root(root);
  return root;
}

// Builds the same list of commands as `build_cli_command`, but gives options only to the one
// called `name`. With `fmt`, row 1 is built in full and the other 28 become stubs. A name not in
// the table gives 29 stubs and no error here.
CommandSpec build_cli_command_for(std::string_view name) {
  CommandSpec root;
  root.name = std::string(kToolName);
  root.subcommands.reserve(kCommandTable.size());
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          const CommandEntry& entry = kCommandTable[I];
          if (entry.name == name) {
            root.subcommands.push_back(build_command<I>());
            // Leaves only the lambda for this row; the fold then goes on to the next one.
            return;
          }
          // A stub keeps the name, about text and visibility, but has no options or nested
          // subcommands, so it cannot stand in for the full definition when that command's
          // arguments are parsed.
          CommandSpec& stub = root.subcommands.emplace_back();
          stub.name = std::string(entry.name);
          stub.about = std::string(entry.about);
          stub.visibility = entry.visibility;
        }(),
        ...);
  }
  (std::make_index_sequence<kCommandTable.size()>{});
  finish_root(root);
  return root;
}

// Follows the chosen names down the tree. For `config lint`, the name taken here is `config`, row
// 8, so `read_command<8>` passes the inner matches to `config_command_from_arg_matches`, where
// `read_nested` takes `lint` and reads row 2.
CliResult<Commands> commands_from_arg_matches(Matches& matches) {
  std::string name;
  std::unique_ptr<Matches> sub = matches.take_subcommand(&name);
  if (!sub) {
    return missing_subcommand_error();
  }
  std::optional<CliResult<Commands>> out;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((kCommandTable[I].name == name ? (out.emplace(read_command<I>(*sub)), true) : false) ||
           ...);
  }
  (std::make_index_sequence<kCommandTable.size()>{});
  if (!out) {
    return unrecognized_subcommand_error(name);
  }
  return std::move(*out);
}

CliResult<ConfigCommand> config_command_from_arg_matches(Matches& matches) {
  // `Variant` and `Out` cannot be deduced from the arguments, so they are spelled out. The 3
  // between them must equal the size of `kConfigTable`, or the call does not compile.
  return read_nested<decltype(ConfigCommand::value), 3, ConfigCommand>(matches, kConfigTable);
}

CliResult<HooksCommand> hooks_command_from_arg_matches(Matches& matches) {
  return read_nested<decltype(HooksCommand::value), 1, HooksCommand>(matches, kHooksTable);
}

CliResult<ImportCommand> import_command_from_arg_matches(Matches& matches) {
  // Rows archunit, import-linter and eslint are read as alternatives 0, 1 and 2 of
  // `ImportCommand::value`.
  return read_nested<decltype(ImportCommand::value), 3, ImportCommand>(matches, kImportTable);
}

CliResult<NewArgs> new_args_from_arg_matches(Matches& matches) {
  return read_record<NewArgs>(matches);
}

CliResult<FromArgs> from_args_from_arg_matches(Matches& matches) {
  return read_record<FromArgs>(matches);
}

}  // namespace aw::cli
