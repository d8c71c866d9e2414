// The aliases of Babel's module-resolver plugin: read once per run from a JSON Babel
// configuration, and applied to every found specifier before it is resolved.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace re2 {
class RE2;
}

namespace aw::ts {

struct BabelAlias {
  std::string target;                     // the replacement as written
  std::shared_ptr<const re2::RE2> pattern;
  bool raw = false;                       // the key was written as a regular expression
};

struct BabelAliases {
  std::vector<BabelAlias> aliases;
  std::string base;  // the folder relative targets are taken from
};

struct BabelConfigError {
  std::string path;
  std::string message;
};

// Reads the module-resolver "alias" and "cwd" options of the configuration at `path` (a
// JavaScript configuration is refused, never run), with `base_dir` as the default base.
std::variant<BabelAliases, BabelConfigError> read_babel_aliases(const std::string& path,
                                                                const std::string& base_dir);

// The specifier as the first matching alias maps it, re-expressed from the folder of the
// absolute `importing_file` when relative; nothing when no alias matches.
std::optional<std::string> apply_babel_aliases(const BabelAliases& aliases,
                                               std::string_view specifier,
                                               std::string_view importing_file);

}  // namespace aw::ts
