// The propose road through the rule reader.
#include "config/propose.h"

#include <fmt/format.h>

namespace aw::config {

using model::JsonObject;
using model::JsonValue;

JsonValue proposed_rule_value(const std::optional<std::string>& name,
                              std::string_view from_short,
                              std::string_view to_short,
                              std::string_view from_pattern,
                              std::string_view to_pattern) {
  JsonObject rule;
  rule.append_new("name",
                  JsonValue(name ? *name : fmt::format("no-{}-to-{}", from_short, to_short)));
  rule.append_new("severity", JsonValue("error"));
  JsonObject from;
  from.append_new("path", JsonValue(from_pattern));
  rule.append_new("from", JsonValue(std::move(from)));
  JsonObject to;
  to.append_new("path", JsonValue(to_pattern));
  rule.append_new("to", JsonValue(std::move(to)));
  return JsonValue(std::move(rule));
}

Result<Rule> read_proposed_rule(JsonValue value) {
  if (!value.is_object()) {
    return fail(model::invalid_type_message(model::found_text(value), "struct Rule"));
  }
  // The reader takes every entry of the object, so none is left over to refuse with
  // "invalid length {}, expected fewer elements in map".
  return rule_from_value(value.take_object());
}

}  // namespace aw::config
