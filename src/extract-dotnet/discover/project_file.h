// Project files: one .csproj, .fsproj or .vbproj read with the props files above it into the
// project's names, frameworks, references, output folders and test marker.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/batch_io.h"
#include "extract-dotnet/discover/discovery_error.h"
#include "extract-dotnet/discover/msbuild.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

// Paths are kept as their native texts: a path object splits its components when it is made,
// which would cost more than the rest of a project's reading.
struct EvaluatedProject {
  std::string path;
  std::string name;
  std::string assembly_name;
  std::string root_namespace;
  std::vector<std::string> target_frameworks;
  std::vector<std::string> project_references;  // normalised, sorted by path, no duplicates
  std::vector<PackageRef> package_references;
  std::optional<std::string> output_path;
  std::optional<std::filesystem::path> artifacts_path;
  std::optional<std::filesystem::path> arcade_output;
  bool is_test = false;
};

// A discovered project, as the rest of the system knows it. Its paths are native path texts,
// as `EvaluatedProject` keeps them; they convert to `std::filesystem::path` where one is needed.
struct DotnetProject {
  std::string path;
  std::string assembly_name;
  std::string root_namespace;
  std::vector<std::string> target_frameworks;
  std::vector<std::string> project_references;
  std::vector<PackageRef> package_references;
  std::vector<std::string> referenced_assemblies;
  std::optional<std::string> assembly;
  bool is_test = false;
  friend bool operator==(const DotnetProject&, const DotnetProject&) = default;
};

// The project's name: its file name cut at the last dot, empty when there is none or it is not
// valid UTF-8.
std::string project_name_of(std::string_view path);

// Reads a project file and the props files above it (up to `root`). Only the project file's own
// `Io` or `InvalidXml` fails.
DiscoveryResult<EvaluatedProject> read_project_file(const std::filesystem::path& path,
                                                    const std::string& configuration,
                                                    const std::filesystem::path& root,
                                                    PropsCache* cache = nullptr);

// Where the discovery keeps the props lists of the projects it reads: asked only once the
// project file itself has been read, so a project that does not read opens no props file.
class PropsSource {
 public:
  virtual ~PropsSource() = default;
  // The lists of the project being read: Directory.Build.props and Directory.Packages.props
  // files, nearest first. They live as long as the cache the project is read with.
  virtual std::pair<const std::vector<PropsFile>*, const std::vector<PropsFile>*> lists() = 0;
};

// What the discovery may hold for a project before reading it: the project's folder, open,
// and where its props lists come from (else from the cache).
struct ProjectPlace {
  OpenFolder folder;
  PropsSource* props = nullptr;
  // The project file, read already when given; its bytes are taken.
  base::FileRead* read = nullptr;
};
// The same read, the files reached from the place's folder and its lists used when given. A
// failure's path is `path` as given.
DiscoveryResult<EvaluatedProject> read_project_file(std::string path,
                                                    const std::string& configuration,
                                                    const std::filesystem::path& root,
                                                    PropsCache* cache,
                                                    const ProjectPlace& place);

// Sorts packages by lower-cased name, then exact name; stable.
void sort_packages(std::vector<PackageRef>& packages);

}  // namespace aw::dotnet
