// MSBuild files read as plain XML: the unconditional properties, items and SDK imports of one
// file, the props files of the folders above a project, and the bounded evaluation of the few
// properties the discovery needs. Conditions are never evaluated: anything under a "Condition"
// attribute or a "Choose" element is left out, and a property reference "$(Name)" is expanded
// by at most four passes and 32768 bytes of output.
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract-dotnet/discover/discovery_error.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

struct PackageRef {
  std::string name;
  std::optional<std::string> version;
  friend bool operator==(const PackageRef&, const PackageRef&) = default;
};

// What one MSBuild file contributes, each list in document order.
struct MsbuildDocument {
  std::vector<std::pair<std::string, std::string>> properties;  // (name as written, trimmed)
  std::vector<std::string> project_references;                  // Include values as written
  std::vector<PackageRef> package_references;
  std::vector<std::pair<std::string, std::string>> package_versions;
  std::vector<std::string> sdks;
  friend bool operator==(const MsbuildDocument&, const MsbuildDocument&) = default;
};

// A props file found above a project; its document is shared by every project below it.
struct PropsFile {
  std::filesystem::path folder;
  std::shared_ptr<const MsbuildDocument> document;  // never null
};

// What the evaluation of one project's properties sees; borrows the documents.
struct PropertyContext {
  const MsbuildDocument* project = nullptr;
  const std::vector<PropsFile>* props_files = nullptr;  // Directory.Build.props, nearest first
  std::string project_name;
  std::string configuration;
  std::optional<std::filesystem::path> repo_root;  // set for Arcade repositories only
  std::string evaluating;                          // the property being evaluated
};

using PropertyResolver = std::function<std::optional<std::string>(std::string_view)>;

// The properties a project's reading evaluates, whose first definition in a props list is
// looked up once per list.
enum class InheritedName {
  kAssemblyName,
  kRootNamespace,
  kTargetFramework,
  kTargetFrameworks,
  kIsTestProject,
  kOutputPath,
  kArtifactsDir,
  kOutDirName,
};
inline constexpr std::array<std::pair<InheritedName, std::string_view>, 8> kInheritedNames = {{
    {InheritedName::kAssemblyName, "AssemblyName"},
    {InheritedName::kRootNamespace, "RootNamespace"},
    {InheritedName::kTargetFramework, "TargetFramework"},
    {InheritedName::kTargetFrameworks, "TargetFrameworks"},
    {InheritedName::kIsTestProject, "IsTestProject"},
    {InheritedName::kOutputPath, "OutputPath"},
    {InheritedName::kArtifactsDir, "ArtifactsDir"},
    {InheritedName::kOutDirName, "OutDirName"},
}};

// What every project under one Directory.Build.props list and one Directory.Packages.props
// list inherits from them; borrows the lists' documents.
struct InheritedProps {
  // The build list's packages, versions filled from the packages list, in a project's package
  // order, one per name (ASCII case ignored).
  std::vector<PackageRef> packages;
  bool has_test_sdk = false;  // a package of the build list is Microsoft.NET.Test.Sdk
  bool imports_arcade = false;
  std::optional<std::filesystem::path> artifacts_path;
  // The first definition in the build list of each of `kInheritedNames`, null when none.
  std::array<const std::string*, kInheritedNames.size()> first{};
  const std::string* first_of(InheritedName name) const {
    return first[static_cast<std::size_t>(name)];
  }
};
using InheritedPropsMaker = InheritedProps (*)(const std::vector<PropsFile>& build_props,
                                               const std::vector<PropsFile>& package_props);

// Reads one MSBuild file. Fails with `Io` or `InvalidXml` for the file.
DiscoveryResult<MsbuildDocument> read_msbuild_document(const std::filesystem::path& path);
// The same for text already read; `path` only names the file in an error.
DiscoveryResult<MsbuildDocument> read_msbuild_text(std::string_view text, std::string_view path);
// The "Version" attribute as written, else the trimmed text of the first "Version" descendant.
std::optional<std::string> read_item_version(const pugi::xml_node& item);
// A props file read and parsed, or null when it does not read (for any reason); read from
// `open` when the path lies below it.
std::shared_ptr<const MsbuildDocument> read_props_document(const std::string& path,
                                                           const OpenFolder* open = nullptr);
// The same for a props file read in a batch; its bytes are taken.
std::shared_ptr<const MsbuildDocument> props_document_of(base::FileRead& read,
                                                         const std::string& path);
