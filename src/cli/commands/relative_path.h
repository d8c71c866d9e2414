// File names as people and agents type them, reduced to the form the graph names modules by.
#pragma once

#include <string>
#include <string_view>

namespace aw::cli {

// `path` relative to `working_directory`: an absolute path under the working directory (its
// canonical form first, then as given) loses it, backslashes become slashes and leading "./"
// pairs go. Relative paths are never resolved. Reads the file system only for an absolute
// path; never fails.
std::string relative_to_working_directory(const std::string& working_directory,
                                          std::string_view path);

}  // namespace aw::cli
