// The driver owns the order of the stages, every list of the run and the receipt counts; the
// reading, building and resolving live in the layers it calls. Every read is made once, in a
// fixed order, so the loaded list, the referenced models and the warnings are deterministic.
#include "extract-dotnet/compiled/driver.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_io.h"
#include "base/pool_room.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/compiled/build_state.h"
#include "extract-dotnet/compiled/code_layer_stage.h"
#include "extract-dotnet/compiled/module_graph.h"
#include "extract-dotnet/discover/discovery.h"
#include "extract-dotnet/discover/packages.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/restored_packages.h"
#include "model/code_layer_order.h"

namespace aw::dotnet {

namespace {

namespace fs = std::filesystem;
using model::ExtractError;

constexpr std::string_view kNoPdbMessage =
    "no PDB beside the assembly: types have attribution none and path rules skip them; build "
    "with -p:DebugType=portable";
// A dependency (a package's or the framework's assembly) is not the user's to rebuild.
constexpr std::string_view kDependencyNoPdbMessage =
    "no PDB beside this dependency: its types have no source file, and path rules skip them";

Warning warning_at(const fs::path& path, std::string message) {
  return Warning{model::PathString(path.string()), std::move(message)};
}

Warning warning_at(std::string path, std::string message) {
  return Warning{model::PathString(std::move(path)), std::move(message)};
}

std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

std::string path_text(const fs::path& path) {
  return base::utf8_lossy(path.string());
}

ExtractError discovery_failure(const fs::path& root, const DiscoveryError& error) {
  switch (error.kind) {
    case DiscoveryErrorKind::kIo:
      return ExtractError{ExtractError::File{error.path, error.detail}};
    case DiscoveryErrorKind::kNothingFound:
      return ExtractError{ExtractError::NoModules{}};
    case DiscoveryErrorKind::kInvalidPattern:
      return ExtractError{ExtractError::File{root, error.text()}};
    default:
      // The file error names the path itself, so the message is the text without it.
      return ExtractError{ExtractError::File{error.path, error.message()}};
  }
}

// Whether the entry can be had at all: a file or a folder, links followed.
bool entry_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file_entry(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where the files an assembly references are looked for: beside its output, else beside its
// project file, else the working folder.
fs::path search_folder(const DotnetProject& project) {
  if (project.assembly) {
    if (std::optional<fs::path> parent = parent_of(*project.assembly)) {
      return *parent;
    }
  }
  if (std::optional<fs::path> parent = parent_of(project.path)) {
    return *parent;
  }
  return fs::path(".");
}

std::vector<std::string> reference_names(const TypeModel& model) {
  std::vector<std::string> out;
  out.reserve(model.assembly_references.size());
  for (const AssemblyIdentity& a : model.assembly_references) {
    out.push_back(a.name);
  }
  return out;
}

// The file a reference names beside `folder`, when the name is a plain file name and the file
// is a regular one.
std::optional<fs::path> candidate_file(const fs::path& folder, const std::string& name) {
  if (!is_plain_assembly_name(name)) {
    return std::nullopt;
  }
  fs::path candidate = folder / (name + ".dll");
  if (!is_regular_file_entry(candidate)) {
    return std::nullopt;
  }
  return candidate;
}

// Two files share a key only when their contents are equal.
using ContentKey = std::pair<std::uint64_t, base::Sha256Digest>;

ContentKey content_key(const std::vector<std::uint8_t>& bytes) {
  return {bytes.size(), base::sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                      bytes.size()))};
}

struct SourceFileEntry {
  std::set<std::string> namespaces;
  bool pdb = false;
  std::string project;
};

std::string unavailable(const fs::path& path, const std::string& cause) {
  return fmt::format("not read, so the types it defines are unavailable: {}: {}", path_text(path),
                     cause);
}

// One warning for each assembly whose attributes hold arguments that could not be decoded: most
// often an enum defined in an assembly the run did not load (a package's assembly whose
// attribute names an enum of the shared framework). Rules on attribute arguments find no match
// in such an attribute; its type is still known.
std::vector<Warning> undecoded_attribute_warnings(const model::CodeLayer& layer) {
  std::vector<Warning> out;
  if (std::none_of(layer.attributes.begin(), layer.attributes.end(),
                   [](const model::AttributeElement& a) { return a.arguments_unknown; })) {
    return out;
  }
  std::map<std::string, std::string_view, std::less<>> assembly_of;
  for (const model::TypeElement& t : layer.types) {
    assembly_of.emplace(std::string(t.full_name.str()),
                        t.assembly ? *t.assembly : std::string_view());
  }
  for (const model::MemberElement& m : layer.members) {
    if (m.full_name()) {
      if (auto it = assembly_of.find(m.declaring_type.str()); it != assembly_of.end()) {
        std::string_view assembly = it->second;
        assembly_of.emplace(std::string((*m.full_name()).str()), assembly);
      }
    }
  }
  std::map<std::string, std::size_t> counts;
  for (const model::AttributeElement& a : layer.attributes) {
    if (a.arguments_unknown) {
      auto it = assembly_of.find(a.target);
      ++counts[it != assembly_of.end() ? std::string(it->second) : std::string()];
    }
  }
  for (const auto& [assembly, count] : counts) {
    out.push_back(warning_at(
        assembly.empty() ? std::string("?") : assembly,
        fmt::format("the arguments of {} attribute(s) could not be decoded (an enum from an "
                    "assembly the run did not load, or a malformed value): rules on attribute "
                    "arguments find no match in them",
                    count)));
  }
  return out;
}

// The lists of a large run hold millions of small strings; freeing them one after another at
// the end of the run is a visible part of its time, so each list is released on the pool.
template <class T>
void release_on_pool(std::vector<T>& list, std::size_t grain) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, list.size(), grain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        T released = std::move(list[i]);
                      }
                    });
  std::vector<T>().swap(list);
}

