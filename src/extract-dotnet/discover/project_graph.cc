// The transitive closure of project references, by an explicit stack per project.
#include "extract-dotnet/discover/project_graph.h"

#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

// The direct data of one project, as it was before the graph was built. The references and
// the name are borrowed: from the projects, which the graph does not change but for their
// packages, or from the projects read for the graph alone.
struct IndexEntry {
  const std::vector<fs::path>* project_references;
  std::vector<PackageRef> package_references;
  const std::string* assembly_name;
};

struct ReadEntry {
  std::vector<fs::path> project_references;
  std::string assembly_name;
};

IndexEntry read_entry(const fs::path& path, const std::string& configuration,
                      const fs::path& root, PropsCache* cache, std::deque<ReadEntry>& store) {
  DiscoveryResult<EvaluatedProject> read = read_project_file(path, configuration, root, cache);
  if (read.has_value()) {
    ReadEntry& kept =
        store.emplace_back(ReadEntry{std::move(read->project_references), std::move(read->assembly_name)});
    return IndexEntry{&kept.project_references, std::move(read->package_references),
                      &kept.assembly_name};
  }
  std::optional<std::string> file = file_name_of(path);
  ReadEntry& kept =
      store.emplace_back(ReadEntry{{}, file ? stem_of_name(base::utf8_lossy(*file)) : std::string()});
  return IndexEntry{&kept.project_references, {}, &kept.assembly_name};
}

}  // namespace

void build_project_graph(std::vector<DotnetProject>& projects, const std::string& configuration,
                         const fs::path& root, PropsCache* cache) {
  // Keyed by the component text, so that lookups compare paths component by component.
  std::unordered_map<std::string, IndexEntry> index;
  std::deque<ReadEntry> store;
  index.reserve(projects.size());
  for (const DotnetProject& p : projects) {
    index.insert_or_assign(component_key(p.path),
                           IndexEntry{&p.project_references, p.package_references, &p.assembly_name});
  }
  for (DotnetProject& project : projects) {
    std::set<std::string> present;
    for (const PackageRef& package : project.package_references) {
      present.insert(ascii_lower(package.name));
    }
    std::unordered_set<std::string> visited;
    std::set<std::string> reached;
    std::vector<const fs::path*> stack;
    for (const fs::path& p : project.project_references) {
      stack.push_back(&p);
    }
    while (!stack.empty()) {
      const fs::path& path = *stack.back();
      stack.pop_back();
      std::string key = component_key(path);
      if (!visited.insert(key).second) {
        continue;
      }
      auto found = index.find(key);
      if (found == index.end()) {
        found = index.emplace(std::move(key), read_entry(path, configuration, root, cache, store)).first;
      }
      const IndexEntry& entry = found->second;
      if (!entry.assembly_name->empty()) {
        reached.insert(*entry.assembly_name);
      }
      for (const PackageRef& package : entry.package_references) {
        if (present.insert(ascii_lower(package.name)).second) {
          project.package_references.push_back(package);
        }
      }
      for (const fs::path& p : *entry.project_references) {
        stack.push_back(&p);
      }
    }
    sort_packages(project.package_references);
    project.referenced_assemblies.assign(reached.begin(), reached.end());
  }
}

}  // namespace aw::dotnet
