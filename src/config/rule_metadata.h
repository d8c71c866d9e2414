// The metadata of element, slice and diagram rules: looked up key by key in the rule's object,
// null refused where a value is expected, and each message naming its key behind the rule's
// label ("rules.elements[no-ui]: `severity` must be error, warn, info or ignore").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/date.h"
#include "model/json_value.h"
#include "model/vocab.h"

namespace aw::config {

struct RuleMetadata {
  std::optional<CalendarDate> expires;
  std::optional<std::string> comment;
  std::optional<std::string> fix;
  model::Severity severity = model::Severity::kError;
  std::optional<std::string> owner;
  std::optional<std::string> since;  // any text; not read as a date
  std::optional<std::string> deprecated;
  std::optional<std::string> replaced_by;
  bool allow_empty = false;

  friend bool operator==(const RuleMetadata&, const RuleMetadata&) = default;
};

// Reads the metadata keys of `rule` in a fixed order (expires, comment, fix, severity, owner,
// since, deprecated, replacedBy, allowEmpty); the first fault is an invalid-configuration error
// "{label}: {reason}". Other keys are not looked at.
Result<RuleMetadata> read_rule_metadata(const model::JsonObject& rule, std::string_view label);

}  // namespace aw::config
