// The summary's `ruleSetUsed` object, which a large rule set may hold as its compact text.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "model/json_value.h"
#include "model/record.h"

namespace aw::model {

// An object held as values, or as the compact JSON text of one: a run's own rule set is its
// configured rules again, several times their text as values, so it is kept as text and made
// into values only where it is written or read as an object. Either form writes the same text.
class RuleSetUsed {
 public:
  RuleSetUsed() = default;
  RuleSetUsed(JsonObject object);  // NOLINT(implicit): an object is a rule set as it is
  // The caller guarantees that `text` is compact JSON text that reads back as the object meant.
  static RuleSetUsed from_compact_text(std::string text);

  RuleSetUsed(const RuleSetUsed& other);
  RuleSetUsed(RuleSetUsed&& other) noexcept;
  RuleSetUsed& operator=(const RuleSetUsed& other);
  RuleSetUsed& operator=(RuleSetUsed&& other) noexcept;
  ~RuleSetUsed();

  // The object, made anew (from the text, or copied); nothing is kept.
  JsonObject make_object() const;
  // The object, made from the text once and kept from then on (safe from several threads).
  const JsonObject& object() const;
  // The object for a change: the text, if any, is dropped.
  JsonObject& object();
  operator const JsonObject&() const { return object(); }  // NOLINT(implicit)

  const JsonValue* find(std::string_view key) const { return object().find(key); }
  std::optional<JsonValue> insert(std::string_view key, JsonValue value) {
    return object().insert(key, std::move(value));
  }
  std::optional<JsonValue> remove(std::string_view key) { return object().remove(key); }
  // Whether it is held as text (its writer then makes the values for the write only).
  bool held_as_text() const { return text_.has_value(); }

  friend bool operator==(const RuleSetUsed& a, const RuleSetUsed& b);

 private:
  std::optional<std::string> text_;
  mutable std::unique_ptr<JsonObject> object_;  // set when held as values, or once made
  mutable std::mutex making_;
};

template <>
struct JsonCodec<RuleSetUsed> {
  static bool read(JsonReader& in, RuleSetUsed& out);
  static bool read(JsonValueReader& in, JsonValue& v, RuleSetUsed& out);
  static void write(JsonTextWriter& w, const RuleSetUsed& v);
  static JsonValue to_value(const RuleSetUsed& v) { return JsonValue(v.make_object()); }
};

}  // namespace aw::model
