// The Python environment of a run, found without starting an interpreter: the project layout,
// the standard-library snapshot and the distributions of the site-packages folder in use; and the
// short description of it that keys the graph cache.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/language_options.h"
#include "extract-python/layout.h"
#include "extract-python/resolve.h"
#include "extract-python/stdlib.h"
#include "model/cache_parts.h"
#include "model/extract_error.h"

namespace aw::py {

struct PythonEnvironment {
  std::string root;
  PythonProjectLayout layout;
  StdlibSnapshot stdlib;
  std::optional<SitePackages> site;
  std::vector<model::Warning> warnings;
  bool stubs = false;
  bool keep_records = false;  // set by the caller before the run
  // Unset by a caller that reads no code layer: the files' class elements are then not collected.
  bool code_layer = true;
};

// Reads the layout, chooses the snapshot, finds and reads the site-packages folder.
// `virtual_env` is the value of VIRTUAL_ENV when set.
std::variant<PythonEnvironment, model::ExtractError> discover_python_environment(
    const std::string& root,
    const config::PythonOptions& options,
    const std::optional<std::string>& virtual_env);

// "none", or the site-packages folder's path, a line feed and its dist-info names sorted and
// joined by line feeds.
std::variant<std::string, model::ExtractError> describe_python_environment(
    const std::string& root,
    const config::PythonOptions& options,
    const std::optional<std::string>& virtual_env);

// The names of a folder's entries that end in ".dist-info", in listing order.
std::vector<std::string> dist_info_names(const std::filesystem::path& folder);

}  // namespace aw::py
