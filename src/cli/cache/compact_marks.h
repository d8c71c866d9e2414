// The shallow structure of a large compact JSON text, found on the data-parallel pool.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace aw::cli::cache {

// A bracket, comma or colon outside strings, with the number of containers open around it (for
// a bracket, around the container it opens or closes).
struct JsonMark {
  std::size_t at = 0;
  char c = 0;
  int depth = 0;
};

// The marks at most `mark_depth` deep, in text order, in one list per block of the text. None
// when the nesting goes below zero or deeper than `most_depth` anywhere. The text is not
// checked otherwise: a caller reads the pieces the marks give, which together are the text, so
// a text that is not JSON fails in one of them.
std::optional<std::vector<std::vector<JsonMark>>> mark_compact_json(std::string_view text,
                                                                    int mark_depth,
                                                                    int most_depth);

}  // namespace aw::cli::cache