// What the code layer read of a loaded assembly and nothing after it reads: the members of its
// types (with their bodies and signatures), the attributes, the TypeSpec, MethodSpec and
// MemberRef rows, and the sequence points. The types keep their names and places.
void release_code_detail(LoadedAssembly& a) {
  for (TypeDefinition& t : a.model.types) {
    std::vector<FieldDefinition>().swap(t.fields);
    std::vector<MethodDefinition>().swap(t.methods);
    std::vector<PropertyDefinition>().swap(t.properties);
    std::vector<EventDefinition>().swap(t.events);
    std::vector<CustomAttributeRecord>().swap(t.custom_attributes);
    std::vector<TypeHandle>().swap(t.interfaces);
    std::vector<TypeHandle>().swap(t.generic_constraints);
  }
  std::vector<SignatureType>().swap(a.model.type_specs);
  std::vector<MemberReference>().swap(a.model.member_references);
  std::vector<MethodSpecification>().swap(a.model.method_specs);
  std::vector<CustomAttributeRecord>().swap(a.model.assembly_attributes);
  std::vector<MemberIndexEntry>().swap(a.model.method_index);
  std::vector<MemberIndexEntry>().swap(a.model.field_index);
  SequencePointMap().swap(a.sequence_points);
}

// The index of the loaded models followed by the referenced ones, made by extending the index
// of the loaded models rather than building it again: each model's entries stand on their own,
// and an assembly name keeps its first position. The loaded models' index is given back, as it
// was, when the combined one is no longer needed.
class CombinedIndex {
 public:
  CombinedIndex(TypeIndex& first, TypeIndex referenced)
      : first_(first), loaded_(first.models.size()) {
    index_ = std::move(first);
    // The loaded models' rows were looked up among the loaded models alone: the combined index
    // looks its rows up by name, and the table comes back with the loaded index.
    reference_targets_.swap(index_.reference_targets);
    for (const auto& [name, position] : referenced.assemblies_by_name) {
      index_.assemblies_by_name.emplace(name, position + loaded_);
    }
    auto append = [](auto& to, auto& from) {
      std::move(from.begin(), from.end(), std::back_inserter(to));
    };
    append(index_.models, referenced.models);
    append(index_.types_by_name, referenced.types_by_name);
    append(index_.reference_names, referenced.reference_names);
  }
  ~CombinedIndex() {
    auto truncate = [&](auto& list) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(loaded_), list.end());
    };
    truncate(index_.models);
    truncate(index_.types_by_name);
    truncate(index_.reference_names);
    std::erase_if(index_.assemblies_by_name,
                  [&](const auto& entry) { return entry.second >= loaded_; });
    index_.reference_targets.swap(reference_targets_);
    first_ = std::move(index_);
  }
  CombinedIndex(const CombinedIndex&) = delete;
  CombinedIndex& operator=(const CombinedIndex&) = delete;

  const TypeIndex& index() const { return index_; }

 private:
  TypeIndex& first_;
  std::size_t loaded_;
  TypeIndex index_;
  std::vector<std::vector<ReferenceTarget>> reference_targets_;
};

}  // namespace

