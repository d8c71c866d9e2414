// Rule patterns from what people type: a glob or one example edge becomes a path pattern of the
// configuration's dialect, and a drafted rule is named from its patterns. Pure functions; the
// module sources of the current graph tell a folder from a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aw::cli {

// "from -> to" split at the first "->", both sides trimmed; none when a side is empty.
std::optional<std::pair<std::string, std::string>> parse_edge_text(std::string_view text);

// Every "\" made "/".
std::string forward_slashes(std::string_view text);

// A "\" before each of \ . + * ? ( ) | [ ] { } ^ $; everything else unchanged.
std::string escape_regex(std::string_view text);

// A glob (or a pattern beginning with "^", passed on) as a pattern anchored with "^" that ends
// in "/" (everything under a folder) or "$".
std::string glob_to_pattern(std::string_view glob, const std::vector<std::string>& sources);

// The narrowest from and to patterns covering one forbidden edge (both sides with "/").
std::pair<std::string, std::string> generalise_edge(std::string_view from,
                                                    std::string_view to,
                                                    const std::vector<std::string>& sources);

// The slug naming one side of a drafted rule; "any" when nothing is left.
std::string side_name(std::string_view pattern);

// A text the pattern matches, made from its literal parts: the first (or last) alternative of
// each choice, one pass of each repeated part ("{n}" n passes), the first (or last) member of
// each class, anchors dropped, and a backreference as the text its group took. None for what
// yields no literal (lookaround, a named backreference, an escape of a code point, an unclosed
// group or class).
enum class LiteralChoice : std::uint8_t { kFirst, kLast };
std::optional<std::string> pattern_literal(std::string_view pattern,
                                           LiteralChoice choice = LiteralChoice::kFirst);

}  // namespace aw::cli
