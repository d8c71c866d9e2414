// Finding decision tokens in rule comments.
#include "config/decision_tokens.h"

#include "config/configuration_error.h"

namespace aw::config {

namespace {

// Finds decision tokens in rule comments and checks that the rules of a configuration carry one.
// `find_token` does the scan for both prefixes, and the character test passed to it decides how
// far a token's body reaches.
bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_slug_char(char c) {
  return is_ascii_alphanumeric(c) || c == '-' || c == '_';
}

// The first accepted occurrence of the prefix with a non-empty body, or nothing.
template <class Body>
std::optional<std::string> find_token(std::string_view comment,
                                      std::string_view prefix,
                                      Body&& in_body) {
  for (std::size_t at = comment.find(prefix); at != std::string_view::npos;
       at = comment.find(prefix, at + prefix.size())) {
    // A letter or digit before the prefix makes it part of a longer word, as in "xadr:1"; the
    // search goes on behind it.
    if (at > 0 && is_ascii_alphanumeric(comment[at - 1])) {
      continue;
    }
    std::size_t end = at + prefix.size();
    while (end < comment.size() && in_body(comment[end])) {
      ++end;
    }
    // A bare prefix is passed over: "adr: 1 then adr:12" yields "adr:12".
    if (end > at + prefix.size()) {
      return std::string(comment.substr(at, end - at));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> extract_decision_tokens(std::string_view comment) {
  if (std::optional<std::string> adr = find_token(comment, "adr:", is_digit)) {
    return adr;
  }
  return find_token(comment, "plan:", is_slug_char);
}

Status require_comment_tokens(const Configuration& config) {
  // This order decides which rule is reported when several lack a token.
  for (const std::vector<Rule>* rules : {&config.forbidden, &config.allowed, &config.required}) {
    for (const Rule& rule : *rules) {
      if (!rule.comment || !extract_decision_tokens(*rule.comment)) {
        return missing_decision_token_error(rule.display_name());
      }
    }
  }
  return ok();
}

}  // namespace aw::config
