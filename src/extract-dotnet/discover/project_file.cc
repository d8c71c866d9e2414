// Reading one project file into its evaluated record.
#include "extract-dotnet/discover/project_file.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

constexpr std::string_view kArcadeSdk = "Microsoft.DotNet.Arcade.Sdk";

// The folder holding "global.json" from the project's folder up to `root`.
std::optional<fs::path> find_repo_root(const fs::path& project, const fs::path& root) {
  std::optional<fs::path> folder = parent_of(project);
  while (folder) {
    if (names_regular_file(join_text(folder->native(), "global.json"))) {
      return folder;
    }
    if (equal_paths(*folder, root)) {
      return std::nullopt;
    }
    folder = parent_of(*folder);
  }
  return std::nullopt;
}

bool imports_arcade(const std::vector<PropsFile>& props_files) {
  for (const PropsFile& props : props_files) {
    for (const std::string& sdk : props.document->sdks) {
      if (equals_ignoring_ascii_case(sdk, kArcadeSdk)) {
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string> split_frameworks(std::string_view value) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= value.size()) {
    std::size_t semi = value.find(';', pos);
    if (semi == std::string_view::npos) {
      semi = value.size();
    }
    std::string_view piece = base::trim_unicode_white_space(value.substr(pos, semi - pos));
    if (!piece.empty() && (out.empty() || out.back() != piece)) {
      out.emplace_back(piece);
    }
    pos = semi + 1;
  }
  return out;
}

std::optional<std::string> first_property_of(const MsbuildDocument& doc, std::string_view name) {
  for (const auto& [key, value] : doc.properties) {
    if (equals_ignoring_ascii_case(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> artifacts_path_of(const std::vector<PropsFile>& props_files) {
  const PropsFile* path_file = nullptr;
  for (const PropsFile& props : props_files) {
    if (first_property_of(*props.document, "ArtifactsPath")) {
      path_file = &props;
      break;
    }
  }
  const PropsFile* deciding = nullptr;
  bool switched = false;
  for (const PropsFile& props : props_files) {
    if (std::optional<std::string> use = first_property_of(*props.document, "UseArtifactsOutput")) {
      if (!equals_ignoring_ascii_case(base::trim_unicode_white_space(*use), "true")) {
        return std::nullopt;
      }
      deciding = &props;
      switched = true;
      break;
    }
  }
  if (!switched) {
    if (path_file == nullptr) {
      return std::nullopt;
    }
    deciding = path_file;
  }
  if (path_file != nullptr) {
    std::string raw = *first_property_of(*path_file->document, "ArtifactsPath");
    std::string value = expand_property_references(raw, [path_file](std::string_view name) {
      return resolve_props_file_property(*path_file, name);
    });
    std::string_view trimmed = base::trim_unicode_white_space(value);
    if (value.find("$(") == std::string::npos && !trimmed.empty()) {
      return normalize_path_lexically(
          join_path(path_file->folder, fs::path(replace_backslashes(trimmed))));
    }
  }
  return normalize_path_lexically(join_path(deciding->folder, "artifacts"));
}

// A stable sort. The usual few are put in place one by one (an entry moves down past the ones
// after which it sorts), which keeps equal entries in their order too.
template <class T, class Before>
void stable_sort_small(std::vector<T>& items, const Before& before) {
  if (items.size() > 16) {
    std::stable_sort(items.begin(), items.end(), before);
    return;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (!before(items[i], items[i - 1])) {
      continue;
    }
    // The one before is already known to come after it.
    T moving = std::move(items[i]);
    items[i] = std::move(items[i - 1]);
    std::size_t j = i - 1;
    for (; j > 0 && before(moving, items[j - 1]); --j) {
      items[j] = std::move(items[j - 1]);
    }
    items[j] = std::move(moving);
  }
}

// The order of a project's packages: by lower-cased name, then exact name, then version (none
// first, then bytes).
bool package_before(const PackageRef& a, const PackageRef& b) {
  if (int c = compare_ascii_lowered(a.name, b.name); c != 0) {
    return c < 0;
  }
  if (a.name != b.name) {
    return a.name < b.name;
  }
  return a.version < b.version;
}

bool is_test_sdk(const PackageRef& package) {
  return equals_ignoring_ascii_case(package.name, "Microsoft.NET.Test.Sdk");
}

// Fills the version of each package without one from the first props file that lists it.
void fill_versions(std::vector<PackageRef>& packages, const std::vector<PropsFile>& package_props) {
  for (PackageRef& package : packages) {
    if (package.version) {
      continue;
    }
    for (const PropsFile& props : package_props) {
      for (const auto& [name, version] : props.document->package_versions) {
        if (equals_ignoring_ascii_case(name, package.name)) {
          package.version = version;
          break;
        }
      }
      if (package.version) {
        break;
      }
    }
  }
}

// Moves the packages into `out` in package order, keeping the first of each name (ASCII case
// ignored). Of packages of one name the first in that order is kept, whatever order they came
// in, so lists put in order apart can be merged.
void put_in_order(std::vector<PackageRef>& packages, std::vector<PackageRef>& out) {
  // Sorted through their places, so that each package moves once.
  std::vector<std::uint32_t> order(packages.size());
  std::iota(order.begin(), order.end(), 0);
  stable_sort_small(order, [&packages](std::uint32_t a, std::uint32_t b) {
    return package_before(packages[a], packages[b]);
  });
  out.reserve(out.size() + packages.size());
  for (std::uint32_t k : order) {
    PackageRef& package = packages[k];
    if (out.empty() || !equals_ignoring_ascii_case(out.back().name, package.name)) {
      out.push_back(std::move(package));
    }
  }
}

InheritedProps inherit_from(const std::vector<PropsFile>& build_props,
                            const std::vector<PropsFile>& package_props) {
  InheritedProps out;
  std::vector<PackageRef> packages;
  for (const PropsFile& props : build_props) {
    packages.insert(packages.end(), props.document->package_references.begin(),
                    props.document->package_references.end());
  }
  out.has_test_sdk = std::any_of(packages.begin(), packages.end(), is_test_sdk);
  fill_versions(packages, package_props);
  put_in_order(packages, out.packages);
  out.imports_arcade = imports_arcade(build_props);
  out.artifacts_path = artifacts_path_of(build_props);
  for (std::size_t k = 0; k < kInheritedNames.size(); ++k) {
    for (const PropsFile& props : build_props) {
      if (const std::string* found =
              first_msbuild_property(*props.document, kInheritedNames[k].second)) {
        out.first[k] = found;
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::string project_name_of(std::string_view path) {
  std::optional<std::string_view> file = file_name_text(path);
  if (!file || !base::is_valid_utf8(*file)) {
    return std::string();
  }
  return stem_of_name(*file);
}

void sort_packages(std::vector<PackageRef>& packages) {
  auto before = [](const PackageRef& a, const PackageRef& b) {
    if (int c = compare_ascii_lowered(a.name, b.name); c != 0) {
      return c < 0;
    }
    return a.name < b.name;
  };
  stable_sort_small(packages, before);
}

DiscoveryResult<EvaluatedProject> read_project_file(const fs::path& path,
                                                    const std::string& configuration,
                                                    const fs::path& root,
                                                    PropsCache* cache) {
  return read_project_file(path.native(), configuration, root, cache, ProjectPlace{});
}

DiscoveryResult<EvaluatedProject> read_project_file(std::string project_path,
                                                    const std::string& configuration,
                                                    const fs::path& root,
                                                    PropsCache* cache,
                                                    const ProjectPlace& place) {
  EvaluatedProject out;
  out.path = std::move(project_path);
  const std::string& path = out.path;
  DiscoveryResult<std::string> text =
      place.read != nullptr ? text_of_read(*place.read, path) : read_text_file(place.folder, path);
  if (!text.has_value()) {
    return text.take_error();
  }
  DiscoveryResult<MsbuildDocument> read = read_msbuild_text(*text, path);
  if (!read.has_value()) {
    return read.take_error();
  }
  const MsbuildDocument& doc = *read;
  // With a cache the lists are the cache's own, shared by the projects of one folder.
  std::vector<PropsFile> own_build_props;
  std::vector<PropsFile> own_package_props;
  std::optional<std::string_view> project_folder =
      place.folder.is_parent ? std::optional<std::string_view>(place.folder.text)
                             : parent_text(path);
  auto props_of = [&](std::string_view name,
                      std::vector<PropsFile>& own) -> const std::vector<PropsFile>& {
    if (cache != nullptr && project_folder) {
      return cache->ancestors(*project_folder, root.native(), name, &place.folder);
    }
    own = collect_ancestor_props_files(fs::path(path), root, name);
    return own;
  };
  std::pair<const std::vector<PropsFile>*, const std::vector<PropsFile>*> given{nullptr, nullptr};
  if (place.props != nullptr) {
    given = place.props->lists();
  }
  const std::vector<PropsFile>& build_props =
      given.first != nullptr ? *given.first : props_of("Directory.Build.props", own_build_props);
  const std::vector<PropsFile>& package_props =
      given.second != nullptr ? *given.second
                              : props_of("Directory.Packages.props", own_package_props);

  out.name = project_name_of(path);

  // With a cache, worked out once for all projects under the same two lists, when both live as
  // long as the cache: the cache's own, or given by the place.
  bool shared = cache != nullptr && (given.first != nullptr || project_folder) &&
                (given.second != nullptr || project_folder);
  InheritedProps own_inherited;
  if (!shared) {
    own_inherited = inherit_from(build_props, package_props);
  }
  const InheritedProps& inherited =
      shared ? cache->inherited(build_props, package_props, inherit_from) : own_inherited;

  std::optional<fs::path> repo_root;
  if (inherited.imports_arcade) {
    repo_root = find_repo_root(fs::path(path), root);
  }

  PropertyContext context;
  context.project = &doc;
  context.props_files = &build_props;
  context.project_name = out.name;
  context.configuration = configuration;
  context.repo_root = repo_root;
  // The project's own definition first, then the props files', as found once for the list.
  auto evaluate = [&context, &doc, &inherited](InheritedName name) {
    std::string_view key = kInheritedNames[static_cast<std::size_t>(name)].second;
    const std::string* raw = first_msbuild_property(doc, key);
    return evaluate_msbuild_value(context, key, raw != nullptr ? raw : inherited.first_of(name));
  };

  out.assembly_name = evaluate(InheritedName::kAssemblyName).value_or(out.name);
  out.root_namespace = evaluate(InheritedName::kRootNamespace).value_or(out.assembly_name);

  std::optional<std::string> frameworks = evaluate(InheritedName::kTargetFramework);
  if (!frameworks) {
    frameworks = evaluate(InheritedName::kTargetFrameworks);
  }
  if (frameworks) {
    out.target_frameworks = split_frameworks(*frameworks);
  }

  // The project's own list is its document's, read for this project alone.
  std::vector<PackageRef> packages = std::move(read->package_references);
  out.is_test =
      inherited.has_test_sdk || std::any_of(packages.begin(), packages.end(), is_test_sdk);
  if (!out.is_test) {
    std::optional<std::string> marker = evaluate(InheritedName::kIsTestProject);
    out.is_test = marker && equals_ignoring_ascii_case(*marker, "true");
  }

  out.artifacts_path = inherited.artifacts_path;
  out.output_path = evaluate(InheritedName::kOutputPath);

  std::string_view folder = project_folder ? *project_folder : std::string_view(".");
  if (repo_root) {
    std::string artifacts;
    if (std::optional<std::string> dir = evaluate(InheritedName::kArtifactsDir)) {
      artifacts = normalize_text(join_text(folder, replace_backslashes(*dir)));
    } else {
      artifacts = join_text(repo_root->native(), "artifacts");
    }
    std::string out_dir =
        replace_backslashes(evaluate(InheritedName::kOutDirName).value_or(out.name));
    out.arcade_output = fs::path(join_text(join_text(artifacts, "bin"), out_dir));
  }

  // Each reference joined to the folder as `join_text` joins them, its backslashes turned into
  // "/", in one reused buffer.
  std::string joined;
  for (const std::string& include : doc.project_references) {
    std::size_t from = 0;
    if (include.empty()) {
      joined.assign(folder);
      from = joined.size();
    } else if (folder.empty() || include[0] == '/' || include[0] == '\\') {
      joined.assign(include);
    } else {
      joined.assign(folder);
      if (joined.back() != '/') {
        joined += '/';
      }
      from = joined.size();
      joined += include;
    }
    replace_backslashes_in(joined, from);
    out.project_references.push_back(normalize_text(joined));
  }
  if (out.project_references.size() > 1) {
    sort_unique_paths(out.project_references);
  }

  // The inherited packages are in order already; the project's own few are sorted in place
  // and merged with them, the first of each name in package order kept.
  fill_versions(packages, package_props);
  stable_sort_small(packages, package_before);
  std::vector<PackageRef>& merged = out.package_references;
  merged.reserve(packages.size() + inherited.packages.size());
  // Each package is moved or copied into the list once, when it is kept.
  auto keeps = [&merged](const PackageRef& package) {
    return merged.empty() || !equals_ignoring_ascii_case(merged.back().name, package.name);
  };
  auto next_own = packages.begin();
  for (const PackageRef& package : inherited.packages) {
    for (; next_own != packages.end() && !package_before(package, *next_own); ++next_own) {
      if (keeps(*next_own)) {
        merged.push_back(std::move(*next_own));
      }
    }
    if (keeps(package)) {
      merged.push_back(package);
    }
  }
  for (; next_own != packages.end(); ++next_own) {
    if (keeps(*next_own)) {
      merged.push_back(std::move(*next_own));
    }
  }
  return out;
}

}  // namespace aw::dotnet
