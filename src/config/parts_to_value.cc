// The value forms of configuration and rule parts.
#include "config/parts_to_value.h"

#include <array>
#include <string>

namespace aw::config {

using model::JsonObject;
using model::JsonValue;

namespace {

// Writes options and rule parts into a JSON object under construction, and orders known-violation
// values. Most field functions insert one key, passing their optional through optional_to_value,
// which turns an unset value into JSON null and leaves a set one to the model::to_json_value
// overload of its type. The language scope differs: its members are spread into the object, with
// no key of its own. The ordering at the end works on finished JSON values and reads its texts as
// views into them.
template <class T>
JsonValue optional_to_value(const std::optional<T>& v) {
  return v ? model::to_json_value(*v) : JsonValue();
}

}  // namespace

void cli_cache_options_field_to_value(JsonObject& object, const CacheSetting& cache) {
  JsonValue v;
  // A setting that holds neither alternative leaves the value null, which keeps "not set" distinct
  // from false for "off".
  if (std::holds_alternative<CacheOff>(cache)) {
    v = JsonValue(false);
  } else if (const auto* options = std::get_if<CacheOptions>(&cache)) {
    v = model::to_json_value(*options);
  }
  object.insert("cache", std::move(v));
}

void cli_path_depth_filter_field_to_value(JsonObject& object,
                                          std::string_view key,
                                          const std::optional<PathDepthFilter>& filter) {
  object.insert(key, optional_to_value(filter));
}

void cli_path_filter_field_to_value(JsonObject& object,
                                    std::string_view key,
                                    const std::optional<model::PathFilter>& filter) {
  object.insert(key, optional_to_value(filter));
}

void cli_file_reference_field_to_value(JsonObject& object,
                                       std::string_view key,
                                       const std::optional<model::FileReference>& reference) {
  object.insert(key, optional_to_value(reference));
}

void cli_cached_input_file_system_field_to_value(JsonObject& object,
                                                 const model::CachedInputFileSystem& cache) {
  object.insert("cachedInputFileSystem", model::to_json_value(cache));
}

void cli_max_depth_field_to_value(JsonObject& object, std::uint8_t max_depth) {
  // std::uint8_t is normally an alias of unsigned char; the cast makes sure the depth is stored as
  // a number.
  object.insert("maxDepth", JsonValue(static_cast<std::uint64_t>(max_depth)));
}

void cli_optional_json_field_to_value(JsonObject& object,
                                      std::string_view key,
                                      const std::optional<JsonValue>& value) {
  // A stored JSON null and an absent option come out the same, as null.
  object.insert(key, value ? *value : JsonValue());
}

JsonValue cli_known_violation_to_value(const KnownViolation& violation) {
  return model::to_json_value(violation);
}

void cli_language_scope_fields_to_value(JsonObject& object, const LanguageScope& scope) {
  JsonValue fields = model::to_json_value(scope);
  // The converted scope is a local object, so its values can be moved out. A scope key already
  // present in the target is replaced.
  for (model::JsonMember& m : fields.as_object()) {
    object.insert(m.key(), std::move(m.value()));
  }
}

void cli_dependency_kind_filter_field_to_value(
    JsonObject& object,
    std::string_view key,
    const std::optional<WordList<model::DependencyKind>>& kinds) {
  object.insert(key, optional_to_value(kinds));
}

void cli_via_form_field_to_value(JsonObject& object,
                                 std::string_view key,
                                 const std::optional<ViaForm>& via) {
  object.insert(key, optional_to_value(via));
}

void cli_optional_patterns_field_to_value(JsonObject& object,
                                          std::string_view key,
                                          const std::optional<model::Patterns>& patterns) {
  object.insert(key, optional_to_value(patterns));
}

namespace {

// Takes the result of a find directly, so a missing key (null pointer) and a value of another type
// both become the empty text. The view points into the value and is valid only as long as that
// lives.
std::string_view text_at(const JsonValue* v) {
  return v != nullptr && v->is_string() ? v->as_string() : std::string_view();
}

std::array<std::string_view, 4> order_texts(const JsonValue& v) {
  // A value that is no object gets four empty texts and so sorts ahead of every entry that has one
  // of them.
  if (!v.is_object()) {
    return {};
  }
  const JsonValue* rule = v.find("rule");
  // The name counts only inside a rule object: {"rule": "a"} has an empty name, not "a".
  std::string_view name = rule != nullptr && rule->is_object() ? text_at(rule->find("name")) : "";
  return {name, text_at(v.find("from")), text_at(v.find("to")), text_at(v.find("id"))};
}

}  // namespace

// The arrays compare lexicographically, so the first differing text decides: with equal rule
// names, from "a" and id "0" comes after an empty from and id "2". Entries with four equal texts
// are equivalent, false both ways, and only a stable sort keeps their input order.
bool cli_known_violation_order(const JsonValue& a, const JsonValue& b) {
  // std::string_view compares through char_traits<char>, which orders bytes as unsigned.
  return order_texts(a) < order_texts(b);
}

}  // namespace aw::config