ReferenceSearch search_referenced_assemblies(
    std::deque<ReferenceItem> worklist,
    std::set<std::string> visited,
    const std::map<std::string, KnownAssembly, std::less<>>& known) {
  ReferenceSearch out;
  // A copy of a file read already elsewhere is not parsed again, but its folder is still
  // searched with the references of the first copy.
  std::map<ContentKey, std::vector<std::string>> contents;
  // A build copies every project's output beside each output that references it, so a large
  // solution holds thousands of copies of its own assemblies: those are known by name.
  std::set<std::size_t> known_found;
  while (!worklist.empty()) {
    ReferenceItem item = std::move(worklist.front());
    worklist.pop_front();
    for (const std::string& name : item.names) {
      std::optional<fs::path> candidate = candidate_file(item.folder, name);
      if (!candidate || !visited.insert(candidate->string()).second) {
        continue;
      }
      if (auto k = known.find(ascii_lower(name)); k != known.end()) {
        if (known_found.insert(k->second.position).second) {
          out.found.push_back(ReferenceSearch::Found{true, k->second.position});
        }
        worklist.push_back(ReferenceItem{item.folder, k->second.references});
        continue;
      }
      auto file = read_whole_file(*candidate);
      if (auto* ec = std::get_if<std::error_code>(&file)) {
        out.warnings.push_back(warning_at(*candidate, unavailable(*candidate, os_error_text(*ec))));
        continue;
      }
      const auto& bytes = std::get<std::vector<std::uint8_t>>(file);
      ContentKey key = content_key(bytes);
      if (auto copy = contents.find(key); copy != contents.end()) {
        worklist.push_back(ReferenceItem{item.folder, copy->second});
        continue;
      }
      auto model = load_type_model(Bytes(bytes.data(), bytes.size()));
      if (!model) {
        out.warnings.push_back(
            warning_at(*candidate, unavailable(*candidate, model.error().text())));
        continue;
      }
      std::vector<std::string> names = reference_names(*model);
      contents.emplace(key, names);
      worklist.push_back(ReferenceItem{item.folder, std::move(names)});
      out.found.push_back(ReferenceSearch::Found{false, out.models.size()});
      out.models.push_back(slim_type_model(std::move(*model)));
    }
  }
  return out;
}

bool is_plain_assembly_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string repository_prefix(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  if (ec) {
    canonical = root;
  }
  std::optional<fs::path> top = canonical;
  while (top && !entry_exists(*top / ".git")) {
    top = parent_of(*top);
  }
  if (!top) {
    return {};
  }
  // The canonical root relative to the top, component by component.
  auto r = canonical.begin();
  for (auto t = top->begin(); t != top->end(); ++t, ++r) {
    if (r == canonical.end() || *r != *t) {
      return {};
    }
  }
  fs::path rest;
  for (; r != canonical.end(); ++r) {
    rest /= *r;
  }
  std::string text = replace_backslashes(path_text(rest));
  if (!text.empty()) {
    text += "/";
  }
  return text;
}

