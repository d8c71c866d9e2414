// The Python source files of a project: every .py (and .pyi with stubs) under the import roots,
// leaving out virtual environments, installed packages, byte-code caches and .git.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "model/cache_parts.h"

namespace aw::py {

enum class Stubs : std::uint8_t { kOff, kOn };

struct PythonSources {
  std::vector<std::string> files;  // display paths, byte order, no duplicates
  std::vector<model::Warning> warnings;
};

// A file-system error that stopped the walk, with the path it concerns.
struct SourceError {
  std::string path;
  std::error_code error;
  std::string text() const;
};

// Walks each root (an empty list is "."); the first file-system error stops the collection with
// its text. A link to a source whose target cannot be read is a warning, not an error.
std::variant<PythonSources, SourceError> collect_python_sources(const std::filesystem::path& project_dir,
                                                                const std::vector<std::string>& roots,
                                                                Stubs stubs);

// The path relative to the project folder with "/" separators, or the whole path when it lies
// outside; invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& project_dir, const std::filesystem::path& path);

}  // namespace aw::py
