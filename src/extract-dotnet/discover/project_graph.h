// The project graph: every project completed with the packages and assembly names of the
// projects it reaches through project references.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "extract-dotnet/discover/project_file.h"

namespace aw::dotnet {

// Whether each project's own path is its own component key, so that it needs no check: as
// normalised texts (a solution's entries) are, and names joined below a root that is one.
enum class ProjectPaths { kAnyForm, kOwnKeys };

// Completes `projects` in place (their `package_references` and `referenced_assemblies`); each
// project's packages come in their order and its references are normalised, as a project's
// reading gives them. Referenced projects not in the list are read once, with `configuration`
// and `root`. Never fails: an unreadable reference contributes its file name as an assembly name.
void build_project_graph(std::vector<DotnetProject>& projects,
                         const std::string& configuration,
                         const std::filesystem::path& root,
                         PropsCache* cache = nullptr,
                         ProjectPaths paths = ProjectPaths::kAnyForm);

}  // namespace aw::dotnet
