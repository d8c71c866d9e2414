// Framework references and NuGet packages: the classification of a name that no module of the
// repository provides, and the licence of a package from the local packages folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-dotnet/discover/msbuild.h"
#include "extract-dotnet/discover/xml.h"

namespace aw::dotnet {

// Whether the name is one of the platform's own (System, Microsoft.*, ...); a pure function.
bool is_framework_reference(std::string_view name);
// The exact entry ignoring ASCII case, else the longest entry that is a dotted prefix of the
// name (the later one among equals); none when nothing matches. Borrows from `packages`.
const PackageRef* find_package_ignoring_case(std::string_view name,
                                             const std::vector<PackageRef>& packages);
// NUGET_PACKAGES, else $HOME/.nuget/packages, else none; read at each call.
std::optional<std::filesystem::path> nuget_packages_folder();
// The package's "license", else "licenseUrl", from its .nuspec in the packages folder. A name or
// version that could leave the folder ("/", "\", or a ".." component) gives none.
std::optional<std::string> read_nuspec_license(const PackageRef& package,
                                               const std::optional<std::filesystem::path>& folder);
// What a package's .nuspec says of it: its id as the package writes it (the folder's name is
// lower case) and its licence as `read_nuspec_license` gives it; each none when not read.
struct NuspecFacts {
  std::optional<std::string> id;
  std::optional<std::string> license;
};
NuspecFacts read_nuspec(const PackageRef& package,
                        const std::optional<std::filesystem::path>& folder);
// The trimmed text of the first element with that local name, when its first child is text.
std::optional<std::string> nuspec_element_text(const XmlDocument& document,
                                               std::string_view name);

}  // namespace aw::dotnet
