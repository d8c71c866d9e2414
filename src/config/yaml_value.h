// YAML texts read into the same insertion-ordered JSON value that JSON and TOML configurations
// produce. libyaml's event parser reads the text; the conversion below decides what each scalar
// means, expands aliases and bounds nesting and expansion.
#pragma once

#include <string_view>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::config {

// Open sequences and mappings allowed at once; entering one more fails.
inline constexpr std::size_t kYamlDepthLimit = 128;
// Alias jumps allowed per event of the document.
inline constexpr std::size_t kYamlRepetitionFactor = 100;
// Events replayed through aliases are bounded too, so that a few aliases of a large anchored
// node cannot build a value far larger than the text.
inline constexpr std::size_t kYamlExpansionCap = 4'000'000;

// Reads exactly one YAML document. The error's message is the reader's text, with " at line L
// column C" where the place is known.
Result<model::JsonValue> yaml_to_json_value(std::string_view text);

// Whether the text, read as a plain scalar, would be null, a boolean or a number, or is a
// leading-zero digit string; the YAML writer quotes such strings.
bool plain_scalar_reads_as_non_string(std::string_view text);

}  // namespace aw::config
