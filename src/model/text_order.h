// The text order of sorted lists that users read.
#pragma once

#include <compare>
#include <string_view>

namespace aw::model {

// A total order on texts: punctuation before digits before letters, ASCII case ignored at first
// (lower case first on a tie), other characters after all of those by code point, and plain
// byte order as the last tie-break. Pure, allocation-free and thread-safe.
std::strong_ordering locale_compare(std::string_view a, std::string_view b);

// locale_compare as the "less" of a sort.
struct LocaleLess {
  bool operator()(std::string_view a, std::string_view b) const { return locale_compare(a, b) < 0; }
};

}  // namespace aw::model
