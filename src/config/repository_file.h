// Files that a configuration names (a define's `fromJson`, a ratchet's `budget`) are read only
// from inside the repository: a configuration from an untrusted branch must not be able to copy
// any readable file into a CI log.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace aw::config {

// Joins `text` to `base` (an absolute text stands as written), follows symbolic links, and
// returns the path when it lies inside `root` (itself resolved the same way). Otherwise fails
// with "`{key}` names `{text}`, which lies outside the repository; name a file inside it".
// The file need not exist.
Result<std::filesystem::path> resolve_repository_file(const std::filesystem::path& root,
                                                      const std::filesystem::path& base,
                                                      std::string_view text,
                                                      std::string_view key);

}  // namespace aw::config
