// Keeping messages short when they quote what the user gave: an echoed input is cut, and a run
// of messages of one kind is told in a few lines and a count of the rest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace aw::base {

// The most characters of an input a message quotes.
inline constexpr std::size_t kMostEchoedCharacters = 200;

// The most messages of one kind printed before the rest are counted.
inline constexpr std::size_t kMostRepeatedMessages = 10;

// `text` as a message quotes it: whole when it has at most `most` characters, else its first
// `most` characters (cut between characters, never inside one), "…" and the count of the
// characters left out: "abc… (1,234 more characters)". Every quote of an input goes through here.
std::string echoed_input(std::string_view text, std::size_t most = kMostEchoedCharacters);

// A count with a comma between each group of three digits: "499,990".
std::string grouped_count(std::size_t count);

// "… and {count} more", the count grouped.
std::string more_text(std::size_t count);

// `items` joined by `separator`, each distinct one once (the first time it comes), at most
// `most` of them, then ` … and N more` when some were left out.
std::string join_at_most(const std::vector<std::string>& items,
                         std::string_view separator,
                         std::size_t most = kMostRepeatedMessages);

}  // namespace aw::base
