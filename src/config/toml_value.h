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
#include <vector>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::config {

// The key under which a converted date-time keeps its text.
inline constexpr std::string_view kTomlDateTimeKey = "$__toml_private_datetime";

struct TomlValue;
struct TomlEntry;
using TomlArray = std::vector<TomlValue>;
// A table's entries in ascending byte order of their keys.
using TomlTable = std::vector<TomlEntry>;

// One TOML value, as the reader gives it.
struct TomlValue {
  // kUnsigned holds an integer above the signed 64-bit range that fits unsigned.
  enum class Kind : std::uint8_t {
    kString,
    kInteger,
    kUnsigned,
    kFloat,
    kBoolean,
    kDateTime,
    kArray,
    kTable
  };
  Kind kind = Kind::kTable;
  std::string text;  // a string; a date-time as TOML writes it (1979-05-27T07:32:00.5-07:00)
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0;
  bool boolean = false;
  TomlArray array;
  TomlTable table;

  static TomlValue of_string(std::string s);
  static TomlValue of_integer(std::int64_t i);
  static TomlValue of_unsigned(std::uint64_t u);
  static TomlValue of_float(double d);
  static TomlValue of_boolean(bool b);
  static TomlValue of_date_time(std::string text);
  static TomlValue of_array(TomlArray a);
  static TomlValue of_table(TomlTable t);
  friend bool operator==(const TomlValue&, const TomlValue&);
};

struct TomlEntry {
  std::string key;
  TomlValue value;
  friend bool operator==(const TomlEntry&, const TomlEntry&) = default;
};

// Parses a TOML document into its top-level table. A text that is not TOML fails with the
// reader's message followed by " at line {} column {}". Integers take the signed 64-bit range,
// then the unsigned one; beyond, an integer that fits 128 bits fails with "JSON number out of
// range", a larger one with "integer number overflowed", and a float too large for 64 bits with
// "floating-point number overflowed", each followed by the place of the number.
Result<TomlTable> read_toml_table(std::string_view text);

// Converts a TOML value into a JSON value as described above. Never fails for a value the
// reader produced (its integers are 64-bit, its floats 64-bit).
model::JsonValue json_value_from_toml(const TomlValue& value);

// Parses and converts a whole document: the top-level table as a JSON object.
Result<model::JsonValue> json_value_from_toml_text(std::string_view text);

}  // namespace aw::config
