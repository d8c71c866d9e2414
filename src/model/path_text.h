// Pattern joining and the texts that paths become in module names, messages and cache keys.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "model/patterns.h"

namespace aw::model {

// The one expression that Patterns stand for: a single pattern unchanged, a list joined with
// "|" (nothing added around the elements; an empty list gives "").
std::string join_patterns(const Patterns& patterns);

// A path as module-name text: invalid UTF-8 replaced by U+FFFD, backslashes turned into "/",
// and every leading "./" removed (a lone "." stays).
std::string to_forward_slashes(const std::filesystem::path& path);

// A path as shown to users: lossy UTF-8, without a Windows verbatim prefix ("\\?\UNC\" becomes
// "\\", "\\?\" is dropped). Slashes are kept as they are.
std::string strip_verbatim_prefix(const std::filesystem::path& path);

// The forward-slash texts of `paths` as a set in byte order.
std::set<std::string> collect_path_set(std::span<const std::filesystem::path> paths);

}  // namespace aw::model
