// Short quotes of inputs and counted runs of messages.
#include "base/message_text.h"

#include <unordered_set>

#include "base/utf8.h"

namespace aw::base {

std::string echoed_input(std::string_view text, std::size_t most) {
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < text.size() && characters < most) {
    at += decode_utf8_step(text, at).length;
    ++characters;
  }
  if (at >= text.size()) {
    return std::string(text);
  }
  // The count of what was left out tells a reader that the quote is not the whole input.
  std::size_t left = 0;
  for (std::size_t rest = at; rest < text.size(); ++left) {
    rest += decode_utf8_step(text, rest).length;
  }
  std::string out(text.substr(0, at));
  out += "… (";
  out += grouped_count(left);
  out += left == 1 ? " more character)" : " more characters)";
  return out;
}

std::string grouped_count(std::size_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

std::string more_text(std::size_t count) {
  return "… and " + grouped_count(count) + " more";
}

std::string join_at_most(const std::vector<std::string>& items,
                         std::string_view separator,
                         std::size_t most) {
  std::unordered_set<std::string_view> seen;
  std::string out;
  std::size_t shown = 0;
  std::size_t left = 0;
  for (const std::string& item : items) {
    if (!seen.insert(item).second) {
      continue;
    }
    if (shown == most) {
      ++left;
      continue;
    }
    if (shown > 0) {
      out += separator;
    }
    out += item;
    ++shown;
  }
  if (left > 0) {
    out += ' ';
    out += more_text(left);
  }
  return out;
}

}  // namespace aw::base
