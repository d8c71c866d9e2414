// Installed packages without an interpreter: the site-packages folder of the active or a
// conventional virtual environment, and the readers of a distribution's METADATA and RECORD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aw::py {

using VersionPair = std::pair<std::uint32_t, std::uint32_t>;

// "3.12" and "3.13t" give (3, 12) and (3, 13); "3" gives none.
std::optional<VersionPair> parse_version_pair(std::string_view text);
// " 3.11.4 " gives "3.11", "03.09" gives "3.9"; "3" and "3.x" give none.
std::optional<std::string> normalize_python_version(std::string_view text);

// The site-packages folder of one environment for the requested version: the lib/pythonX.Y
// folder of that version, else the highest, else Lib/site-packages.
std::optional<std::filesystem::path> site_packages_of_environment(const std::filesystem::path& environment,
                                                                  std::string_view version);

// The active environment first, then .venv, venv and env beside each import root other than
// "." and last in the project folder.
std::optional<std::filesystem::path> find_site_packages(const std::filesystem::path& project_dir,
                                                        const std::vector<std::string>& roots,
                                                        const std::optional<std::string>& active,
                                                        std::string_view version);

// The header block of a METADATA text; the first value of a header wins.
std::map<std::string, std::string> parse_metadata_headers(std::string_view text);
// License-Expression, else License, when not empty and not "unknown".
std::optional<std::string> distribution_licence(const std::map<std::string, std::string>& headers);
// The licence names of a METADATA text's `License ::` classifiers (the last piece of each), in
// file order, each once; a classifier that names only a group gives none.
std::vector<std::string> licence_classifiers(std::string_view text);
// As above, and where neither header names a licence, the classifiers' names joined with " OR "
// (several classifiers offer a choice of licences).
std::optional<std::string> distribution_licence(const std::map<std::string, std::string>& headers,
                                                const std::vector<std::string>& classifiers);
// The top-level module a RECORD line's path provides.
std::optional<std::string> record_line_top_level(std::string_view line);
// Every dotted module name a RECORD line's path provides, the top-level name first.
std::vector<std::string> record_line_modules(std::string_view line);

}  // namespace aw::py
