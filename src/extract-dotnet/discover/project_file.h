// Project files: one .csproj, .fsproj or .vbproj read with the props files above it into the
// project's names, frameworks, references, output folders and test marker.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extract-dotnet/discover/discovery_error.h"
#include "extract-dotnet/discover/msbuild.h"

namespace aw::dotnet {

struct EvaluatedProject {
  std::filesystem::path path;
  std::string name;
  std::string assembly_name;
  std::string root_namespace;
  std::vector<std::string> target_frameworks;
  std::vector<std::filesystem::path> project_references;
  std::vector<PackageRef> package_references;
  std::optional<std::string> output_path;
  std::optional<std::filesystem::path> artifacts_path;
  std::optional<std::filesystem::path> arcade_output;
  bool is_test = false;
};

// A discovered project, as the rest of the system knows it.
struct DotnetProject {
  std::filesystem::path path;
  std::string assembly_name;
  std::string root_namespace;
  std::vector<std::string> target_frameworks;
  std::vector<std::filesystem::path> project_references;
  std::vector<PackageRef> package_references;
  std::vector<std::string> referenced_assemblies;
  std::optional<std::filesystem::path> assembly;
  bool is_test = false;
  friend bool operator==(const DotnetProject&, const DotnetProject&) = default;
};

// The project's name: its file name cut at the last dot, empty when there is none or it is not
// valid UTF-8.
std::string project_name_of(const std::filesystem::path& path);

// Reads a project file and the props files above it (up to `root`). Only the project file's own
// `Io` or `InvalidXml` fails.
DiscoveryResult<EvaluatedProject> read_project_file(const std::filesystem::path& path,
                                                    const std::string& configuration,
                                                    const std::filesystem::path& root,
                                                    PropsCache* cache = nullptr);

// Sorts packages by lower-cased name, then exact name; stable.
void sort_packages(std::vector<PackageRef>& packages);

}  // namespace aw::dotnet
