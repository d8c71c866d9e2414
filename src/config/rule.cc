// Reading of dependency rules and rule lists.
#include "config/rule.h"

#include <fmt/format.h>

namespace aw::config {

using model::JsonValue;

Result<Rule> rule_from_value(model::JsonObject entries) {
  return model::read_json_value<Rule>(JsonValue(std::move(entries)));
}

Result<std::vector<Rule>> rule_list_from_value(std::string_view key, JsonValue list) {
  std::vector<Rule> rules;
  if (list.is_null()) {
    return rules;
  }
  if (!list.is_array()) {
    return fail(ErrorKind::kConfig, fmt::format("`{}` must be an array", key));
  }
  model::JsonArray& entries = list.as_array();
  rules.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    JsonValue& entry = entries[i];
    if (!entry.is_object()) {
      return fail(ErrorKind::kConfig, fmt::format("`{}[{}]`: {}", key, i,
                                                  model::invalid_type_message(
                                                      model::found_text(entry), "struct Rule")));
    }
    Result<Rule> rule = rule_from_value(entry.take_object());
    if (!rule) {
      return fail(ErrorKind::kConfig, fmt::format("`{}[{}]`: {}", key, i, rule.error().message));
    }
    rules.push_back(std::move(*rule));
  }
  return rules;
}

Result<std::vector<Rule>> rule_list_from_key(const model::JsonObject& rules, std::string_view key) {
  const JsonValue* list = rules.find(key);
  return rule_list_from_value(key, list == nullptr ? JsonValue() : *list);
}

namespace {

template <class E>
Result<E> from_variant(std::string_view word, const std::optional<JsonValue>& value) {
  std::optional<E> e = model::find_word<E>(word);
  if (!e) {
    return fail(model::unknown_variant_message(word, model::record_internal::variant_list<E>()));
  }
  if (value && !value->is_null()) {
    return fail(model::invalid_type_message(model::found_text(*value), "unit"));
  }
  return *e;
}

}  // namespace

Result<RuleScope> rule_scope_from_variant(std::string_view word,
                                          const std::optional<JsonValue>& value) {
  return from_variant<RuleScope>(word, value);
}

Result<ExtractionMode> extraction_mode_from_variant(std::string_view word,
                                                    const std::optional<JsonValue>& value) {
  return from_variant<ExtractionMode>(word, value);
}

Result<CacheStrategy> cache_strategy_from_variant(std::string_view word,
                                                  const std::optional<JsonValue>& value) {
  return from_variant<CacheStrategy>(word, value);
}

Result<model::DependencyKind> dependency_kind_from_value(JsonValue value) {
  return model::read_json_value<model::DependencyKind>(std::move(value));
}

Result<std::vector<std::string>> string_list_from_value(JsonValue value) {
  return model::read_json_value<std::vector<std::string>>(std::move(value));
}

}  // namespace aw::config
