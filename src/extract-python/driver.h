// The Python extraction of a run: the collected files analysed on the shared pool (or taken back
// from the records an earlier run kept), merged in file order into modules, dependencies, the
// code layer, the warnings and the receipt.
#pragma once

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "extract-python/environment.h"
#include "extract-python/resolve.h"
#include "model/cache_parts.h"
#include "model/extract_error.h"

namespace aw::py {

// What an earlier run left: its Python extraction, read where it lies (it outlives the run), and
// the paths that changed since, and those of its files that did not.
struct PythonPrevious {
  const model::Extraction* extraction = nullptr;
  std::vector<std::string> changed;
  std::vector<std::string> unchanged;
};

struct PythonFileResult {
  model::Module module;
  model::CodeLayer code;
  std::vector<model::Warning> warnings;
  std::vector<model::Module> targets;
  // Removed between the listing and its read: left out of the run, as a file never listed,
  // unless a file read before imports it (`warnings` says so).
  bool vanished = false;
};

// Everything the per-file analysis reads; built once and shared read-only.
struct PythonRunContext {
  const PythonEnvironment* environment = nullptr;
  const PythonModuleIndex* index = nullptr;
  const std::vector<std::string>* collected = nullptr;  // sorted, without duplicates
  const PythonPrevious* previous = nullptr;
  std::set<std::string> changed;
  std::set<std::string> unchanged;
  std::map<std::string, const model::Module*> previous_modules;
};

// The identity of a file, with a fallback from the path itself when it has no module name.
ModuleIdentity python_file_identity(const PythonModuleIndex& index, std::string_view path);

// One file: reused from its kept record when the record still applies, else read, parsed,
// gathered and resolved. Never fails.
PythonFileResult analyse_python_file(const std::string& path, const PythonRunContext& context);

// The whole run over `roots` (the run's paths, "." when none). `previous` may be null.
std::variant<model::Extraction, model::ExtractError> run_python_extractor(
    const std::vector<std::string>& roots,
    const PythonEnvironment& environment,
    const PythonPrevious* previous);

}  // namespace aw::py
