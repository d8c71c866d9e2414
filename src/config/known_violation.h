// Known violations: violations the repository's owners accept for a time. Read from the
// known-violations file and from `options.knownViolations`; keys beyond the nine stay in `extra`,
// in the byte order of their texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/date.h"
#include "model/json_value.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::config {

// The rule a known violation breaks; other keys of its object are passed over.
struct KnownRule {
  std::string name;
  std::optional<model::Severity> severity;

  static constexpr std::string_view kName = "KnownRule";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("severity", self.severity);
  }
  friend bool operator==(const KnownRule&, const KnownRule&) = default;
};

struct KnownViolation {
  std::optional<std::string> id;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<KnownRule> rule;
  std::optional<std::vector<model::JsonValue>> cycle;
  std::optional<std::vector<model::JsonValue>> via;
  std::optional<CalendarDate> expires;
  std::optional<std::string> owner;
  std::optional<std::string> reason;
  model::JsonObject extra;  // every other key, in byte order (the list reader sorts them)

  static constexpr std::string_view kName = "KnownViolation";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kKeep;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("id", self.id);
    v.optional("from", self.from);
    v.optional("to", self.to);
    v.optional("rule", self.rule);
    v.optional("cycle", self.cycle);
    v.optional("via", self.via);
    v.optional("expires", self.expires);
    v.optional("owner", self.owner);
    v.optional("reason", self.reason);
    v.rest(self.extra);
  }
  friend bool operator==(const KnownViolation&, const KnownViolation&) = default;
};

// Reads a list of entries, consuming the value; the whole list or one message.
Result<std::vector<KnownViolation>> known_violations_from_value(model::JsonValue value);

}  // namespace aw::config
