// The packages a project's restore resolved, from the project.assets.json it wrote: the
// assemblies a package gives the project, its transitive ones included, by their simple names.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "extract-dotnet/discover/msbuild.h"
#include "extract-dotnet/discover/project_file.h"

namespace aw::dotnet {

// Package by the ASCII-lower-cased simple name of each assembly it gives to compile against or
// to run, with the package's id and version as the file writes them; the first package of a
// name in file order is kept. A text that is not such a file gives none.
std::map<std::string, PackageRef> restored_packages_of(std::string_view assets_text);

// The file a project's restore wrote: project.assets.json under obj/ beside the project file,
// else under the obj/ folder that mirrors the bin/ folder holding its output (an artifacts
// layout). None when neither is a regular file.
std::optional<std::filesystem::path> find_project_assets(const DotnetProject& project);

// `restored_packages_of` of the project's file; none when it has none or it cannot be read.
std::map<std::string, PackageRef> read_restored_packages(const DotnetProject& project);

}  // namespace aw::dotnet
