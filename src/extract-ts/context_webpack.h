// The webpack `resolve` block applied to the resolver settings of an extraction context.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extract-ts/context.h"
#include "model/json_value.h"

namespace aw::ts {

// A string as a one-element list, an array as its string elements; nothing for other values.
std::optional<std::vector<std::string>> webpack_string_list(const model::JsonValue& value);

// `false` as the single ignore target, else the texts of webpack_string_list.
std::vector<std::optional<std::string>> webpack_alias_targets(const model::JsonValue& value);

// Copies the keys the resolver reads into the context's settings and returns every other key
// of the block, sorted by bytes.
std::vector<std::string> find_unapplied_webpack_keys(JsExtractionContext& context,
                                                     const model::JsonObject& resolve);

// The warning for unapplied keys.
std::string unapplied_webpack_keys_message(const std::vector<std::string>& keys);

}  // namespace aw::ts
