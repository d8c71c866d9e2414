// Small text services that many components need alike: ASCII case, and trimming white space in
// the ASCII sense and in Unicode's (the White_Space property).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace aw::base {

// A-Z to a-z; every other byte, UTF-8 sequences included, is kept.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
// Equal once both are lower-cased in the ASCII sense.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Space, tab, line feed, carriage return, form feed and vertical tab.
bool is_ascii_white_space(char c);
std::string_view trim_ascii_white_space(std::string_view text);

// Unicode's White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_white_space(char32_t c);
// `text` without the white-space scalars at its start, its end or both. The text is read
// forwards: a byte that does not begin a valid sequence is never white space.
std::string_view trim_unicode_white_space(std::string_view text);
std::string_view trim_unicode_white_space_start(std::string_view text);
std::string_view trim_unicode_white_space_end(std::string_view text);

// Whether a path is relative and made of plain names only: no empty, "." or ".." component, so
// that joined to a folder it names an entry below that folder.
bool is_plain_relative_path(std::string_view path);

// The fields of a text whose fields each end with a NUL (git's -z output), empty ones kept; a
// last field without its NUL counts too.
std::vector<std::string_view> split_nul(std::string_view text);

}  // namespace aw::base
