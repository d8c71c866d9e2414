// Built-assembly location: where a build put a project's .dll, by the exact paths of the known
// output layouts first, then by a bounded search of the output folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extract-dotnet/discover/project_file.h"

namespace aw::dotnet {

// Reads the project file and locates its built assembly. Fails only as `read_project_file` does.
DiscoveryResult<DotnetProject> read_discovered_project(
    const std::filesystem::path& path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const std::filesystem::path& root,
    PropsCache* cache = nullptr);

std::optional<std::string> locate_built_assembly(
    const EvaluatedProject& project,
    const std::string& configuration,
    const std::optional<std::string>& target_framework);

// The same two, the files reached from the place's folder (which the project file lies in).
// The project is appended to `projects`; a failure appends nothing and is given back.
std::optional<DiscoveryError> read_discovered_project(
    std::string path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const std::filesystem::path& root,
    PropsCache* cache,
    const ProjectPlace& place,
    std::vector<DotnetProject>& projects);
std::optional<std::string> locate_built_assembly(const EvaluatedProject& project,
                                                 const std::string& configuration,
                                                 const std::optional<std::string>& target_framework,
                                                 const OpenFolder& folder);

// Appends every entry named exactly `name` in `folder` and up to `depth` levels below it,
// never entering "ref" or "refint" folders. Unreadable folders and entries are passed over.
void find_assembly_files(const std::filesystem::path& folder,
                         const std::string& name,
                         int depth,
                         std::vector<std::filesystem::path>& out);

}  // namespace aw::dotnet
