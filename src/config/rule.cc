// Reading of dependency rules and rule lists.
#include "config/rule.h"

#include <fmt/format.h>

#include <variant>

#include "config/configuration_error.h"
#include "model/record.h"

namespace aw::config {

using model::JsonValue;

Result<Rule> rule_from_value(model::JsonObject entries) {
  return model::read_json_value<Rule>(JsonValue(std::move(entries)));
}

namespace {

// "`forbidden[2].from.path`: {the error in plain words}", or the rule's own place and the
// reader's message when the fault is the rule's as a whole.
std::string placed_rule_error(std::string_view key, std::size_t i, const model::PlacedError& e) {
  if (e.where.empty()) {
    return fmt::format("`{}[{}]`: {}", key, i, e.message);
  }
  return fmt::format("`{}[{}]{}{}`: {}", key, i, e.where.starts_with('[') ? "" : ".", e.where,
                     plain_value_error(e));
}

// The rules of a list value, each entry read from what `entry` gives for its index: the entry
// itself, consumed, or a copy of one entry of a list that stays as it is.
template <class Entry>
Result<std::vector<Rule>> read_rule_entries(std::string_view key,
                                            const JsonValue& list,
                                            Entry entry) {
  std::vector<Rule> rules;
  if (list.is_null()) {
    return rules;
  }
  if (!list.is_array()) {
    return fail(ErrorKind::kConfig, fmt::format("`{}` must be an array", key));
  }
  const std::size_t count = list.as_array().size();
  rules.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& written = list.as_array()[i];
    if (!written.is_object()) {
      return fail(ErrorKind::kConfig, fmt::format("`{}[{}]`: {}", key, i,
                                                  model::invalid_type_message(
                                                      model::found_text(written), "struct Rule")));
    }
    std::variant<Rule, model::PlacedError> rule =
        model::read_json_value_placed<Rule>(JsonValue(entry(i)));
    if (auto* error = std::get_if<model::PlacedError>(&rule)) {
      return fail(ErrorKind::kConfig, placed_rule_error(key, i, *error));
    }
    rules.push_back(std::move(std::get<Rule>(rule)));
  }
  return rules;
}

}  // namespace

Result<std::vector<Rule>> rule_list_from_value(std::string_view key, JsonValue list) {
  return read_rule_entries(key, list,
                           [&list](std::size_t i) { return list.as_array()[i].take_object(); });
}

// The list stays in the object, so its entries are copied; one at a time, so that a large list
// is never held twice.
Result<std::vector<Rule>> rule_list_from_key(const model::JsonObject& rules, std::string_view key) {
  const JsonValue* list = rules.find(key);
  if (list == nullptr) {
    return std::vector<Rule>();
  }
  return read_rule_entries(key, *list,
                           [list](std::size_t i) { return list->as_array()[i].as_object(); });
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