std::string project_display_path(const fs::path& root,
                                 std::string_view prefix,
                                 const fs::path& path) {
  std::string text = replace_backslashes(path_text(path));
  std::string root_text = replace_backslashes(path_text(root));
  while (!root_text.empty() && root_text.back() == '/') {
    root_text.pop_back();
  }
  if (text.rfind("/_/", 0) == 0) {
    text.erase(0, 3);
  } else if (text.size() > root_text.size() && text.compare(0, root_text.size(), root_text) == 0 &&
             text[root_text.size()] == '/') {
    std::size_t cut = root_text.size();
    while (cut < text.size() && text[cut] == '/') {
      ++cut;
    }
    text.erase(0, cut);
  }
  if (!prefix.empty() && text.compare(0, prefix.size(), prefix) == 0) {
    text.erase(0, prefix.size());
  }
  return text;
}

namespace {

// The path made whole against `root` and rebuilt without "." and "..", links left as they are.
fs::path whole_path(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path joined = join_path(root, path);
  fs::path absolute = fs::absolute(joined, ec);
  return normalize_path_lexically(ec ? joined : absolute);
}

// Whether `inner` is `outer` or lies below it, component by component.
bool lies_under(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) {
      continue;  // the empty last component of a folder written with a trailing slash
    }
    if (i == inner.end() || *i != *o) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool project_in_paths(const fs::path& root,
                      const fs::path& project,
                      const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return true;
  }
  const fs::path folder = whole_path(root, folder_of(project));
  for (const std::string& path : paths) {
    // A glob stands for the folder before its first pattern component.
    std::string_view fixed = path;
    if (std::size_t at = fixed.find_first_of("*?[{"); at != std::string_view::npos) {
      std::size_t slash = fixed.rfind('/', at);
      fixed = slash == std::string_view::npos ? std::string_view(".") : fixed.substr(0, slash);
    }
    const fs::path cruised = whole_path(root, fs::path(std::string(fixed)));
    if (lies_under(folder, cruised) || lies_under(cruised, folder)) {
      return true;
    }
  }
  return false;
}

