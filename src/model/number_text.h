// Decimal texts of doubles: the JSON writer's number rule, JavaScript's Number::toString and the
// float shown inside reader messages. Each is a separate function because their layouts differ.
#pragma once

#include <cstddef>
#include <string>

namespace aw::model {

// The shortest digit string that reads back as the same double: value = 0.d1..dn * 10^(point),
// that is d1.d2..dn * 10^(point - 1). Only for finite, non-zero values.
struct ShortestDigits {
  char digits[20];
  int count = 0;     // n, at least 1, no trailing zeros
  int exponent = 0;  // E: the decimal exponent of d1
  bool negative = false;
};
ShortestDigits shortest_digits(double value);

// JavaScript String(number) for radix 10: "NaN", "0" for both zeros, "Infinity", 1e+21, 0.000001.
std::string js_number_to_string(double value);

// The float inside "floating point `{}`" of reader messages: shortest digits laid out as the Ryu
// printer does (5.0, -0.0, 1000.0, 1.8446744073709552e19, 1e-7).
std::string float_message_text(double value);

// Appends a double held as a floating-point JSON number: shortest digits, positional between
// 1e-5 and 1e16 (2.0 stays 2.0), otherwise 1e+16, 1.5e-7. The value must be finite.
void append_json_float(std::string& out, double value);

// Appends a double field by the writers' number rule: null when not finite, an integer when it
// is whole and at most 2^53 - 1 in magnitude (-0.0 gives 0), otherwise append_json_float.
void append_json_double_field(std::string& out, double value);

// The same two layouts into a buffer of at least 32 bytes; the number of bytes written.
std::size_t format_json_float(char* out, double value);
std::size_t format_json_double_field(char* out, double value);

// True when the number rule writes the value as a whole number.
bool is_safe_integral(double value);

}  // namespace aw::model
