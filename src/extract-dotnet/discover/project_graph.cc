// The transitive closure of project references, by an explicit stack per project.
#include "extract-dotnet/discover/project_graph.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

// The direct data of one project, as it was before the graph was built.
struct IndexEntry {
  std::vector<fs::path> project_references;
  std::vector<PackageRef> package_references;
  std::string assembly_name;
};

IndexEntry read_entry(const fs::path& path, const std::string& configuration,
                      const fs::path& root, PropsCache* cache) {
  DiscoveryResult<EvaluatedProject> read = read_project_file(path, configuration, root, cache);
  if (read.has_value()) {
    return IndexEntry{read->project_references, read->package_references, read->assembly_name};
  }
  std::optional<std::string> file = file_name_of(path);
  return IndexEntry{{}, {}, file ? stem_of_name(base::utf8_lossy(*file)) : std::string()};
}

}  // namespace

void build_project_graph(std::vector<DotnetProject>& projects, const std::string& configuration,
                         const fs::path& root, PropsCache* cache) {
  // Keyed by the component text, so that lookups compare paths component by component.
  std::unordered_map<std::string, IndexEntry> index;
  for (const DotnetProject& p : projects) {
    index.insert_or_assign(component_key(p.path),
                           IndexEntry{p.project_references, p.package_references, p.assembly_name});
  }
  for (DotnetProject& project : projects) {
    std::set<std::string> present;
    for (const PackageRef& package : project.package_references) {
      present.insert(ascii_lower(package.name));
    }
    std::unordered_set<std::string> visited;
    std::set<std::string> reached;
    std::vector<fs::path> stack(project.project_references.begin(),
                                project.project_references.end());
    while (!stack.empty()) {
      fs::path path = std::move(stack.back());
      stack.pop_back();
      std::string key = component_key(path);
      if (!visited.insert(key).second) {
        continue;
      }
      auto found = index.find(key);
      if (found == index.end()) {
        found = index.emplace(std::move(key), read_entry(path, configuration, root, cache)).first;
      }
      const IndexEntry& entry = found->second;
      if (!entry.assembly_name.empty()) {
        reached.insert(entry.assembly_name);
      }
      for (const PackageRef& package : entry.package_references) {
        if (present.insert(ascii_lower(package.name)).second) {
          project.package_references.push_back(package);
        }
      }
      stack.insert(stack.end(), entry.project_references.begin(), entry.project_references.end());
    }
    sort_packages(project.package_references);
    project.referenced_assemblies.assign(reached.begin(), reached.end());
  }
}

}  // namespace aw::dotnet
