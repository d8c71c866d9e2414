// The Unicode text services of the architecture rules: White_Space trimming, full lower-case
// forms, case-insensitive comparisons and the upper-case property.
#pragma once

#include <string>
#include <string_view>

namespace aw::rules::internal {

bool is_white_space(char32_t c);
// `text` without White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);
// `text` without White_Space characters at its start.
std::string_view trim_white_space_start(std::string_view text);
// The full Unicode lower-case form (multi-character mappings and the final sigma included).
std::string to_lower(std::string_view text);
// Equal ignoring ASCII case when the lengths agree, else by the full lower-case forms.
bool equals_ignoring_case(std::string_view a, std::string_view b);
bool is_upper(char32_t c);

}  // namespace aw::rules::internal
