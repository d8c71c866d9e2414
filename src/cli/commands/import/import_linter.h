// The import-linter importer: settings from INI (".importlinter", "setup.cfg") or TOML
// ("pyproject.toml") text, the package folders beside them, and the translation of every
// contract into rules.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/commands/import/import.h"
#include "cli/commands/import/types.h"
#include "cli/commands/import/yaml.h"
#include "config/toml_value.h"

namespace aw::cli {

// One option's value: a text (every INI value, a TOML string, another TOML value as its TOML
// text) or a list of texts (a TOML array).
struct ImportLinterValue {
  enum class Kind : bool { kText, kList };
  Kind kind = Kind::kText;
  std::string text;
  std::vector<std::string> list;

  static ImportLinterValue of_text(std::string t) { return {Kind::kText, std::move(t), {}}; }
  static ImportLinterValue of_list(std::vector<std::string> l) {
    return {Kind::kList, {}, std::move(l)};
  }
  friend bool operator==(const ImportLinterValue&, const ImportLinterValue&) = default;
};

struct ImportLinterContract {
  std::string id;
  std::string name;
  std::string type;
  std::map<std::string, ImportLinterValue> options;  // every key, sorted by bytes
  friend bool operator==(const ImportLinterContract&, const ImportLinterContract&) = default;
};

struct ImportLinterSettings {
  std::vector<std::string> root_packages;  // sorted, unique
  std::vector<ImportLinterContract> contracts;
  bool exclude_type_checking_imports = false;
  bool include_external_packages = false;
};

// What the folders beside the settings say; folder texts are relative to `base_folder`.
struct ImportLinterLayout {
  std::string base_folder;
  std::vector<std::string> missing_root_packages;
  std::vector<std::string> not_walked_folders;                // sorted, unique
  std::map<std::string, std::string> root_package_folders;  // name -> source root
};

// The INI reader's document: sections in file order, each with its keys sorted.
struct IniSection {
  std::string name;
  std::map<std::string, std::string> keys;
};
std::vector<IniSection> read_ini_sections(std::string_view text);

// True when the file holds import-linter settings; never fails.
bool probe_import_linter_settings(const std::string& path);
ImportOutcome run_import_linter_import(const std::string& path, const std::string& display_name);

std::variant<ImportLinterSettings, ImportError> read_import_linter_ini(std::string_view text,
                                                                       std::string_view display);
std::variant<ImportLinterSettings, ImportError> read_import_linter_toml(std::string_view text,
                                                                        std::string_view display);
ImportLinterValue toml_to_import_linter_value(const config::TomlValue& value);
// The TOML text of a value, as a TOML writer prints it.
std::string toml_value_text(const config::TomlValue& value);

// A list unchanged; a text split into trimmed, non-empty lines.
std::vector<std::string> import_linter_value_lines(const ImportLinterValue& value);
// true, false, or none when the value is not one of the eight yes/no words.
std::optional<bool> import_linter_value_flag(const ImportLinterValue& value);

std::optional<std::string> find_root_package_source_root(const std::string& base,
                                                         std::string_view name);

// The (to, into) redirect pairs of the not-walked folders, in their order.
std::vector<std::pair<std::string, std::string>> not_walked_redirects(
    const ImportLinterLayout& layout);

// The contract translation: the whole document.
YamlDocument translate_import_linter_contracts(const ImportLinterSettings& settings,
                                               const ImportLinterLayout& layout,
                                               std::string_view display_name);

}  // namespace aw::cli
