// Solution files: the projects that a .sln (line form) or .slnx (XML form) lists.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "extract-dotnet/discover/discovery_error.h"

namespace aw::dotnet {

// The listed project files' path texts, joined to the solution's folder, normalised, sorted
// component by component, without duplicates. Fails with `Io` or `InvalidXml` for the solution.
DiscoveryResult<std::vector<std::string>> read_solution(const std::filesystem::path& path);
// The same for text already read; the form is chosen by `path`'s extension.
DiscoveryResult<std::vector<std::string>> read_solution_text(std::string_view text,
                                                             const std::filesystem::path& path);

}  // namespace aw::dotnet
