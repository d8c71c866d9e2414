// The order in which known-violation entries are written, and the two adapters that turn a
// configuration error and a pattern error into the error of the rule importers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/pattern.h"
#include "model/json_value.h"

namespace aw::cli::run {

// The rule's name, `from`, `to` and `id` of an entry; a missing or non-text part is "".
std::array<std::string, 4> known_violation_sort_key(const model::JsonValue& entry);

// Sorts entries by their keys, byte by byte; equal keys keep their order.
void sort_known_violations(std::vector<model::JsonValue>& entries);

// The error of the rule importers: of a configuration read from the imported file, or of a
// pattern the engine refused.
struct ImportError {
  enum class Kind : std::uint8_t { kConfiguration, kPattern };
  Kind kind = Kind::kConfiguration;
  std::string path;  // configuration only
  std::string message;
};

ImportError import_configuration_error(std::string path, std::string configuration_error_text);
ImportError import_pattern_error(const config::PatternError& error);

}  // namespace aw::cli::run
