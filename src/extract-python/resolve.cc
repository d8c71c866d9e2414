// The module index and import resolution.
#include "extract-python/resolve.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>

#include "extract-python/names.h"

namespace aw::py {
namespace {

// Turns a Python project's file list into maps from dotted module names to paths, then decides
// which file, library module or distribution an import refers to. build_module_index puts each
// path under its longest matching root, with one further slot for files no root covers, and keeps
// the roots so that module_identity_of_file splits a path the same way later. That identity
// supplies the package a relative import starts from and says whether outside files are visible.
// resolve_import uses both, in an order that lets the project's own top-level modules shadow the
// standard library and installed distributions.
struct RootChoice {
  std::size_t index = 0;
  std::string_view relative;
  bool outside = true;
};

// Picks the longest root that contains the file, with "." as a fallback that contains any path.
// With roots "src" and "src/app", "src/app/m.py" gets slot 1 and the relative path "m.py". A file
// under no root keeps its whole path and gets the slot one past the last root. The relative path
// is a view into `file` and must not outlive it.
RootChoice choose_root(const std::vector<std::string>& roots, std::string_view file) {
  std::optional<std::size_t> chosen;
  std::string_view relative;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const auto& root = roots[i];
    std::string_view rest;
    if (root == ".") {
      rest = file;
    } else if (file.size() > root.size() && file.compare(0, root.size(), root) == 0 &&
               file[root.size()] == '/') {
      // The size check made the character after the root readable, and the slash found there keeps
      // "src" from claiming "srcs/a.py".
      rest = file.substr(root.size() + 1);
    } else {
      continue;
    }
    const bool take =
        !chosen || roots[*chosen] == "." || (root != "." && root.size() > roots[*chosen].size());
    if (take) {
      chosen = i;
      relative = rest;
    }
  }
  if (!chosen) {
    return {roots.size(), file, true};
  }
  // The first root of that text names the slot.
  std::size_t slot = *chosen;
  // A repeated "." replaces the earlier one in the loop above, so the search goes back to the
  // first equal entry.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (roots[i] == roots[*chosen]) {
      slot = i;
      break;
    }
  }
  return {slot, relative, false};
}

// A file named just ".pyi" has its dot at position 0 and does not count as a stub.
bool is_stub(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "pyi";
}

bool is_package_init(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == "__init__.py" || name == "__init__.pyi";
}

// Which of two files of one module name the module is, as CPython's finder decides within one
// folder: a regular package (`pkg/__init__.py`) before a module file (`pkg.py`). A stub stands
// for a module only where no source file of the name exists.
int precedence(std::string_view path) {
  // Source weighs 2 and package form 1: `pkg/__init__.py` gives 3, `pkg.py` 2, `pkg/__init__.pyi`
  // 1 and `pkg.pyi` 0.
  return (is_stub(path) ? 0 : 2) + (is_package_init(path) ? 1 : 0);
}

// Scans the slots in root order, so an earlier root wins when two hold the same name. The outside
// slot comes last and is cut off by `end` unless the caller asks for it.
template <class Map>
std::optional<std::string> search(const std::vector<Map>& maps,
                                  std::size_t roots,
                                  std::string_view name,
                                  IncludeOutside outside) {
  const std::size_t end =
      outside == IncludeOutside::kYes ? maps.size() : std::min(roots, maps.size());
  const std::string key(name);
  for (std::size_t i = 0; i < end; ++i) {
    const auto it = maps[i].find(key);
    if (it != maps[i].end()) {
      return it->second;
    }
  }
  return std::nullopt;
}

// `one` points into `list`, so the site data must outlive the answer. Several distributions are
// returned as sorted, distinct names, which keeps warnings independent of insertion order.
SiteLookup answer_from(const std::vector<InstalledDistribution>& list) {
  SiteLookup out;
  if (list.size() == 1) {
    out.one = &list.front();
  } else if (list.size() > 1) {
    for (const auto& d : list) {
      out.several.push_back(d.name);
    }
    std::sort(out.several.begin(), out.several.end());
    out.several.erase(std::unique(out.several.begin(), out.several.end()), out.several.end());
  }
  return out;
}

}  // namespace

