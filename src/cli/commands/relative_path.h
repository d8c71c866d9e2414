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

// A path as the commands show it: the rest after `working_directory` when the path lies under
// it (compared component by component, as given and then with both resolved to real paths),
// else the path unchanged; invalid UTF-8 replaced and every backslash made "/".
std::string canonicalize_cli_path(const std::string& working_directory, std::string_view path);

// A title made into a file-name slug: ASCII letters in lower case and digits kept, every run of
// other characters one "-", none at either end. Empty when the title has no ASCII letter or digit.
std::string slugify_title(std::string_view title);

}  // namespace aw::cli
