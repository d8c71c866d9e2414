// Decision tokens in comments and the --require-comment-token check.
#include "config/decision_tokens.h"

#include <gtest/gtest.h>

namespace aw::config {
namespace {

// Checks which token is taken from a comment and which rule is reported first when tokens are
// required.
TEST(DecisionTokensTest, Extract) {
  struct Case {
    std::string_view comment, want;
  };
  // An empty `want` means that no token is found. The literal before "adr:5" is split because a
  // hex escape takes in following hex digits, and "a" is one.
  const Case cases[] = {
      {"see adr:0042.", "adr:0042"},
      {"adr:7b", "adr:7"},
      {"adr: 1 then adr:12", "adr:12"},
      {"xadr:1 and 9adr:2", ""},
      {"_adr:3", "adr:3"},
      {"(adr:4)", "adr:4"},
      {"\xc3\xa9" "adr:5", "adr:5"},
      {"plan:first then adr:9", "adr:9"},
      {"plan:Cart_v2-b.", "plan:Cart_v2-b"},
      {"plan:a,b", "plan:a"},
      {"plan: x", ""},
      {"plan:\xc3\xa9t\xc3\xa9", ""},
      {"ADR:1 PLAN:x", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_decision_tokens(c.comment).value_or(""), c.want) << c.comment;
  }
}

Rule rule(std::optional<std::string> name, std::optional<std::string> comment) {
  Rule r;
  r.name = std::move(name);
  r.comment = std::move(comment);
  return r;
}

TEST(DecisionTokensTest, RequireCommentTokens) {
  Configuration config;
  EXPECT_TRUE(require_comment_tokens(config));
  // Added first, yet reported last: forbidden rules are checked before required ones.
  config.required.push_back(rule("req", std::nullopt));
  config.forbidden.push_back(rule("ok", "adr:1"));
  config.forbidden.push_back(rule(std::nullopt, "no token"));
  Status status = require_comment_tokens(config);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "rule `unnamed` has no decision token in its comment; add `adr:NNNN` or `plan:<slug>` "
            "(--require-comment-token)");
  // With the nameless rule gone, "ok" passes and "req", which has no comment at all, is reported.
  // The first 11 characters reach just past its name.
  config.forbidden.pop_back();
  EXPECT_EQ(require_comment_tokens(config).error().message.substr(0, 11), "rule `req` ");
}

}  // namespace
}  // namespace aw::config
