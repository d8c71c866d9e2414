// Edges are merged in ordered maps keyed by file, target and kind, so the result never depends
// on the order in which the code layer found them beyond what the rules below fix.
#include "extract-dotnet/compiled/module_graph.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "extract-dotnet/discover/packages.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

using model::Dependency;
using model::DependencyKind;
using model::DependencyType;
using model::Module;

// Where an edge points: a source file of a loaded assembly, or an external assembly by name.
// Every local target sorts before every external one.
struct TargetKey {
  // Left false for a source file. make_dependency reads it to decide whether the edge can be
  // followed and whether it may be marked as framework or unresolved.
  bool external = false;
  std::string text;  // the file, or the assembly name
  // Has a meaning for source files alone, where it picks between a local and a project dependency.
  // classify_external leaves it false.
  bool same_assembly = false;
  // Set for external targets. A source file keeps kLocal here even when it belongs to another
  // assembly, because same_assembly tells those apart.
  DependencyType type = DependencyType::kLocal;
  std::optional<std::string> license;

  // The class and licence are part of the order, so one file that reaches the same assembly name
  // under two classes keeps two separate edges instead of merging them.
  auto tied() const { return std::tie(external, text, same_assembly, type, license); }
  friend bool operator<(const TargetKey& a, const TargetKey& b) { return a.tied() < b.tied(); }
};

// Uses that agree in all three fields fold into one dependency. A field use and a body use of the
// same file stay two dependencies, since the kind differs.
struct EdgeKey {
  std::string from;
  TargetKey target;
  DependencyKind kind = DependencyKind::kImport;

  friend bool operator<(const EdgeKey& a, const EdgeKey& b) {
    return std::tie(a.from, a.target, a.kind) < std::tie(b.from, b.target, b.kind);
  }
};

// What the merged edges of one key have in common. Line and column come from the first edge met,
// type_name is the smallest name seen, and dynamic is true as soon as one edge is dynamic.
struct EdgeSummary {
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  // Ordered, so make_dependency can take the first element as the smallest member name whatever
  // order the edges came in.
  std::set<std::string> members;
  bool dynamic = false;
  std::string type_name;
};

// Strength of a class when one external name was classified in several ways: the lower number wins
// in record_external. An unresolved name falls to 3, so a project, package or framework result
// replaces it.
int rank(DependencyType type) {
  switch (type) {
    case DependencyType::kProject:
      return 0;
    case DependencyType::kPackage:
      return 1;
    case DependencyType::kFramework:
      return 2;
    default:
      return 3;
  }
}

// The type's full name, or an empty string when the position or row points at nothing. An empty
// name then normally finds no file, and the edge is dropped by the caller.
std::string loaded_type_name(const TypeIndex& index, std::uint64_t position, std::uint32_t row) {
  if (position >= index.models.size()) {
    return {};
  }
  const TypeModel& model = index.models[position].get();
  // Rows count from 1, so row 3 reads types[2]. Row 0 has to be refused before the subtraction,
  // which would wrap around in an unsigned type.
  if (row == 0 || row > model.types.size()) {
    return {};
  }
  return model.types[row - 1].full_name;
}

bool sees_name(const DotnetProject& project, std::string_view name) {
  for (const std::string& seen : project.referenced_assemblies) {
    if (seen.size() == name.size() && equals_ignoring_ascii_case(seen, name)) {
      return true;
    }
  }
  return false;
}

// What each package's .nuspec says, by lower-cased name and version.
using LicenseCache = std::map<std::pair<std::string, std::optional<std::string>>, NuspecFacts>;

// Reads a package's .nuspec on the first request and answers from the cache afterwards. The
// returned reference stays valid while further packages are added, because inserting into a
// std::map does not move its elements.
const NuspecFacts& nuspec_of(const PackageRef& package,
                             const std::optional<std::filesystem::path>& nuget_folder,
                             LicenseCache& cache) {
  // The name is folded to lower case but the version is kept as written, so two spellings of one
  // version take two cache entries.
  auto cache_key = std::make_pair(ascii_lower(package.name), package.version);
  auto it = cache.find(cache_key);
  if (it == cache.end()) {
    it = cache.emplace(std::move(cache_key), read_nuspec(package, nuget_folder)).first;
  }
  return it->second;
}

