// Where a file inside an installed package may be, for the three package managers the configured
// languages use: npm (`node_modules` folders), NuGet (the global packages folder) and Python (the
// site-packages of virtual environments). Nothing here reads a configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace aw::config {

// The package environment, read from the environment variables at every call.
struct PackageEnvironment {
  std::optional<std::string> nuget_packages;  // NUGET_PACKAGES, else {home}/.nuget/packages
  std::optional<std::string> virtual_env;     // VIRTUAL_ENV
};
PackageEnvironment find_nuget_packages_folder();

// `{dir}/node_modules/{entry}` for the base directory and each of its ancestors, nearest first.
std::vector<std::string> npm_extends_candidates(std::string_view entry, const std::string& base);

// At most one candidate inside the NuGet packages folder. With several installed versions the
// repository's project files must reference one; else the refusal message.
Result<std::vector<std::string>> nuget_extends_candidates(std::string_view entry,
                                                          const std::string& root,
                                                          const PackageEnvironment& environment);

// Candidates inside the site-packages of the virtual environments that apply.
std::vector<std::string> python_extends_candidates(std::string_view entry,
                                                   const std::string& base,
                                                   const PackageEnvironment& environment);

// The value of `name="…"` in an element's text (no blanks around "="), if any.
std::optional<std::string> xml_attribute_value(std::string_view element, std::string_view name);

}  // namespace aw::config
