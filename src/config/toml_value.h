// TOML configurations: the document read with toml++ and converted into the one JSON value the
// configuration readers take.
//
// Conversion: a string, boolean or array keeps its kind; an integer becomes a whole number (a
// negative one signed); a finite float stays a float, inf and nan become null; a date-time of any
// kind becomes {"$__toml_private_datetime": "<its TOML text>"}; a table becomes an object whose
// keys stand in ascending byte order, not in document order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::config {

// The key under which a converted date-time keeps its text.
inline constexpr std::string_view kTomlDateTimeKey = "$__toml_private_datetime";

struct TomlValue;
struct TomlDateTime {
  std::string text;  // as TOML writes it: 1979-05-27T07:32:00.5-07:00, 1979-05-27, 07:32:00
  friend bool operator==(const TomlDateTime&, const TomlDateTime&) = default;
};
using TomlArray = std::vector<TomlValue>;
// A table's entries in ascending byte order of their keys.
using TomlTable = std::vector<std::pair<std::string, TomlValue>>;

// One TOML value, as the reader gives it.
struct TomlValue {
  std::variant<std::string, std::int64_t, double, bool, TomlDateTime, TomlArray, TomlTable> value;
  friend bool operator==(const TomlValue&, const TomlValue&) = default;
};

// Parses a TOML document into its top-level table. A text that is not TOML fails with the
// reader's message followed by " at line {} column {}".
Result<TomlTable> read_toml_table(std::string_view text);

// Converts a TOML value into a JSON value as described above. Never fails for a value the
// reader produced (its integers are 64-bit signed, its floats 64-bit).
model::JsonValue json_value_from_toml(const TomlValue& value);

// Parses and converts a whole document: the top-level table as a JSON object.
Result<model::JsonValue> json_value_from_toml_text(std::string_view text);

}  // namespace aw::config
