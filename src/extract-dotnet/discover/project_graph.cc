// The transitive closure of project references, by an explicit stack per project.
#include "extract-dotnet/discover/project_graph.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <span>
#include <string>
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
  const std::vector<std::string>* project_references;
  const std::vector<PackageRef>* package_references;
  const std::string* assembly_name;
};

struct ReadEntry {
  std::vector<std::string> project_references;
  std::vector<PackageRef> package_references;
  std::string assembly_name;
};

IndexEntry read_entry(const std::string& path,
                      const std::string& configuration,
                      const fs::path& root,
                      PropsCache* cache,
                      std::deque<ReadEntry>& store) {
  DiscoveryResult<EvaluatedProject> read =
      read_project_file(path, configuration, root, cache, ProjectPlace{});
  ReadEntry& kept = store.emplace_back();
  if (read.has_value()) {
    kept.project_references = std::move(read->project_references);
    kept.package_references = std::move(read->package_references);
    kept.assembly_name = std::move(read->assembly_name);
  } else {
    std::optional<std::string_view> file = file_name_text(path);
    kept.assembly_name = file ? stem_of_name(base::utf8_lossy(*file)) : std::string();
  }
  return IndexEntry{&kept.project_references, &kept.package_references, &kept.assembly_name};
}

// The component key of a path, borrowed from the path's own text when that already is its key
// (as for every normalised path), else built once and kept in `store`.
std::string_view key_of(const std::string& path, std::deque<std::string>& store) {
  if (is_component_key(path)) {
    return path;
  }
  return store.emplace_back(component_key(fs::path(path)));
}

// Package names compared ignoring ASCII case, without lower-cased copies.
struct CaseBlindHash {
  std::size_t operator()(std::string_view text) const {
    std::size_t h = 14695981039346656037ULL;
    for (char c : text) {
      char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      h = (h ^ static_cast<unsigned char>(lower)) * 1099511628211ULL;
    }
    return h;
  }
};
struct CaseBlindEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    return equals_ignoring_ascii_case(a, b);
  }
};

// One project as the closures see it: its direct data, and, once it has been reached or
// completed, where its references (as node numbers) and its package names (as numbers) lie in
// the graph's shared lists.
struct Node {
  IndexEntry entry;
  bool resolved = false;
  std::uint32_t references_from = 0;
  std::uint32_t references_to = 0;
  std::uint32_t names_from = 0;
  std::uint32_t names_to = 0;
};

class Graph {
 public:
  Graph(const std::string& configuration, const fs::path& root, PropsCache* cache)
      : configuration_(configuration), root_(root), cache_(cache) {}

  std::size_t add(const IndexEntry& entry) {
    nodes_.push_back(Node{entry});
    return nodes_.size() - 1;
  }
  // The later of two projects of the same path is the one reached.
  void index(const std::string& path, std::size_t node, ProjectPaths paths) {
    std::string_view key = paths == ProjectPaths::kOwnKeys ? path : key_of(path, keys_);
    index_.insert_or_assign(key, node);
  }
  // The node, resolved; the views below stay good until the next node is resolved.
  const Node& node(std::size_t k) {
    if (!nodes_[k].resolved) {
      resolve(k);
    }
    return nodes_[k];
  }
  std::span<const std::size_t> references(const Node& node) const {
    return std::span<const std::size_t>(references_)
        .subspan(node.references_from, node.references_to - node.references_from);
  }
  std::span<const std::size_t> package_names(const Node& node) const {
    return std::span<const std::size_t>(package_names_)
        .subspan(node.names_from, node.names_to - node.names_from);
  }
  std::size_t node_count() const { return nodes_.size(); }
  const IndexEntry& entry(std::size_t k) const { return nodes_[k].entry; }
  void reserve(std::size_t projects, std::size_t references, std::size_t packages) {
    nodes_.reserve(projects);
    index_.reserve(projects);
    references_.reserve(references);
    package_names_.reserve(packages);
  }
  std::size_t name_count() const { return names_.size(); }

 private:
  // The node's references looked up, or read when no project has their path, in their order.
  void resolve(std::size_t k) {
    nodes_[k].resolved = true;
    // The entry's lists are not in `nodes_`, so an `add` leaves them where they are.
    const IndexEntry entry = nodes_[k].entry;
    const auto from = static_cast<std::uint32_t>(references_.size());
    // A reference is a normalised text, so it is its own key.
    for (const std::string& key : *entry.project_references) {
      auto at = index_.find(key);
      if (at == index_.end()) {
        std::size_t added = add(read_entry(key, configuration_, root_, cache_, store_));
        at = index_.emplace(key, added).first;
      }
      references_.push_back(at->second);
    }
    const auto names_from = static_cast<std::uint32_t>(package_names_.size());
    for (const PackageRef& package : *entry.package_references) {
      package_names_.push_back(names_.try_emplace(package.name, names_.size()).first->second);
    }
    Node& node = nodes_[k];
    node.references_from = from;
    node.references_to = static_cast<std::uint32_t>(references_.size());
    node.names_from = names_from;
    node.names_to = static_cast<std::uint32_t>(package_names_.size());
  }

