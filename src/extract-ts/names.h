// Resolution of a written name to the full name of the declaration it denotes, across the
// export entries of the modules of a run. A full name is the module path, "#", the declared
// name, then "." and each member name below it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract-ts/code_records.h"
#include "model/element_dependency.h"

namespace aw::ts {

// One module's exports in file order and its map from specifier text to resolved module path.
struct ModuleExports {
  std::vector<ExportEntry> exports;
  std::map<std::string, std::string> resolved;
};

// Read-only during resolution; shared by the threads of the pool.
struct NameResolutionIndex {
  std::map<std::string, ModuleExports> modules;
  std::unordered_set<std::string> known_full_names;  // asked for membership only
};

using VisitedExports = std::set<std::pair<std::string, std::string>>;

// The full name a reference of `module` denotes, or none. Pure; never fails.
std::optional<std::string> resolve_name_reference(const NameResolutionIndex& index,
                                                  const std::string& module,
                                                  const NameTarget& target);

std::optional<std::string> resolve_imported_name(const NameResolutionIndex& index,
                                                 const std::string& module,
                                                 const ImportedName& imported,
                                                 const std::vector<std::string>& chain,
                                                 VisitedExports& visited);

std::optional<std::string> resolve_export(const NameResolutionIndex& index,
                                          const std::string& module,
                                          const std::string& name,
                                          const std::vector<std::string>& chain,
                                          VisitedExports& visited);

std::optional<std::string> known_full_name(const NameResolutionIndex& index,
                                           const std::string& module,
                                           const std::string& name,
                                           const std::vector<std::string>& chain);

// A pending element dependency with its line, as the code layer holds it.
struct PendingItem {
  NameTarget target;
  std::string kind;
  std::optional<std::string> member;
  std::optional<std::uint32_t> line;
};

// The element dependency of a pending item whose target resolves; `form` is "call" for the
// kind "body".
std::optional<model::ElementDependency> resolve_pending_dependency(const NameResolutionIndex& index,
                                                                   const std::string& module,
                                                                   const PendingItem& pending);

}  // namespace aw::ts