// Props files already read during one discovery, by path; none for a file that does not read.
// Lives for one call and serves one thread.
class PropsCache {
 public:
  // Null for a file that does not read.
  const std::shared_ptr<const MsbuildDocument>& read(const std::filesystem::path& path);
  // Every readable `file_name` from `folder` up to `root`, nearest first; worked out once per
  // folder, so projects side by side share the walk above them.
  const std::vector<PropsFile>& ancestors(const std::filesystem::path& folder,
                                          const std::filesystem::path& root,
                                          std::string_view file_name);
  // The same on the paths' native texts; a props file below `open` is read from it.
  const std::vector<PropsFile>& ancestors(std::string_view folder,
                                          std::string_view root,
                                          std::string_view file_name,
                                          const OpenFolder* open = nullptr);

  // Keeps what a complete listing of `folder` tells about its props files: `entries` are the
  // names in it that `may_open_as_props_file` accepts. A props file the listing rules out is
  // then not asked of the file system.
  void note_listing(std::string folder, std::vector<std::string> entries);
  // Whether an entry of that name might be what an open of "Directory.Build.props" or
  // "Directory.Packages.props" reaches: the name itself, ASCII case aside, or any name with a
  // byte outside ASCII, as a file system may fold case or normalise names.
  static bool may_open_as_props_file(std::string_view entry);
  // Whether an open of `file_name` might reach the entry of that name in a listing.
  static bool may_reach(std::string_view entry, std::string_view file_name);

  // A props list kept until the cache goes, for a walk that works out its lists itself.
  std::vector<PropsFile>& keep_list() { return lists_.emplace_back(); }
  // What the projects under both lists inherit, made by `make` the first time the pair is
  // asked for. Both lists must live as long as the cache: its own, kept ones, or static.
  const InheritedProps& inherited(const std::vector<PropsFile>& build_props,
                                  const std::vector<PropsFile>& package_props,
                                  InheritedPropsMaker make);

 private:
  const std::shared_ptr<const MsbuildDocument>& read_text_path(std::string path,
                                                               const OpenFolder* open);
  bool listing_rules_out(std::string_view folder, std::string_view file_name) const;

  // Looked up by views, without building a key.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  template <class V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  // The lists of one file name under one root: each folder's list, and a folder without the
  // file shares the list of the folder above.
  struct Chains {
    std::string file_name;
    std::string root;
    bool plain_root = false;  // the root's text is its component key
    TextMap<const std::vector<PropsFile>*> by_folder;
  };
  Chains& chains_for(std::string_view root, std::string_view file_name);

  TextMap<std::shared_ptr<const MsbuildDocument>> documents_;
  std::deque<Chains> chains_;
  std::deque<std::vector<PropsFile>> lists_;
  std::vector<std::string_view> pending_;  // reused by `ancestors`
  TextMap<std::vector<std::string>> listings_;
  // By the addresses of the two lists; the projects of a folder ask for the same pair in turn.
  struct PairHash {
    std::size_t operator()(const std::pair<const void*, const void*>& key) const {
      return std::hash<const void*>{}(key.first) * 31 + std::hash<const void*>{}(key.second);
    }
  };
  std::unordered_map<std::pair<const void*, const void*>, InheritedProps, PairHash> inherited_;
  std::pair<const void*, const void*> last_inherited_key_{nullptr, nullptr};
  const InheritedProps* last_inherited_ = nullptr;
};

// Every readable `file_name` from the project's folder up to `root`, nearest first. With a
// cache, a props file is read once for all projects below it.
std::vector<PropsFile> collect_ancestor_props_files(const std::filesystem::path& project,
                                                    const std::filesystem::path& root,
                                                    std::string_view file_name,
                                                    PropsCache* cache = nullptr);
// The first definition, ignoring ASCII case: the project's own, then each props file's.
std::optional<std::string> find_msbuild_property(const MsbuildDocument& project,
                                                 const std::vector<PropsFile>& props_files,
                                                 std::string_view name);
// The document's first definition of `name`, ignoring ASCII case; null when none.
const std::string* first_msbuild_property(const MsbuildDocument& doc, std::string_view name);
std::string expand_property_references(std::string_view text, const PropertyResolver& resolve);
std::optional<std::string> resolve_project_property(const PropertyContext& context,
                                                    std::string_view name);
std::optional<std::string> resolve_props_file_property(const PropsFile& props,
                                                       std::string_view name);
// Lookup, expansion and the final check: a value still holding "$(" is none.
std::optional<std::string> evaluate_msbuild_property(const PropertyContext& context,
                                                     std::string_view name);
// The same, given what the lookup of `name` found (null for nothing).
std::optional<std::string> evaluate_msbuild_value(const PropertyContext& context,
                                                  std::string_view name,
                                                  const std::string* raw);

}  // namespace aw::dotnet
