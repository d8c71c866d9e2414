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
#include "cli/run_context.h"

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

// The end of every import: an error printed with exit 3, else the document written, reloaded
// as a configuration (exit 2 when it does not load) and sent to --out or standard output.
CommandOutput finish_import(const RunContext& context,
                            const ImportOutcome& outcome,
                            const std::optional<std::string>& out);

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
