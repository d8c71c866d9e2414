// Cutting a large TypeScript text into runs of whole top-level statements, so that each run can
// be parsed on its own and the syntax tree of the whole text is never held at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace aw::ts {

// The starts of the pieces of `text`, the first 0, each later one a line start right after a
// line whose code ends with a `;` outside any bracket, string, template, comment or regular
// expression, and whose first byte starts a name. Pieces are cut once they reach `piece_bytes`.
// Gives the one start 0 when the scan is not sure of what it reads (an unclosed string, a `/`
// after `)` or `}`, which may start a regular expression or divide, brackets that do not pair,
// a `<` that may open JSX): the text is then parsed whole.
std::vector<std::uint32_t> statement_piece_starts(std::string_view text, std::size_t piece_bytes);

}  // namespace aw::ts
