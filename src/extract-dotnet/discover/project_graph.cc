// The transitive closure of project references, by an explicit stack per project.
#include "extract-dotnet/discover/project_graph.h"

#include <algorithm>
#include <deque>
#include <string_view>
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

IndexEntry read_entry(const fs::path& path,
                      const std::string& configuration,
                      const fs::path& root,
                      PropsCache* cache,
                      std::deque<ReadEntry>& store) {
  DiscoveryResult<EvaluatedProject> read = read_project_file(path, configuration, root, cache);
  if (read.has_value()) {
    ReadEntry& kept = store.emplace_back(
        ReadEntry{std::move(read->project_references), std::move(read->assembly_name)});
    return IndexEntry{&kept.project_references, std::move(read->package_references),
                      &kept.assembly_name};
  }
  std::optional<std::string> file = file_name_of(path);
  ReadEntry& kept = store.emplace_back(
      ReadEntry{{}, file ? stem_of_name(base::utf8_lossy(*file)) : std::string()});
  return IndexEntry{&kept.project_references, {}, &kept.assembly_name};
}

// The component key of a path, borrowed from the path's own text when that already is its key
// (as for every normalised path), else built once and kept in `store`.
std::string_view key_of(const fs::path& path, std::deque<std::string>& store) {
  std::string_view text = path.native();
  bool plain = text.find("//") == std::string_view::npos &&
               text.find("/./") == std::string_view::npos &&
               (text.size() <= 1 || text.back() != '/') &&
               !(text.size() >= 2 && text.substr(text.size() - 2) == "/.");
  if (plain) {
    return text;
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
        IndexEntry{&p.project_references, p.package_references, &p.assembly_name});
  }
  std::unordered_set<std::string_view> visited;
  std::vector<const std::string*> reached;
  std::vector<const fs::path*> stack;
  for (DotnetProject& project : projects) {
    // Small lists are searched; a long one gets a set of its lower-cased names.
    std::unordered_set<std::string> present;
    bool use_set = false;
    auto is_new = [&](const std::string& name) {
      if (!use_set && project.package_references.size() >= 32) {
        for (const PackageRef& package : project.package_references) {
          present.insert(ascii_lower(package.name));
        }
        use_set = true;
      }
      if (use_set) {
        return present.insert(ascii_lower(name)).second;
      }
      return !has_package(project.package_references, name);
    };
    visited.clear();
    reached.clear();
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
        reached.push_back(entry.assembly_name);
      }
      for (const PackageRef& package : entry.package_references) {
        if (is_new(package.name)) {
          project.package_references.push_back(package);
        }
      }
      for (const fs::path& p : *entry.project_references) {
        stack.push_back(&p);
      }
    }
    sort_packages(project.package_references);
    std::sort(reached.begin(), reached.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    reached.erase(std::unique(reached.begin(), reached.end(),
                              [](const std::string* a, const std::string* b) { return *a == *b; }),
                  reached.end());
    project.referenced_assemblies.clear();
    for (const std::string* name : reached) {
      project.referenced_assemblies.push_back(*name);
    }
  }
}

}  // namespace aw::dotnet
