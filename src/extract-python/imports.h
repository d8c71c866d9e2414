// The imports of one Python module: import statements, type-checking blocks, dynamic imports
// through importlib and `__import__`, and the `__all__` entries of a package's `__init__`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract-python/line_index.h"
#include "extract-python/parse.h"

namespace aw::py {

enum class ImportOrigin : std::uint8_t { kStatement, kAllExport, kDynamicCall };

// One collected import.
struct PythonImport {
  std::optional<std::string> module;  // dotted name after the dots, as written
  std::optional<std::string> name;    // the imported name of a from-import, or the `__all__` entry
  std::uint32_t level = 0;            // leading dots
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool type_checking = false;
  ImportOrigin origin = ImportOrigin::kStatement;
  friend bool operator==(const PythonImport&, const PythonImport&) = default;
};

// The local names under which a module reaches the typing and importlib helpers.
struct ImportAliases {
  std::vector<std::string> typing_modules;
  std::vector<std::string> type_checking_names;
  std::vector<std::string> importlib_modules;
  std::vector<std::string> import_module_names;
};

enum class PackageInit : std::uint8_t { kNo, kYes };

// Reads every import and from-import statement of the module, at any depth, for its aliases.
ImportAliases collect_import_aliases(const PythonModule& module);

// The imports of a module in the order met, then its `__all__` entries (only for a package's
// `__init__`). Never fails.
std::vector<PythonImport> collect_python_imports(const PythonModule& module,
                                                 const LineIndex& lines,
                                                 PackageInit package_init);

}  // namespace aw::py
