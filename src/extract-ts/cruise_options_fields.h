// Writers of the TypeScript cruise option fields that have shapes of their own. Each adds one
// key, under the name the caller passes, to the object being built (an existing key keeps its
// place and takes the new value). The callers write a key only when its option is set; an absent
// value is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_value.h"
#include "model/options.h"

namespace aw::ts {

// The texts as an array of strings, in list order.
void optional_string_list_field_to_value(model::JsonObject& object,
                                         std::string_view key,
                                         const std::optional<std::vector<std::string>>& list);
// A copy of the value as given in the configuration.
void optional_json_field_to_value(model::JsonObject& object,
                                  std::string_view key,
                                  const std::optional<model::JsonValue>& value);
// One pattern as a string, a list of patterns as an array (of one too); the compound form as
// {path?, dependencyTypes?, dynamic?}, each key only when set.
void path_filter_field_to_value(model::JsonObject& object,
                                std::string_view key,
                                const std::optional<model::PathFilter>& filter);
// {"fileName": ...} when the reference names a file, else {}.
void file_reference_field_to_value(model::JsonObject& object,
                                   std::string_view key,
                                   const std::optional<model::FileReference>& reference);
// {"cacheDuration": n} when a duration is set, else {}.
void cached_input_file_system_to_value(model::JsonObject& object,
                                       std::string_view key,
                                       const model::CachedInputFileSystem& settings);
// The depth as an integer.
void max_depth_field_to_value(model::JsonObject& object,
                              std::string_view key,
                              std::uint8_t max_depth);

}  // namespace aw::ts