SiteLookup lookup_site_distributions(const std::vector<std::string_view>& components,
                                     std::size_t count,
                                     const SitePackages& site) {
  std::string name;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      name += '.';
    }
    name += components[i];
  }
  // An entry with an empty list counts as no answer here, so the RECORD data still gets its turn.
  if (const auto it = site.top_level.find(name);
      it != site.top_level.end() && !it->second.empty()) {
    return answer_from(it->second);
  }
  if (const auto it = site.record.find(name); it != site.record.end()) {
    return answer_from(it->second);
  }
  return {};
}

SiteLookup find_site_distribution(const SitePackages& site, std::string_view name) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (true) {
    const auto dot = name.find('.', start);
    components.push_back(
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  // Tries the longest prefix first: "google.protobuf" before "google", so a precise RECORD entry
  // beats a shared namespace. An empty name still yields one component, so the count starts at 1
  // or more.
  for (std::size_t n = components.size(); n >= 1; --n) {
    auto hit = lookup_site_distributions(components, n, site);
    if (hit.found()) {
      return hit;
    }
  }
  return {};
}

void add_module_distribution(DistributionMap& map,
                             const std::string& module,
                             const InstalledDistribution& distribution) {
  auto& list = map[module];
  for (const auto& d : list) {
    if (d.name == distribution.name) {
      return;
    }
  }
  list.push_back(distribution);
}

// Makes one pass over the files to fill the modules and note their folders, then filters the
// folders into packages and collects the undotted module names. Sorted input makes the end hints
// and the folder reuse effective.
PythonModuleIndex build_module_index(const std::vector<std::string>& roots,
                                     const std::vector<std::string>& files) {
  PythonModuleIndex index;
  index.modules.resize(roots.size() + 1);
  index.packages.resize(roots.size() + 1);
  struct NotedDirectory {
    std::string name;
    std::string path;
    std::size_t slot;
  };
  std::vector<NotedDirectory> noted;
  // The files of one folder note the same folders: a folder noted for the file before at the
  // same depth, with the same path and root, is not noted again (a repeated name adds nothing).
  std::vector<std::size_t> before;
  std::vector<std::size_t> now;
  for (const auto& file : files) {
    const auto choice = choose_root(roots, file);
    const auto module = module_name_of_file(choice.relative);
    if (!module) {
      continue;
    }
    // The names mostly come in order, as the files do: one after the last is added at the end.
    auto& map = index.modules[choice.index];
    // The last key is read only when the map is not empty. A name already held changes its file
    // only for a strictly higher precedence, so a tie keeps the earlier file.
    if (map.empty() || std::prev(map.end())->first < *module) {
      map.emplace_hint(map.end(), *module, file);
    } else if (const auto held = map.find(*module); held == map.end()) {
      map.emplace(*module, file);
    } else if (precedence(file) > precedence(held->second)) {
      held->second = file;
    }
    // The part of the path before the relative path, such as "src/" for "src/pkg/a.py" and nothing
    // for root ".". Folder paths start from it so that they stay relative to the project, not to
    // the root.
    const std::string_view prefix =
        std::string_view(file).substr(0, file.size() - choice.relative.size());
    std::string dotted;
    std::string path(prefix);
    std::size_t start = 0;
    bool first = true;
    now.clear();
    // Notes each folder above the file: "src/pkg/sub/a.py" under "src" gives `pkg` at "src/pkg"
    // and `pkg.sub` at "src/pkg/sub". The root folder itself is not noted.
    while (true) {
      const auto slash = choice.relative.find('/', start);
      if (slash == std::string_view::npos) {
        break;
      }
      const auto component = choice.relative.substr(start, slash - start);
      if (!first) {
        dotted += '.';
        path += '/';
      }
      dotted += component;
      path += component;
      first = false;
      const std::size_t depth = now.size();
      if (depth < before.size()) {
        const auto& prior = noted[before[depth]];
        if (prior.slot == choice.index && prior.name == dotted && prior.path == path) {
          now.push_back(before[depth]);
          start = slash + 1;
          continue;
        }
      }
      now.push_back(noted.size());
      noted.push_back({dotted, path, choice.index});
      start = slash + 1;
    }
    before.swap(now);
  }
  // A folder becomes a package only if each dotted part is an identifier, so "my-dir" is dropped.
  // The strings are moved out, which is fine because `noted` is not read again.
  for (auto& d : noted) {
    bool identifiers = true;
    std::size_t start = 0;
    while (identifiers) {
      const auto dot = d.name.find('.', start);
      identifiers = is_python_identifier(std::string_view(d.name).substr(
          start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) {
        break;
      }
      start = dot + 1;
    }
    if (identifiers) {
      auto& packages = index.packages[d.slot];
      packages.emplace_hint(packages.end(), std::move(d.name), std::move(d.path));
    }
  }
  for (std::size_t i = 0; i < index.modules.size(); ++i) {
    auto& set = i < roots.size() ? index.top_level : index.outside_top_level;
    // Only names without a dot enter the sets. A folder without an `__init__` file is therefore
    // not top level by itself, even when modules lie in it.
    for (const auto& [name, path] : index.modules[i]) {
      if (name.find('.') == std::string::npos) {
        set.insert(set.end(), name);
      }
    }
  }
  index.roots = roots;
  return index;
}

// An `__init__` file is its own package, while another module belongs to its parent: "pkg/a.py"
// gives module `pkg.a` and package `pkg`. A module with no dot gets an empty package.
std::optional<ModuleIdentity> module_identity_of_file(const PythonModuleIndex& index,
                                                      std::string_view file) {
  const auto choice = choose_root(index.roots, file);
  auto module = module_name_of_file(choice.relative);
  if (!module) {
    return std::nullopt;
  }
  ModuleIdentity identity;
  identity.outside = choice.outside;
  const auto slash = choice.relative.rfind('/');
  const auto name =
      slash == std::string_view::npos ? choice.relative : choice.relative.substr(slash + 1);
  if (name == "__init__.py" || name == "__init__.pyi") {
    identity.package = *module;
    identity.is_init = true;
  } else {
    const auto dot = module->rfind('.');
    identity.package = dot == std::string::npos ? "" : module->substr(0, dot);
  }
  identity.module = std::move(*module);
  return identity;
}

std::optional<std::string> find_module_file(const PythonModuleIndex& index,
                                            std::string_view name,
                                            IncludeOutside outside) {
  return search(index.modules, index.roots.size(), name, outside);
}

// Finds folders with or without an `__init__` file, so it also answers for namespace packages that
// find_module_file does not know.
std::optional<std::string> find_package_directory(const PythonModuleIndex& index,
                                                  std::string_view name,
                                                  IncludeOutside outside) {
  return search(index.packages, index.roots.size(), name, outside);
}

bool is_first_party_top_level(const PythonModuleIndex& index,
                              std::string_view name,
                              IncludeOutside outside) {
  const std::string first(name.substr(0, name.find('.')));
  return index.top_level.count(first) > 0 ||
         (outside == IncludeOutside::kYes && index.outside_top_level.count(first) > 0);
}

std::string import_module_text(const PythonImport& import) {
  return relative_import_text(import.level, import.module);
}

std::string from_import_text(const PythonImport& import) {
  std::string text = import_module_text(import);
  if (!import.name) {
    return text;
  }
  // A purely relative text already ends in a dot, so level 1 with name `x` gives ".x" and not
  // "..x".
  if (text.empty() || text.back() != '.') {
    text += '.';
  }
  return text + *import.name;
}

// Tries the imported name as a module before the module that contains it, because `from pkg import
// a` may mean either `pkg.a` or an attribute of `pkg`. The specifier shows which one matched: the
// full text or only the module text.
std::optional<ResolvedImport> resolve_import(const ModuleIdentity& place,
                                             const PythonImport& import,
                                             const PythonModuleIndex& index,
                                             const StdlibSnapshot& stdlib,
                                             const SitePackages* site) {
  const std::string full = from_import_text(import);
  const std::string module_text = import_module_text(import);
  const bool all_export = import.origin == ImportOrigin::kAllExport;
  // Files outside the roots are visible only to an importer that is outside them too.
  const IncludeOutside outside = place.outside ? IncludeOutside::kYes : IncludeOutside::kNo;
  const auto absolute =
      resolve_relative_import(place.package, import.level, import.module.value_or(""));
  const auto project = [](std::string specifier, std::string path) {
    return ResolvedImport{std::move(specifier), path, std::nullopt, {ImportTarget::Project{path}}};
  };
  const auto unresolved = [](std::string specifier, std::string text) {
    return ResolvedImport{
        std::move(specifier), text, std::nullopt, {ImportTarget::Unresolved{text}}};
  };
  // The relative import climbs above the top package, so no absolute name exists and the text as
  // written is reported.
  if (!absolute) {
    if (all_export) {
      return std::nullopt;
    }
    return unresolved(full, full);
  }
  // A project candidate is settled within the project: it skips the standard library and the
  // installed distributions, and ends as unresolved if no file or folder fits.
  const bool project_candidate =
      import.level > 0 || absolute->empty() || is_first_party_top_level(index, *absolute, outside);
  std::optional<std::string> name_candidate;
  if (import.name) {
    name_candidate = absolute->empty() ? *import.name : *absolute + "." + *import.name;
  }
  if (!all_export && !project_candidate && is_stdlib_module(stdlib, *absolute)) {
    return ResolvedImport{
        module_text, *absolute, std::nullopt, {ImportTarget::StandardLibrary{*absolute}}};
  }
  if (name_candidate) {
    if (auto file = find_module_file(index, *name_candidate, outside)) {
      return project(full, std::move(*file));
    }
    // For other names a folder match waits until the distributions have been asked, so a bare
    // folder does not hide an installed package.
    if (project_candidate) {
      if (auto folder = find_package_directory(index, *name_candidate, outside)) {
        return project(full, std::move(*folder));
      }
    }
  }
  // An `__all__` entry may name a plain attribute, so without a submodule match there is nothing
  // to report.
  if (all_export) {
    return std::nullopt;
  }
  if (!absolute->empty()) {
    if (auto file = find_module_file(index, *absolute, outside)) {
      return project(module_text, std::move(*file));
    }
  }
  if (project_candidate) {
    if (!absolute->empty()) {
      if (auto folder = find_package_directory(index, *absolute, outside)) {
        return project(module_text, std::move(*folder));
      }
      return unresolved(module_text, *absolute);
    }
    // With an empty absolute name, only the dots as written can be shown.
    return unresolved(module_text, module_text);
  }
  if (site != nullptr) {
    const auto hit = find_site_distribution(*site, *absolute);
    if (hit.one != nullptr) {
      return ResolvedImport{module_text,
                            *absolute,
                            std::nullopt,
                            {ImportTarget::Installed{hit.one->name, hit.one->license}}};
    }
    // No single provider can be picked, so the target joins the names with "or", carries no
    // license and comes with a warning.
    if (!hit.several.empty()) {
      std::string warning = fmt::format(
          "`{}` lies under a namespace several installed distributions share ({}) and no RECORD "
          "names the module, so the edge names no distribution and no licence. Check which "
          "distribution provides it and reinstall it so its RECORD lists the module",
          *absolute, fmt::join(hit.several, ", "));
      return ResolvedImport{module_text,
                            *absolute,
                            std::move(warning),
                            {ImportTarget::Installed{
                                fmt::format("{}", fmt::join(hit.several, " or ")), std::nullopt}}};
    }
  }
  // Namespace folders of the project come last, the imported name before its module.
  if (name_candidate) {
    if (auto folder = find_package_directory(index, *name_candidate, outside)) {
      return project(full, std::move(*folder));
    }
  }
  if (!absolute->empty()) {
    if (auto folder = find_package_directory(index, *absolute, outside)) {
      return project(module_text, std::move(*folder));
    }
  }
  return unresolved(module_text, *absolute);
}

}  // namespace aw::py
