// Conformance requests read from JSON text, and the two rule-set questions that the conformance
// harness answers straight from a rule set value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"
#include "model/record.h"

namespace aw::rules {

// One request: a reference module, one of its exports and the arguments for it. Read from an
// object (keys outside these five are read over and ignored) or an array by position, of which
// the first two elements are required and the rest may be left off from the end.
struct Request {
  std::string module;
  std::string export_name;
  std::vector<std::string> path;
  std::optional<std::vector<model::JsonValue>> constructor_args;  // null is absent
  std::vector<std::vector<model::JsonValue>> calls;

  static constexpr std::string_view kName = "Request";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("module", self.module);
    v.field("export", self.export_name);
    v.defaulted("path", self.path);
    v.optional("constructorArgs", self.constructor_args);
    v.defaulted("calls", self.calls);
  }
  friend bool operator==(const Request&, const Request&) = default;
};

// Reads one request from a whole JSON text. Arguments keep every number's kind and every
// object's key order (a repeated key keeps its first place and its last value). A failure's
// message ends with " at line L column C".
Result<Request> read_conformance_request(std::string_view text);

// Whether a forbidden, else an allowed, rule of the rule set has a `to` object holding the key
// "license" or "licenseNot" (whatever its value). Lists that are missing or not arrays, and every
// list of a rule set that is not an object, count as empty. Never fails.
bool rule_set_has_license_rule(const model::JsonValue& rule_set);
// The same for rule_targets_deprecated.
bool rule_set_has_deprecation_rule(const model::JsonValue& rule_set);
// Whether the rule value is an object whose `to` is an object whose `dependencyTypes` is an
// array holding the string "deprecated" (items that are not strings are passed over).
bool rule_targets_deprecated(const model::JsonValue& rule);

}  // namespace aw::rules
