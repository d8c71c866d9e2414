// The entries a YAML configuration holds inline under options.knownViolations, rewritten in
// place: where `baseline` keeps them when the configuration names no known-violations file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_value.h"

namespace aw::cli {

// The text with the list of options.knownViolations replaced by `entries`, one flow mapping a
// line, every other line as it was; a top-level `options:` block in block layout without the key
// gets the list as its last key. Nothing when the text holds no such block, or holds the key in
// another form than `knownViolations:` with its items below it or `knownViolations: []` (a file
// name, a flow list with items); then the caller leaves the file alone.
std::optional<std::string> replace_inline_known_violations(
    std::string_view text, const std::vector<model::JsonValue>& entries);

// An entry as init and adopt write it inline: `id`, `type`, `from`, `to`, `rule` (`name`,
// `severity`), `cycle` and `via` cut to the names of their steps, `expires`, `owner`, `reason`,
// each only when the entry holds it. What a violation matches an entry by stays; the rest of a
// violation's keys would make every line long.
model::JsonValue inline_known_violation(const model::JsonValue& entry);

}  // namespace aw::cli
