// The keys written twice in one object of a JSON, JSONC or JSON5 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace aw::config {

// One warning for each key written again in the same object of `text`, a text the JSON reader
// or the JSON5 reading has read (comments, single quotes and bare keys allowed): "`forbidden[0].severity` is given twice (lines 3 and 6); the
// later one is used", in the order of the text. A key written three times is told twice, each
// time with the line of the one before it.
std::vector<std::string> duplicate_json_key_warnings(std::string_view text);

}  // namespace aw::config