// A package's module is named as the package writes its id, whichever casing a project file or
// the packages folder (always lower case) gave: one package, one module.
std::string package_module_name(const PackageRef& package, const NuspecFacts& facts) {
  // An id that differs from the reference in more than letter case is ignored, and the name from
  // the reference stands.
  if (facts.id && facts.id->size() == package.name.size() &&
      equals_ignoring_ascii_case(*facts.id, package.name)) {
    return *facts.id;
  }
  return package.name;
}

// The assembly names of the solution's projects, by lower-cased name.
using ProjectAssemblies = std::map<std::string, std::string>;

// The order of the tests decides the class: solution project, direct package reference, restored
// package, framework, name known from references, unresolved. System.Text.Json listed as a package
// reference therefore comes out as a package, although its name could also pass for a framework
// one. The project is the one that holds the edge's source, so the same assembly name may get
// another class from another project.
TargetKey classify_external(const UnloadedType& target,
                            const DotnetProject& project,
                            const std::map<std::string, PackageRef>& restored,
                            const std::optional<std::filesystem::path>& nuget_folder,
                            const std::set<std::string>& referenced_names,
                            const ProjectAssemblies& projects,
                            LicenseCache& cache) {
  TargetKey key;
  key.external = true;
  // A target without an assembly name still goes through all the tests below under this name.
  key.text = target.assembly_name ? *target.assembly_name : std::string("System.Runtime");
  // An assembly loaded by name (`Assembly.Load("Tests")`) that a project of the solution builds
  // is that project, whether or not this one references it.
  if (auto own = projects.find(ascii_lower(key.text)); own != projects.end()) {
    // Takes the spelling of the project list, so uses that write the name in different letter case
    // meet in one module.
    key.text = own->second;
    key.type = DependencyType::kProject;
  } else if (const PackageRef* package =
                 find_package_ignoring_case(key.text, project.package_references)) {
    // Only the licence comes from the package here. The module keeps the assembly's name, so an
    // assembly Pkg.Name.Extra matched to package Pkg.Name is still shown as Pkg.Name.Extra.
    const NuspecFacts& facts = nuspec_of(*package, nuget_folder, cache);
    key.type = DependencyType::kPackage;
    key.license = facts.license;
  } else if (auto found = restored.find(ascii_lower(key.text)); found != restored.end()) {
    // A package the project has through another one: its restore says which, as the build
    // found the assembly there.
    key.type = DependencyType::kPackage;
    key.license = nuspec_of(found->second, nuget_folder, cache).license;
  } else if (is_framework_reference(key.text)) {
    key.type = DependencyType::kFramework;
  } else if (referenced_names.count(ascii_lower(key.text)) != 0) {
    // The name is known to some project. It counts as a project when the source's own project
    // lists it among its referenced assemblies, and as a package otherwise.
    key.type = sees_name(project, key.text) ? DependencyType::kProject : DependencyType::kPackage;
  } else {
    key.type = DependencyType::kUnresolved;
  }
  return key;
}

struct ExternalEntry {
  DependencyType type = DependencyType::kUnresolved;
  std::optional<std::string> license;
};

// Keeps one entry for each external name, whichever edges reach it. If Lib is first seen as a
// package (1) and later as a project (0), the entry becomes a project and takes that target's
// licence too.
void record_external(std::map<std::string, ExternalEntry>& table, const TargetKey& target) {
  auto [it, inserted] = table.try_emplace(target.text, ExternalEntry{target.type, target.license});
  if (inserted) {
    return;
  }
  ExternalEntry& stored = it->second;
  int now = rank(target.type);
  int before = rank(stored.type);
  // On equal rank an entry changes just to gain a licence it lacked. A licence already stored is
  // not replaced by another of the same rank.
  if (now < before || (now == before && !stored.license && target.license)) {
    stored = ExternalEntry{target.type, target.license};
  }
}

