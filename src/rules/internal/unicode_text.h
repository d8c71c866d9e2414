// The Unicode text services of the architecture rules that need ICU: full lower-case forms,
// case-insensitive comparisons and the upper-case property.
#pragma once

#include <string>
#include <string_view>

namespace aw::rules::internal {

// The full Unicode lower-case form (multi-character mappings and the final sigma included).
std::string to_lower(std::string_view text);
// Equal ignoring ASCII case when the lengths agree, else by the full lower-case forms.
bool equals_ignoring_case(std::string_view a, std::string_view b);
bool is_upper(char32_t c);

}  // namespace aw::rules::internal
