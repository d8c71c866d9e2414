// The warnings of the walks for a file or folder whose name is not valid UTF-8: no report could
// name it, and no path made of the name as text reaches it, so it is passed over and named.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/cache_parts.h"

namespace aw::model {

inline constexpr std::string_view kRawFileNameText =
    "not read: the file's name is not valid UTF-8, so no report could name it; rename it to "
    "have it read";
inline constexpr std::string_view kRawFolderNameText =
    "not walked: the folder's name is not valid UTF-8, so no report could name what it holds; "
    "rename it to have it read";

// The warning that counts the files and folders that `warnings` tells were passed over for their
// names; none when there are none.
std::optional<Warning> raw_names_count_warning(const std::vector<Warning>& warnings);

}  // namespace aw::model
