// The Yarn Plug'n'Play manifest: found upward from a folder and checked for a top-level package.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::ts {

// The JavaScript single-quoted string that follows the first "'" after `from`, unescaped;
// nothing when there is no quote or the text ends before the closing quote.
std::optional<std::string> read_quoted_state(std::string_view text, std::size_t from);

// Whether a runtime state names the top-level package (a null name with a null reference).
bool has_top_level_package(const model::JsonValue& state);

// The path of ".pnp.cjs" in the folder or the nearest folder above it, checked; the error's
// message is "{path}: {cause}" with `where` the path.
Result<std::string> read_pnp_manifest(const std::string& directory);

}  // namespace aw::ts
