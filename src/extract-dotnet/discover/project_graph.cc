// The transitive closure of project references, by an explicit stack per project.
#include "extract-dotnet/discover/project_graph.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

// The direct data of one project, as it was before the graph was built, borrowed: from the
// projects, whose lists the graph changes only once every closure is known, or from the
// projects read for the graph alone.
struct IndexEntry {
  const std::vector<fs::path>* project_references;
  const std::vector<PackageRef>* package_references;
  const std::string* assembly_name;
};

struct ReadEntry {
  std::vector<fs::path> project_references;
  std::vector<PackageRef> package_references;
  std::string assembly_name;
};

IndexEntry read_entry(const fs::path& path,
                      const std::string& configuration,
                      const fs::path& root,
                      PropsCache* cache,
                      std::deque<ReadEntry>& store) {
  DiscoveryResult<EvaluatedProject> read = read_project_file(path, configuration, root, cache);
  ReadEntry& kept = store.emplace_back();
  if (read.has_value()) {
    kept.project_references = std::move(read->project_references);
    kept.package_references = std::move(read->package_references);
    kept.assembly_name = std::move(read->assembly_name);
  } else {
    std::optional<std::string> file = file_name_of(path);
    kept.assembly_name = file ? stem_of_name(base::utf8_lossy(*file)) : std::string();
  }
  return IndexEntry{&kept.project_references, &kept.package_references, &kept.assembly_name};
}

// The component key of a path, borrowed from the path's own text when that already is its key
// (as for every normalised path), else built once and kept in `store`.
std::string_view key_of(const fs::path& path, std::deque<std::string>& store) {
  if (is_component_key(path.native())) {
    return path.native();
  }
  return store.emplace_back(component_key(path));
}

// Whether a package of that name, ignoring ASCII case, is already in the list.
bool has_package(const std::vector<PackageRef>& packages, std::string_view name) {
  return std::any_of(packages.begin(), packages.end(), [name](const PackageRef& p) {
    return equals_ignoring_ascii_case(p.name, name);
  });
}

}  // namespace

void build_project_graph(std::vector<DotnetProject>& projects,
                         const std::string& configuration,
                         const fs::path& root,
                         PropsCache* cache) {
  // Keyed by the component text, so that lookups compare paths component by component.
  std::deque<std::string> keys;
  std::unordered_map<std::string_view, IndexEntry> index;
  std::deque<ReadEntry> store;
  index.reserve(projects.size());
  for (const DotnetProject& p : projects) {
    index.insert_or_assign(
        key_of(p.path, keys),
        IndexEntry{&p.project_references, &p.package_references, &p.assembly_name});
  }
  // What each project gains, kept aside until every closure is known.
  std::vector<std::vector<PackageRef>> gained(projects.size());
  std::vector<std::vector<const std::string*>> reached(projects.size());
  std::unordered_set<std::string_view> visited;
  std::vector<const fs::path*> stack;
  for (std::size_t k = 0; k < projects.size(); ++k) {
    const DotnetProject& project = projects[k];
    std::vector<PackageRef>& added = gained[k];
    std::vector<const std::string*>& names = reached[k];
    // Short lists are searched; long ones get a set of their lower-cased names.
    std::unordered_set<std::string> present;
    bool use_set = false;
    auto is_new = [&](const std::string& name) {
      if (!use_set && project.package_references.size() + added.size() >= 32) {
        for (const std::vector<PackageRef>* list :
             {&project.package_references, static_cast<const std::vector<PackageRef>*>(&added)}) {
          for (const PackageRef& package : *list) {
            present.insert(ascii_lower(package.name));
          }
        }
        use_set = true;
      }
      if (use_set) {
        return present.insert(ascii_lower(name)).second;
      }
      return !has_package(project.package_references, name) && !has_package(added, name);
    };
    visited.clear();
    stack.clear();
    for (const fs::path& p : project.project_references) {
      stack.push_back(&p);
    }
    while (!stack.empty()) {
      const fs::path& path = *stack.back();
      stack.pop_back();
      std::string_view key = key_of(path, keys);
      if (!visited.insert(key).second) {
        continue;
      }
      auto found = index.find(key);
      if (found == index.end()) {
        found = index.emplace(key, read_entry(path, configuration, root, cache, store)).first;
      }
      const IndexEntry& entry = found->second;
      if (!entry.assembly_name->empty()) {
        names.push_back(entry.assembly_name);
      }
      for (const PackageRef& package : *entry.package_references) {
        if (is_new(package.name)) {
          added.push_back(package);
        }
      }
      for (const fs::path& p : *entry.project_references) {
        stack.push_back(&p);
      }
    }
  }
  for (std::size_t k = 0; k < projects.size(); ++k) {
    DotnetProject& project = projects[k];
    std::vector<PackageRef>& packages = project.package_references;
    packages.insert(packages.end(), std::make_move_iterator(gained[k].begin()),
                    std::make_move_iterator(gained[k].end()));
    sort_packages(packages);
    std::vector<const std::string*>& names = reached[k];
    std::sort(names.begin(), names.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string* a, const std::string* b) { return *a == *b; }),
                names.end());
    project.referenced_assemblies.clear();
    project.referenced_assemblies.reserve(names.size());
    for (const std::string* name : names) {
      project.referenced_assemblies.push_back(*name);
    }
  }
}

}  // namespace aw::dotnet
