// The eslint importer: an ESLint configuration in any of its file forms read as data (JavaScript
// evaluated in the sandbox with its package imports stubbed), cut into entries, and its
// restricted-paths zones and eslint-plugin-boundaries element types translated into rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/import/import.h"
#include "config/js/paths.h"
#include "model/json_value.h"

namespace aw::cli {

// One configuration object of the file, in file order.
struct EslintEntry {
  std::string name;  // "config", "overrides[i]", "config[i]", "config[i][j]"
  std::vector<std::string> files;
  model::JsonObject rules;
  model::JsonObject settings;
};

struct EslintImportContext {
  std::string display_name;
  std::string folder;  // the configuration's folder, real path, slash form
  std::string prefix;  // that folder relative to the working directory
  std::uint64_t rule_counter = 0;
};

bool eslint_file_has_settings(const std::string& path);
ImportOutcome run_eslint_import(const std::string& path,
                                const std::string& display_name,
                                const std::string& working_directory);

// The script the sandbox evaluates in place of a JavaScript configuration: package imports
// replaced by a stub, the export captured as `config`.
std::variant<std::string, ImportError> build_eslint_sandbox_script(std::string_view text,
                                                                   config::js::ModuleKind kind,
                                                                   std::string_view display_name);

// The entries of a configuration value, depth first, without recursion.
std::vector<EslintEntry> eslint_entries(const model::JsonValue& configuration);
EslintEntry make_eslint_entry(std::string name, const model::JsonObject& object);

// A string as one text, an array's strings, anything else nothing.
std::vector<std::string> eslint_string_list(const model::JsonValue* value);
YamlNode yaml_one_or_list(const std::vector<std::string>& texts);
std::string strip_folder_prefix(std::string_view folder, std::string_view path);

// The document of the entries (restricted-paths zones and boundaries element types).
YamlDocument translate_eslint_entries(const std::vector<EslintEntry>& entries,
                                      EslintImportContext& context);

}  // namespace aw::cli