  const std::string& configuration_;
  const fs::path& root_;
  PropsCache* cache_;
  std::vector<Node> nodes_;  // no reference into it is kept across an `add`
  // Each resolved node's references and package names, side by side.
  std::vector<std::size_t> references_;
  std::vector<std::size_t> package_names_;
  std::deque<std::string> keys_;
  std::deque<ReadEntry> store_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::unordered_map<std::string_view, std::size_t, CaseBlindHash, CaseBlindEqual> names_;
};

}  // namespace

void build_project_graph(std::vector<DotnetProject>& projects,
                         const std::string& configuration,
                         const fs::path& root,
                         PropsCache* cache,
                         ProjectPaths paths) {
  // Keyed by the component text, so that lookups compare paths component by component. The
  // first nodes are the projects themselves, each completed from its own data.
  Graph graph(configuration, root, cache);
  std::size_t reference_count = 0;
  std::size_t package_count = 0;
  for (const DotnetProject& p : projects) {
    reference_count += p.project_references.size();
    package_count += p.package_references.size();
  }
  graph.reserve(projects.size(), reference_count, package_count);
  for (const DotnetProject& p : projects) {
    std::size_t k =
        graph.add(IndexEntry{&p.project_references, &p.package_references, &p.assembly_name});
    graph.index(p.path, k, paths);
  }
  // What each project gains, kept aside until every closure is known.
  std::vector<std::vector<PackageRef>> gained(projects.size());
  // The nodes each project reaches that have an assembly name, side by side: project k's from
  // `reached_from[k]` to `reached_from[k + 1]`.
  std::vector<std::size_t> reached;
  reached.reserve(reference_count);
  std::vector<std::size_t> reached_from(projects.size() + 1, 0);
  // Marks of the project being completed: the nodes it visited and the names it has.
  std::vector<std::size_t> visited;
  std::vector<std::size_t> present;
  std::vector<std::size_t> stack;
  for (std::size_t k = 0; k < projects.size(); ++k) {
    const std::size_t mark = k + 1;
    std::vector<PackageRef>& added = gained[k];
    reached_from[k] = reached.size();
    auto is_new = [&](std::size_t name) {
      if (present.size() <= name) {
        present.resize(graph.name_count() + 1, 0);
      }
      if (present[name] == mark) {
        return false;
      }
      present[name] = mark;
      return true;
    };
    const Node& own = graph.node(k);
    for (std::size_t name : graph.package_names(own)) {
      is_new(name);
    }
    std::span<const std::size_t> own_references = graph.references(own);
    stack.assign(own_references.begin(), own_references.end());
    while (!stack.empty()) {
      std::size_t at = stack.back();
      stack.pop_back();
      if (visited.size() <= at) {
        visited.resize(graph.node_count() + 1, 0);
      }
      if (visited[at] == mark) {
        continue;
      }
      visited[at] = mark;
      const Node& reached_node = graph.node(at);
      if (!reached_node.entry.assembly_name->empty()) {
        reached.push_back(at);
      }
      const std::vector<PackageRef>& packages = *reached_node.entry.package_references;
      std::span<const std::size_t> names = graph.package_names(reached_node);
      for (std::size_t i = 0; i < packages.size(); ++i) {
        if (is_new(names[i])) {
          added.push_back(packages[i]);
        }
      }
      // One by one: a project has few references, fewer than a block copy's setting up costs.
      for (std::size_t reference : graph.references(reached_node)) {
        stack.push_back(reference);
      }
    }
  }
  reached_from[projects.size()] = reached.size();
  // Every name reached gets its rank among them (equal names one rank), so that each project's
  // names sort and lose their repeats as numbers. Taken in node order, which is mostly the
  // names' order already.
  std::vector<std::uint32_t> rank(graph.node_count(), 0);
  std::vector<std::size_t> named;
  for (std::size_t at : reached) {
    rank[at] = 1;
  }
  for (std::size_t at = 0; at < rank.size(); ++at) {
    if (rank[at] != 0) {
      named.push_back(at);
    }
  }
  auto name_of = [&graph](std::size_t at) -> const std::string& {
    return *graph.entry(at).assembly_name;
  };
  auto by_name = [&name_of](std::size_t a, std::size_t b) { return name_of(a) < name_of(b); };
  if (!std::is_sorted(named.begin(), named.end(), by_name)) {
    std::sort(named.begin(), named.end(), by_name);
  }
  std::vector<const std::string*> ranked;  // each rank's name
  for (std::size_t at : named) {
    if (ranked.empty() || *ranked.back() != name_of(at)) {
      ranked.push_back(&name_of(at));
    }
    rank[at] = static_cast<std::uint32_t>(ranked.size() - 1);
  }
  std::vector<std::uint32_t> ranks;
  for (std::size_t k = 0; k < projects.size(); ++k) {
    DotnetProject& project = projects[k];
    std::vector<PackageRef>& packages = project.package_references;
    // A project's own list is in order already; only what it gains needs placing.
    if (!gained[k].empty()) {
      packages.insert(packages.end(), std::make_move_iterator(gained[k].begin()),
                      std::make_move_iterator(gained[k].end()));
      sort_packages(packages);
    }
    ranks.clear();
    for (std::size_t i = reached_from[k]; i < reached_from[k + 1]; ++i) {
      ranks.push_back(rank[reached[i]]);
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    project.referenced_assemblies.clear();
    project.referenced_assemblies.reserve(ranks.size());
    for (std::uint32_t r : ranks) {
      project.referenced_assemblies.push_back(*ranked[r]);
    }
  }
}

}  // namespace aw::dotnet
