// Defines: named values taken from JSON files and used as "${name}" in pattern keys.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/json_value.h"
#include "model/record.h"

namespace aw::config {

struct Define {
  std::string from_json;  // the JSON file that supplies the values
  std::optional<std::string> select;
  std::optional<std::string> join_with;  // "|" when not set, applied where defines are evaluated

  static constexpr std::string_view kName = "Define";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("fromJson", self.from_json);
    v.optional("select", self.select);
    v.optional("joinWith", self.join_with);
  }
  friend bool operator==(const Define&, const Define&) = default;
};

// Defines by name, in byte order of the names.
using Defines = std::map<std::string, Define>;

// Reads the `defines` object, consuming it. On a fault the error's message is the reader's text
// and its `where` names the define that failed (empty when the value itself is no object).
Result<Defines> defines_from_value(model::JsonValue value);

// The configuration error of a failed `defines_from_value` for the defines step: "defines
// `{name}`: {message}" with the define that failed, or the word defines when the value itself
// is no object.
Failure defines_read_error(const Error& error);

}  // namespace aw::config
