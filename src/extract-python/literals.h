// The values of Python string literals: prefixes, escapes (with character names), raw strings
// and implicit concatenation. Formatted, template and bytes strings are no literals.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

namespace aw::py {

// The value of a `string` or `concatenated_string` node as UTF-8 (a lone surrogate becomes
// U+FFFD); none for any other node and for f-, t- and bytes strings.
std::optional<std::string> string_literal_value(TSNode node, std::string_view text);

// Decodes the escapes of the body of a non-raw string literal.
std::string decode_string_escapes(std::string_view body);

}  // namespace aw::py
