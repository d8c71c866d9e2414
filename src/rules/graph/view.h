// The rule engine's view of a module graph as ordered JSON values: how every pass reads a
// property as text, tests it for truth and writes it back in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_value.h"
#include "model/step_path.h"

namespace aw::rules {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// The text of value[key] as JavaScript's String(value[key]) gives it: "undefined" when the value
// is no object or lacks the key, "null", "true"/"false", numbers as the JSON writer prints them,
// strings unchanged, arrays and objects as compact JSON text. Never fails.
std::string get_json_property_text(const JsonValue& value, std::string_view key);

// Appends the same text to out; avoids a copy for the common string case.
void append_json_property_text(std::string& out, const JsonValue& value, std::string_view key);

// The text of value[key] without a copy when the property is a string (the common case): the
// view points into the value, or into `owned` for every other kind.
struct PropertyText {
  std::string owned;
  std::string_view view;
  PropertyText(const JsonValue& value, std::string_view key);
  PropertyText(const PropertyText&) = delete;
  PropertyText& operator=(const PropertyText&) = delete;
};

// Sets key on an object: an existing key keeps its place, a new key goes last. A value that is
// no object is left alone and the new value dropped.
void set_json_property(JsonValue& value, std::string_view key, JsonValue new_value);

// Inserts key into an object: an existing key keeps its place and its old value is handed back.
std::optional<JsonValue> rules_json_object_insert(JsonObject& object,
                                                  std::string_view key,
                                                  JsonValue new_value);

// JavaScript truthiness: null, false, 0, NaN and "" are false; a missing value (nullptr) too.
bool is_truthy(const JsonValue* value);

// Deep equality as the engine decides it: object key order does not matter, an integer never
// equals a floating-point number. Iterative.
bool rules_json_values_equal(const JsonValue& a, const JsonValue& b);

// The string items of a list, in order, viewed inside the list; other items are skipped.
std::vector<std::string_view> collect_json_string_items(const JsonArray& items);

// The list under key when value is an object holding a list there, else nullptr.
const JsonArray* json_array_property(const JsonValue& value, std::string_view key);
JsonArray* json_array_property(JsonValue& value, std::string_view key);

// The entries of a list of steps (`cycle`, `via`), held as a step path or as a JSON array, read
// without making a path's elements. An entry of an array with no string `name` reads as "", its
// types as an empty list; a value that is no list has no entries.
class StepEntries {
 public:
  explicit StepEntries(const JsonValue* list);
  std::size_t size() const { return size_; }
  std::string_view name(std::size_t i) const;
  // Whether the entry's `name` is a string (always so for a path).
  bool has_name(std::size_t i) const;
  // The entry's `dependencyTypes`, or nullptr when it has none.
  const JsonValue* types(std::size_t i) const;

 private:
  const model::StepPath* path_ = nullptr;
  const JsonArray* array_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace aw::rules
