// The module index of a Python project's own files and the resolution of one import against it,
// the standard-library snapshot and the installed distributions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract-python/imports.h"
#include "extract-python/stdlib.h"

namespace aw::py {

struct InstalledDistribution {
  std::string name;
  std::optional<std::string> license;
  friend bool operator==(const InstalledDistribution&, const InstalledDistribution&) = default;
};

using DistributionMap = std::map<std::string, std::vector<InstalledDistribution>>;

// The distributions of one site-packages folder by the module names they provide.
struct SitePackages {
  std::string label;
  DistributionMap top_level;  // from top_level.txt
  DistributionMap record;     // from RECORD
  friend bool operator==(const SitePackages&, const SitePackages&) = default;
};

// Which distributions provide exactly one name: none, one, or the names of several.
struct SiteLookup {
  const InstalledDistribution* one = nullptr;
  std::vector<std::string> several;
  bool found() const { return one != nullptr || !several.empty(); }
};

// Looks up the name made of the first `count` of `components` (1 <= count <= size).
SiteLookup lookup_site_distributions(const std::vector<std::string_view>& components,
                                     std::size_t count,
                                     const SitePackages& site);
// The answer for the longest dotted prefix of `name` that a distribution provides.
SiteLookup find_site_distribution(const SitePackages& site, std::string_view name);

// Appends a distribution to a name's list unless one of the same name is there.
void add_module_distribution(DistributionMap& map, const std::string& module,
                             const InstalledDistribution& distribution);

// The project's modules per import root, plus a last slot for files under no root.
struct PythonModuleIndex {
  std::vector<std::string> roots;
  std::vector<std::map<std::string, std::string>> modules;
  std::vector<std::map<std::string, std::string>> packages;
  std::set<std::string> top_level;
  std::set<std::string> outside_top_level;
};

struct ModuleIdentity {
  std::string module;
  std::string package;
  bool is_init = false;
  bool outside = false;
  friend bool operator==(const ModuleIdentity&, const ModuleIdentity&) = default;
};

enum class IncludeOutside : std::uint8_t { kNo, kYes };

// Builds the index from the roots and the collected files (sorted, without duplicates).
PythonModuleIndex build_module_index(const std::vector<std::string>& roots,
                                     const std::vector<std::string>& files);
std::optional<ModuleIdentity> module_identity_of_file(const PythonModuleIndex& index,
                                                      std::string_view file);
std::optional<std::string> find_module_file(const PythonModuleIndex& index, std::string_view name,
                                            IncludeOutside outside);
std::optional<std::string> find_package_directory(const PythonModuleIndex& index,
                                                  std::string_view name, IncludeOutside outside);
bool is_first_party_top_level(const PythonModuleIndex& index, std::string_view name,
                              IncludeOutside outside);
// ".." + module; and, for a from-import, the imported name after it.
std::string import_module_text(const PythonImport& import);
std::string from_import_text(const PythonImport& import);

// What one import names.
struct ImportTarget {
  struct Project {
    std::string path;
    friend bool operator==(const Project&, const Project&) = default;
  };
  struct StandardLibrary {
    std::string module;
    friend bool operator==(const StandardLibrary&, const StandardLibrary&) = default;
  };
  struct Installed {
    std::string distribution;
    std::optional<std::string> license;
    friend bool operator==(const Installed&, const Installed&) = default;
  };
  struct Unresolved {
    std::string text;
    friend bool operator==(const Unresolved&, const Unresolved&) = default;
  };
  std::variant<Project, StandardLibrary, Installed, Unresolved> value;
  friend bool operator==(const ImportTarget&, const ImportTarget&) = default;
};

struct ResolvedImport {
  std::string specifier;
  std::string resolved;
  std::optional<std::string> warning;
  ImportTarget target;
  friend bool operator==(const ResolvedImport&, const ResolvedImport&) = default;
};

// Resolves one import of the module at `place`; none for an `__all__` entry that names no
// project module. Never fails.
std::optional<ResolvedImport> resolve_import(const ModuleIdentity& place,
                                             const PythonImport& import,
                                             const PythonModuleIndex& index,
                                             const StdlibSnapshot& stdlib,
                                             const SitePackages* site);

}  // namespace aw::py
