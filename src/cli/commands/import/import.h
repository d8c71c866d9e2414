// The `import` command's frame: input search, the importer the subcommand names, the YAML text,
// the proof that the text loads as a configuration, and only then the output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command_args.h"
#include "cli/commands/import/types.h"
#include "cli/commands/import/yaml.h"
#include "cli/run/extraction.h"
#include "cli/run_context.h"
#include "model/graph_document.h"

namespace aw::cli {

// An importer's outcome.
using ImportOutcome = std::variant<YamlDocument, ImportError>;

// Which importer the frame runs for a settings file.
enum class SettingsImporter : bool { kImportLinter, kEslint };

// The frame for a settings-file importer: the --from file or the first default candidate with
// settings, the importer, the reload, the output target.
CommandOutput run_settings_import(const RunContext& context,
                                  SettingsImporter importer,
                                  const std::optional<std::string>& from,
                                  const std::optional<std::string>& out);

// Whether the import also cruises the working directory with the written rules before it
// writes them.
enum class ImportTrial : bool { kReloadOnly, kCruise };

// The end of every import: an error printed with exit 3, else the document written, reloaded
// as a configuration (exit 2 when it does not load), with kCruise tried on the working
// directory as `cruise -c FILE .` would run it (a rule that cruise stops on is commented out
// with the reason and the rest tried again; exit 2 when the stop names no rule), and sent to
// --out or standard output. A graph the import already read (`--graph`, with its code layer)
// is what kCruise evaluates the rules on; otherwise the working directory is extracted once.
CommandOutput finish_import(const RunContext& context,
                            ImportOutcome outcome,
                            const std::optional<std::string>& out,
                            ImportTrial trial = ImportTrial::kReloadOnly,
                            std::optional<model::GraphDocument> graph = std::nullopt);

// Loads the text as reload_imported_configuration does and cruises the working directory with
// it as far as the evaluation of its rules: the error a cruise would exit 3 with, or none (also
// when the repository cannot be cruised yet, as before its first build). The graph is
// extracted into `extracted` when that holds none yet, and each try evaluates a copy of it.
std::optional<std::string> try_imported_rules(const RunContext& context,
                                              std::string_view yaml_text,
                                              std::optional<run::AssembledGraph>& extracted);

// `import archunit`: DIR checked to be a folder, the paths resolved, the C# test import run.
CommandOutput run_archunit_import_command(const RunContext& context, const ArchunitArgs& args);

// Loads the text as a YAML configuration named "<stdin>" in the working directory, which is
// also the base folder; none on success, else the loader's error text.
std::optional<std::string> reload_imported_configuration(std::string_view yaml_text,
                                                         const std::string& working_directory);

// The URL of the configuration format's published schema.
inline constexpr std::string_view kConfigSchemaUrl =
    "https://archwarden.dev/archwarden/schema/config-v1.json";

}  // namespace aw::cli