// Turns one merged edge into a dependency. The first type is the class of the target, and the
// test-only and signature-only marks follow it in that order.
Dependency make_dependency(const EdgeKey& key,
                           const EdgeSummary& summary,
                           bool test_source,
                           bool signature_only) {
  Dependency d;
  const TargetKey& t = key.target;
  d.module = summary.type_name;
  d.resolved = t.text;
  if (!t.external) {
    d.dependency_types.push_back(t.same_assembly ? DependencyType::kLocal
                                                 : DependencyType::kProject);
  } else {
    d.dependency_types.push_back(t.type);
    d.license = t.license;
  }
  if (test_source) {
    d.dependency_types.push_back(DependencyType::kTestOnly);
  }
  if (signature_only) {
    d.dependency_types.push_back(DependencyType::kSignatureOnly);
  }
  d.core_module = t.external && t.type == DependencyType::kFramework;
  d.could_not_resolve = t.external && t.type == DependencyType::kUnresolved;
  d.followable = !t.external;
  d.dynamic = summary.dynamic;
  d.exotically_required = false;
  d.circular = false;
  d.valid = true;
  d.module_system = model::ModuleSystem::kClr;
  d.dependency_kind = key.kind;
  d.line = summary.line;
  d.column = summary.column;
  // The set is sorted, so of App.B.Go and App.B.Ab the dependency shows App.B.Ab.
  if (!summary.members.empty()) {
    d.member = *summary.members.begin();
  }
  return d;
}

}  // namespace

// True for a leading slash or for a drive letter followed by ":/", as in C:/x.cs. The size is
// tested before the characters are read, so short and empty paths give false.
bool outside_repository(std::string_view document) {
  return document.starts_with('/') ||
         (document.size() >= 3 && document[1] == ':' && document[2] == '/' &&
          ((document[0] >= 'A' && document[0] <= 'Z') ||
           (document[0] >= 'a' && document[0] <= 'z')));
}