CompiledModeResult run_dotnet_compiled_mode(const fs::path& root,
                                            const config::DotnetOptions& options,
                                            FilelessCodeLayer fileless,
                                            const std::vector<std::string>& paths) {
  // Discovery.
  DiscoveryResult<DotnetDiscovery> discovered = discover_dotnet_projects(root, options);
  if (!discovered) {
    return discovery_failure(root, discovered.error());
  }
  DotnetDiscovery& discovery = *discovered;
  // A project outside the cruised paths is not cruised, nor warned about when it is not built.
  // Those the cruised assemblies reference are still read, further down, for the files and
  // namespaces of the types that the cruised code uses: a dependency's target is named as the
  // whole solution's cruise names it.
  const std::size_t discovered_count = discovery.projects.size();
  std::vector<std::string> project_assemblies;
  for (const DotnetProject& project : discovery.projects) {
    if (!project.assembly_name.empty()) {
      project_assemblies.push_back(project.assembly_name);
    }
  }
  std::vector<DotnetProject> others;
  {
    auto cruised = std::stable_partition(
        discovery.projects.begin(), discovery.projects.end(),
        [&](const DotnetProject& project) { return project_in_paths(root, project.path, paths); });
    std::move(cruised, discovery.projects.end(), std::back_inserter(others));
    discovery.projects.erase(cruised, discovery.projects.end());
  }
  if (discovered_count != 0 && discovery.projects.empty()) {
    // The paths hold no project: the run has no .NET part, as when there is none at all.
    return ExtractError{ExtractError::NoModules{}};
  }
  const std::string prefix = repository_prefix(root);
  std::vector<Warning> warnings = discovery.warnings;

  // Project assemblies, then (when asked) the assemblies they reference beside their outputs.
  std::set<std::string> seen;
  std::vector<LoadedAssembly> loaded;
  // Only dependencies are loaded one by one: their documents are their packages' own.
  auto load = [&](const DotnetProject& project,
                  const fs::path& path) -> std::optional<ExtractError> {
    auto read = read_assembly(project, path, root, prefix, DocumentOwner::kPackage);
    if (auto* error = std::get_if<ExtractError>(&read)) {
      return std::move(*error);
    }
    loaded.push_back(std::move(std::get<LoadedAssembly>(read)));
    return std::nullopt;
  };
  // The project assemblies are independent of each other, so they are read on the pool; the
  // results are taken in project order, so the first failure in that order ends the run.
  std::vector<const DotnetProject*> planned;
  for (const DotnetProject& project : discovery.projects) {
    if (!project.assembly) {
      warnings.push_back(warning_at(
          project.path, fmt::format("no built {}.dll; run dotnet build -p:DebugType=portable",
                                    project.assembly_name)));
      continue;
    }
    // A named pipe or a device where the build puts its output is no assembly: it is passed
    // over as an unbuilt one is, never opened.
    struct stat st {};
    if (::stat(project.assembly->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      warnings.push_back(
          warning_at(*project.assembly, "not read: this is " +
                                            std::string(base::non_regular_kind(st.st_mode)) +
                                            ", not a regular file"));
      continue;
    }
    if (!seen.insert(*project.assembly).second) {
      continue;
    }
    planned.push_back(&project);
  }
  // Reads the planned projects' assemblies on the pool and appends them to the loaded list in
  // plan order; the first failure in that order ends the run.
  auto read_planned =
      [&](const std::vector<const DotnetProject*>& plan) -> std::optional<ExtractError> {
    std::vector<std::optional<std::variant<LoadedAssembly, ExtractError>>> reads(plan.size());
    // The largest files are started first, so that none of them is left alone at the end.
    std::vector<std::pair<std::uintmax_t, std::size_t>> by_size;
    by_size.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
      std::error_code ec;
      std::uintmax_t size = fs::file_size(*plan[i]->assembly, ec);
      by_size.emplace_back(ec ? 0 : size, i);
    }
    std::sort(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, by_size.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t k = range.begin(); k != range.end(); ++k) {
                          std::size_t i = by_size[k].second;
                          reads[i] = read_assembly(*plan[i], *plan[i]->assembly, root, prefix);
                        }
                      });
    loaded.reserve(loaded.size() + reads.size());
    for (auto& read : reads) {
      if (auto* error = std::get_if<ExtractError>(&*read)) {
        return std::move(*error);
      }
      loaded.push_back(std::move(std::get<LoadedAssembly>(*read)));
    }
    return std::nullopt;
  };
  if (std::optional<ExtractError> failed = read_planned(planned)) {
    return std::move(*failed);
  }
  const std::size_t cruised_count = loaded.size();
  // The projects outside the paths that a cruised assembly references: their PDBs name the
  // files of the types the cruised code uses. They give no modules of their own beyond those
  // files, and no dependencies.
  {
    std::map<std::string, const DotnetProject*, std::less<>> by_name;
    for (const DotnetProject& project : others) {
      if (project.assembly && !project.assembly_name.empty()) {
        by_name.try_emplace(ascii_lower(project.assembly_name), &project);
      }
    }
    std::vector<const DotnetProject*> referenced;
    for (std::size_t position = 0; position < cruised_count && !by_name.empty(); ++position) {
      for (const AssemblyIdentity& r : loaded[position].model.assembly_references) {
        auto it = by_name.find(ascii_lower(r.name));
        if (it == by_name.end()) {
          continue;
        }
        const DotnetProject* project = it->second;
        by_name.erase(it);
        if (is_regular_file_entry(*project->assembly) && seen.insert(*project->assembly).second) {
          referenced.push_back(project);
        }
      }
    }
    if (std::optional<ExtractError> failed = read_planned(referenced)) {
      return std::move(*failed);
    }
  }
  const std::size_t project_count = loaded.size();
  // Whether the assembly at a position is one the cruise reads the code of: a cruised project's
  // or a dependency's, not one read only for the files of its types.
  auto cruised = [&](std::size_t position) {
    return position < cruised_count || position >= project_count;
  };
  if (options.include_dependencies.value_or(false)) {
    // A project's assembly copied beside another project's output (as a build copies it) is
    // that project, loaded already under its own path: known by its name, it is not read again.
    // A dependency copied beside several outputs is likewise read once, from the first folder
    // that holds it: its types, and the warning of a missing PDB, are then not repeated.
    std::set<std::string> loaded_names;
    for (const LoadedAssembly& a : loaded) {
      loaded_names.insert(ascii_lower(a.model.identity.name));
    }
    for (std::size_t position = 0; position < loaded.size(); ++position) {
      if (!cruised(position)) {
        continue;
      }
      const fs::path folder = search_folder(loaded[position].project);
      const std::vector<std::string> names = reference_names(loaded[position].model);
      for (const std::string& name : names) {
        if (loaded_names.count(ascii_lower(name)) != 0) {
          continue;
        }
        std::optional<fs::path> candidate = candidate_file(folder, name);
        if (!candidate || !seen.insert(candidate->string()).second) {
          continue;
        }
        loaded_names.insert(ascii_lower(name));
        if (auto error = load(project_from_assembly(*candidate), *candidate)) {
          return std::move(*error);
        }
      }
    }
  }
  if (loaded.empty()) {
    return ExtractError{ExtractError::NoBuiltAssemblies{discovery.solution.value_or(root)}};
  }
  // A build older than its sources describes code that is no longer there: what differs is
  // named, and the receipt carries the count so that the run is not taken as a gate.
  // A build made in another folder names its sources there: they are put in this tree first.
  const std::optional<fs::path> packages_folder = nuget_packages_folder();
  for (std::size_t position = 0; position < project_count; ++position) {
    if (std::optional<std::string> moved =
            map_moved_build(root, loaded[position], packages_folder)) {
      warnings.push_back(warning_at(loaded[position].project.path, std::move(*moved)));
    }
  }
  std::vector<StaleSource> stale;
  for (std::size_t position = 0; position < project_count; ++position) {
    const LoadedAssembly& a = loaded[position];
    for (StaleSource& s : stale_sources(root, prefix, a.project, a.checksums)) {
      stale.push_back(std::move(s));
    }
  }
  if (!stale.empty()) {
    std::sort(stale.begin(), stale.end(),
              [](const StaleSource& a, const StaleSource& b) { return a.path < b.path; });
    warnings.push_back(warning_at(discovery.solution.value_or(root), stale_sources_message(stale)));
  }
  for (std::size_t position = 0; position < loaded.size(); ++position) {
    const LoadedAssembly& a = loaded[position];
    if (a.type_documents.pdb_origin == PdbOrigin::kAbsent) {
      warnings.push_back(warning_at(
          a.project.path,
          std::string(position < project_count ? kNoPdbMessage : kDependencyNoPdbMessage)));
      // An assembly named by the configuration has no sources of its own to be stale.
      if (position < project_count && fs::path(a.project.path).extension().string().ends_with("proj")) {
        warnings.push_back(warning_at(a.project.path, std::string(kUncheckedBuildMessage)));
      }
    }
  }

  // The code layer of the loaded assemblies. A module is a file that a type's document or an
  // edge's sequence point names; with neither in any assembly the run has no module, and the
  // layer is left out when the caller says nothing else would carry it.
  const bool places_files = std::any_of(loaded.begin(), loaded.end(), [](const LoadedAssembly& a) {
    return !a.sequence_points.empty() ||
           std::any_of(a.type_documents.types.begin(), a.type_documents.types.end(),
                       [](const TypeDocument& t) { return t.document.has_value(); });
  });
  const bool build_layer = places_files || fileless == FilelessCodeLayer::kBuild;
  std::vector<std::reference_wrapper<const TypeModel>> models;
  for (const LoadedAssembly& a : loaded) {
    models.emplace_back(a.model);
  }
  TypeIndex first = build_type_index(models);
  CodeLayerStage code;
  if (build_layer) {
    code =
        build_loaded_code_layer(first, loaded, options.namespaces, {cruised_count, project_count});
    for (Warning& w : undecoded_attribute_warnings(code.layer)) {
      warnings.push_back(std::move(w));
    }
  }

  // The assemblies copied beside the outputs, read only for the types they define.
  std::deque<ReferenceItem> worklist;
  for (const LoadedAssembly& a : loaded) {
    worklist.push_back(ReferenceItem{search_folder(a.project), reference_names(a.model)});
  }
  std::map<std::string, KnownAssembly, std::less<>> known;
  for (std::size_t position = 0; position < loaded.size(); ++position) {
    known.try_emplace(ascii_lower(loaded[position].model.identity.name),
                      KnownAssembly{position, reference_names(loaded[position].model)});
  }
  ReferenceSearch search = search_referenced_assemblies(std::move(worklist), seen, known);
  std::vector<TypeModel>& referenced = search.models;
  for (Warning& w : search.warnings) {
    warnings.push_back(std::move(w));
  }
  // The referenced assemblies in the order found, copies of loaded ones standing for them.
  std::vector<std::reference_wrapper<const TypeModel>> referenced_models;
  for (const ReferenceSearch::Found& f : search.found) {
    referenced_models.emplace_back(f.known ? loaded[f.index].model : referenced[f.index]);
  }
  std::set<std::string> referenced_names;
  for (const TypeModel& m : referenced_models) {
    referenced_names.insert(ascii_lower(m.identity.name));
  }
  for (std::size_t position = project_count; position < loaded.size(); ++position) {
    referenced_names.insert(ascii_lower(loaded[position].model.identity.name));
  }

  // The types the layer refers to that live in the referenced assemblies.
  if (build_layer) {
    CombinedIndex combined(first, build_type_index(referenced_models));
    model::CodeLayer added;
    for (const std::string& name : referenced_type_names(code.layer)) {
      added.types.push_back(referenced_type(combined.index(), loaded.size(), name));
    }
    // The builder's layer is already in canonical order. A stable merge of it with the
    // referenced types (put in order on their own) gives exactly the order that putting the
    // joined list in order would, without walking the whole layer again.
    model::canonicalize_code_layer(added);
    std::vector<model::TypeElement> types;
    base::reserve_touched_on_pool(types, code.layer.types.size() + added.types.size());
    std::merge(std::make_move_iterator(code.layer.types.begin()),
               std::make_move_iterator(code.layer.types.end()),
               std::make_move_iterator(added.types.begin()),
               std::make_move_iterator(added.types.end()), std::back_inserter(types),
               model::type_order_less);
    code.layer.types = std::move(types);
  }

  // The module graph reads the loaded models for their types' names alone, and the referenced
  // ones not at all: the rest goes now, before the graph is built beside the whole layer.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, loaded.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        release_code_detail(loaded[i]);
                      }
                    });
  referenced_models.clear();
  release_on_pool(referenced, 1);
  base::release_room(first.types_by_name);
  base::release_room(first.reference_names);
  base::release_room(first.reference_targets);

  // Source files: one per file a located type names, and one per file only an edge names.
  std::map<std::string, SourceFileEntry> files;
  // The files that only the assemblies read for their types' files name: modules only when a
  // cruised file depends on them.
  std::set<std::string> target_only;
  std::vector<AssemblyTypeFiles> type_files;
  model::AttributionCounts counts;
  for (std::size_t position = 0; position < loaded.size(); ++position) {
    const LoadedAssembly& a = loaded[position];
    AssemblyTypeFiles record;
    record.project = project_display_path(root, prefix, a.project.path);
    record.assembly = &a;
    // A dependency read without its PDB has one warning for the whole assembly, said above;
    // one more for each of its types would bury every other line of the run. A dependency with
    // a PDB that places only some of its types gets one line with their count.
    const bool warn_each_type = position < cruised_count;
    const bool counted = cruised(position);
    const bool count_types =
        position >= project_count && a.type_documents.pdb_origin != PdbOrigin::kAbsent;
    std::size_t unplaced = 0;
    for (const TypeDocument& t : a.type_documents.types) {
      if (!t.attribution) {
        continue;
      }
      if (t.document && outside_repository(*t.document)) {
        // Code a package put into the build (the test SDK's entry point) is the package's, and
        // its module stands for it; a file outside the repository in no package has no module.
        if (std::optional<PackageRef> package =
                package_of_document(*t.document, packages_folder, a.project.package_references)) {
          record.type_packages.insert_or_assign(t.full_name, std::move(*package));
          counts.pdb += counted ? 1 : 0;
        } else {
          counts.none += counted ? 1 : 0;
        }
        continue;
      }
      if (*t.attribution == TypeAttribution::kNone || !t.document) {
        if (warn_each_type) {
          warnings.push_back(
              warning_at(a.model.identity.name,
                         fmt::format("{}: no source file; path-based rules skip it", t.full_name)));
        }
        unplaced += count_types ? 1 : 0;
        counts.none += counted ? 1 : 0;
        continue;
      }
      auto [it, inserted] = files.try_emplace(*t.document);
      if (inserted) {
        it->second.project = record.project;
        if (!counted) {
          target_only.insert(*t.document);
        }
      } else if (counted) {
        target_only.erase(*t.document);
      }
      if (!t.namespace_.empty()) {
        it->second.namespaces.insert(t.namespace_);
      }
      if (*t.attribution == TypeAttribution::kPdb) {
        it->second.pdb = true;
        counts.pdb += counted ? 1 : 0;
      } else {
        counts.inferred += counted ? 1 : 0;
      }
      record.type_files[t.full_name] = *t.document;
    }
    if (unplaced != 0) {
      warnings.push_back(warning_at(
          a.model.identity.name,
          fmt::format("{} type(s) with no source file; path-based rules skip them", unplaced)));
    }
    type_files.push_back(std::move(record));
  }
  for (const ModuleEdge& e : code.edges) {
    if (e.from_assembly >= loaded.size() || !e.from || outside_repository(*e.from)) {
      continue;
    }
    auto [it, inserted] = files.try_emplace(*e.from);
    if (inserted) {
      it->second.pdb = true;
      it->second.project = project_display_path(root, prefix, loaded[e.from_assembly].project.path);
    } else {
      target_only.erase(*e.from);
    }
  }

  model::Extraction out;
  for (auto& [file, entry] : files) {
    model::Module m;
    m.source = file;
    m.project = entry.project;
    m.namespaces = std::vector<std::string>(entry.namespaces.begin(), entry.namespaces.end());
    m.valid = true;
    m.followable = true;
    m.language = model::Language::kDotnet;
    m.attribution = entry.pdb ? model::Attribution::kPdb : model::Attribution::kInferred;
    out.modules.push_back(std::move(m));
  }
  // What each cruised project's restore resolved names the packages it has only through
  // another package or project, whose assemblies a library's build does not copy beside it.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cruised_count, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        type_files[i].restored_packages = read_restored_packages(loaded[i].project);
                      }
                    });
  build_compiled_module_graph(first, type_files, code.edges, out.modules, packages_folder,
                              referenced_names, project_assemblies);
  std::size_t file_count = files.size();
  if (!target_only.empty()) {
    std::set<std::string_view> targets;
    for (const model::Module& m : out.modules) {
      for (const model::Dependency& d : m.dependencies) {
        targets.insert(d.resolved);
      }
    }
    std::erase_if(out.modules, [&](const model::Module& m) {
      const bool drop = target_only.count(m.source) != 0 && targets.count(m.source) == 0;
      file_count -= drop ? 1 : 0;
      return drop;
    });
  }

  model::Receipt& receipt = out.inspected;
  receipt.files = file_count;
  receipt.assemblies = loaded.size();
  receipt.modules = out.modules.size();
  receipt.projects = discovery.projects.size();
  std::uint64_t documents = 0;
  for (const LoadedAssembly& a : loaded) {
    documents += a.documents.size();
  }
  receipt.pdb_documents = documents;
  receipt.attribution = counts;
  if (!stale.empty()) {
    receipt.stale_sources = stale.size();
  }
  if (build_layer) {
    out.code = std::move(code.layer);
  }
  out.warnings = std::move(warnings);
  type_files.clear();
  release_on_pool(code.edges, 4096);
  release_on_pool(loaded, 1);
  return out;
}

}  // namespace aw::dotnet
