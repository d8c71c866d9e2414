// The rule that `propose` drafts, written as a configuration entry and read back through the
// one rule reader, so it is exactly the rule a configuration entry with the same keys gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/rule.h"
#include "model/json_value.h"

namespace aw::config {

// {"name": name or "no-{from_short}-to-{to_short}", "severity": "error",
//  "from": {"path": from_pattern}, "to": {"path": to_pattern}}.
model::JsonValue proposed_rule_value(const std::optional<std::string>& name,
                                     std::string_view from_short,
                                     std::string_view to_short,
                                     std::string_view from_pattern,
                                     std::string_view to_pattern);

// Reads a drafted rule back: a value that is no object fails "invalid type: {}, expected struct
// Rule"; otherwise the rule reader's own messages, without a list place in front.
Result<Rule> read_proposed_rule(model::JsonValue value);

}  // namespace aw::config