// First finds the part of the path below a packages folder, then reads the id and version from its
// first two folders. /n/p/polysharp/1.15.0/x/Y.cs with folder /n/p leaves polysharp/1.15.0/x/Y.cs,
// which gives polysharp and 1.15.0.
std::optional<PackageRef> package_of_document(std::string_view document,
                                              const std::optional<std::filesystem::path>& folder,
                                              const std::vector<PackageRef>& references) {
  std::string_view rest;
  std::string root;
  if (folder) {
    root = folder->generic_string();
    // Trailing slashes go, so /n/p/ and /n/p behave alike. A root of a single slash is kept.
    while (root.size() > 1 && root.back() == '/') {
      root.pop_back();
    }
    // The character after the root must be a slash. Without that test /n/pkg/a/1/Y.cs would count
    // as lying below /n/p.
    if (document.size() > root.size() + 1 && document.starts_with(root) &&
        document[root.size()] == '/') {
      rest = document.substr(root.size() + 1);
    }
  }
  if (rest.empty()) {
    constexpr std::string_view kFolder = "/.nuget/packages/";
    std::size_t at = document.find(kFolder);
    if (at == std::string_view::npos) {
      return std::nullopt;
    }
    rest = document.substr(at + kFolder.size());
  }
  std::size_t slash = rest.find('/');
  // No slash means a file lying directly in the packages folder, and a slash at 0 means an empty
  // id. Neither names a package.
  if (slash == 0 || slash == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view id = rest.substr(0, slash);
  std::string_view after = rest.substr(slash + 1);
  std::string_view version = after.substr(0, after.find('/'));
  for (const PackageRef& p : references) {
    // The project's reference is returned whole, with its own spelling and version, even if the
    // folder shows another version.
    if (p.name.size() == id.size() && equals_ignoring_ascii_case(p.name, id)) {
      return p;
    }
  }
  PackageRef out{std::string(id), std::nullopt};
  // When nothing follows the second part, that part is the file itself and not a version folder.
  // It then has the same length as `after`, and the version stays empty.
  if (!version.empty() && version.size() < after.size()) {
    out.version = std::string(version);
  }
  return out;
}

// Works in phases that depend on one another: merge the edges, find the pairs used in signatures
// alone, collect dependencies and external names, hand the dependencies to their modules, add the
// external modules, sort. The entries of `assemblies` must stand in the same order as the models
// of `type_index`, because one position indexes both.
void build_compiled_module_graph(const TypeIndex& type_index,
                                 const std::vector<AssemblyTypeFiles>& assemblies,
                                 const std::vector<ModuleEdge>& edges,
                                 std::vector<Module>& modules,
                                 const std::optional<std::filesystem::path>& nuget_folder,
                                 const std::set<std::string>& referenced_names,
                                 const std::vector<std::string>& project_assemblies) {
  // Stands in for an entry whose assembly pointer is null. It is static so that the reference
  // taken in the loop stays valid.
  static const DotnetProject kNoProject;
  std::map<EdgeKey, EdgeSummary> summaries;
  std::map<std::string, bool> test_sources;
  LicenseCache licenses;

  ProjectAssemblies projects;
  for (const std::string& name : project_assemblies) {
    // The first spelling of a name wins if the list repeats it in another letter case.
    projects.try_emplace(ascii_lower(name), name);
  }
  // Names the module by package id, unlike classify_external, which keeps the assembly name. Both
  // share the licence cache.
  auto package_target = [&](const PackageRef& package) {
    const NuspecFacts& facts = nuspec_of(package, nuget_folder, licenses);
    TargetKey key;
    key.external = true;
    key.text = package_module_name(package, facts);
    key.type = DependencyType::kPackage;
    key.license = facts.license;
    return key;
  };

  for (const ModuleEdge& e : edges) {
    // The code a package put into the build is the package's: what it uses is not the user's.
    if (!e.from || e.from_assembly >= assemblies.size() || outside_repository(*e.from)) {
      continue;
    }
    const LoadedAssembly* from_assembly = assemblies[e.from_assembly].assembly;
    const DotnetProject& project = from_assembly != nullptr ? from_assembly->project : kNoProject;
    const std::map<std::string, PackageRef>& restored =
        assemblies[e.from_assembly].restored_packages;
    TargetKey target;
    std::string type_name;
    if (const auto* loaded = std::get_if<LoadedType>(&e.target)) {
      type_name = loaded_type_name(type_index, loaded->position, loaded->row);
      // The name lookup above makes its own range check against the index. This one protects the
      // access to `assemblies` that follows.
      if (loaded->position >= assemblies.size()) {
        continue;
      }
      const AssemblyTypeFiles& to = assemblies[loaded->position];
      const auto& files = to.type_files;
      auto it = files.find(type_name);
      // Asked before the file map, so a type that appears in both goes to the package.
      if (auto package = to.type_packages.find(type_name); package != to.type_packages.end()) {
        target = package_target(package->second);
      } else if (it == files.end() && files.empty() && to.assembly != nullptr) {
        // An assembly with no source file at all (a dependency read without its PDB) is a
        // package or framework module, as it is when it is not read: the use still counts.
        UnloadedType external{type_name, to.assembly->model.identity.name};
        target = classify_external(external, project, restored, nuget_folder, referenced_names,
                                   projects, licenses);
      } else if (it == files.end() || it->second == *e.from) {
        // Drops a type without a known file in an assembly that has files for others, and a use of
        // a type in the file's own source. No dependency of a file on itself arises this way.
        continue;
      } else {
        target.text = it->second;
        target.same_assembly = loaded->position == e.from_assembly;
      }
    } else if (const auto* unloaded = std::get_if<UnloadedType>(&e.target)) {
      type_name = unloaded->full_name;
      target = classify_external(*unloaded, project, restored, nuget_folder, referenced_names,
                                 projects, licenses);
    } else {
      continue;  // generic-parameter placeholders name no type
    }
    test_sources[*e.from] = project.is_test;
    // The target is moved into the key and must not be read after this. The names and positions
    // below come from the edge.
    auto [it, inserted] = summaries.try_emplace(EdgeKey{*e.from, std::move(target), e.kind});
    EdgeSummary& summary = it->second;
    if (inserted) {
      summary.line = e.line;
      summary.column = e.column;
      summary.type_name = type_name;
    }
    if (e.member) {
      // Built from this edge's own type, not from the summary's, since several types of one file
      // can share a summary.
      summary.members.insert(type_name + "." + *e.member);
    }
    summary.dynamic = summary.dynamic || e.dynamic;
    // The smallest name represents the file: App.C followed by App.B leaves App.B. An empty name
    // does not replace one already stored.
    if (!type_name.empty() && type_name < summary.type_name) {
      summary.type_name = type_name;
    }
  }

  // A pair used only in signatures is marked; any other use of the same target clears it.
  std::map<std::pair<std::string, TargetKey>, bool> only_signatures;
  for (const auto& [key, summary] : summaries) {
    // The kind is left out of this key, so all uses of a target by one file meet here. One field
    // use beside a signature use turns the entry false for both dependencies.
    auto [it, inserted] = only_signatures.try_emplace(std::make_pair(key.from, key.target), true);
    it->second = it->second && key.kind == DependencyKind::kSignature;
  }

  std::map<std::string, ExternalEntry> externals;
  // Packages that hold sources are recorded before the edges, so they get a module even when no
  // edge reaches them.
  for (const AssemblyTypeFiles& a : assemblies) {
    for (const auto& [type, package] : a.type_packages) {
      record_external(externals, package_target(package));
    }
  }
  std::map<std::string, std::vector<Dependency>> by_source;
  for (const auto& [key, summary] : summaries) {
    // The loop above entered each of these pairs from the same map, so the lookup cannot fail.
    bool signature_only = only_signatures.at(std::make_pair(key.from, key.target));
    auto test = test_sources.find(key.from);
    bool test_source = test != test_sources.end() && test->second;
    if (key.target.external) {
      record_external(externals, key.target);
    }
    by_source[key.from].push_back(make_dependency(key, summary, test_source, signature_only));
  }

  for (Module& m : modules) {
    // Edges whose source has no module stay in the map and are dropped with it. Their external
    // targets were already recorded, so those still get modules.
    auto node = by_source.extract(m.source);
    if (node.empty()) {
      continue;
    }
    std::vector<Dependency> list = std::move(node.mapped());
    // Orders by target, then kind, then type name. Being stable, the sort leaves entries equal in
    // all three in key order.
    std::stable_sort(list.begin(), list.end(), [](const Dependency& a, const Dependency& b) {
      return std::tie(a.resolved, a.dependency_kind, a.module) <
             std::tie(b.resolved, b.dependency_kind, b.module);
    });
    m.dependencies = std::move(list);
  }

  std::set<std::string> sources;
  for (const Module& m : modules) {
    sources.insert(m.source);
  }
  for (const auto& [name, entry] : externals) {
    // The insertion is also the test: an external name equal to the source of an existing module
    // adds no second module.
    if (!sources.insert(name).second) {
      continue;
    }
    Module m;
    m.source = name;
    m.valid = true;
    m.followable = false;
    m.core_module = entry.type == DependencyType::kFramework;
    m.could_not_resolve = entry.type == DependencyType::kUnresolved;
    m.dependency_types = std::vector<DependencyType>{entry.type};
    m.license = entry.license;
    m.language = model::Language::kDotnet;
    modules.push_back(std::move(m));
  }

  // Names compare by character code, so System.Runtime comes before a.cs, and q comes after
  // lib/x.cs.
  std::stable_sort(modules.begin(), modules.end(),
                   [](const Module& a, const Module& b) { return a.source < b.source; });
}

}  // namespace aw::dotnet
