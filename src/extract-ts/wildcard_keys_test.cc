/*
 * Checks the combined matcher against a plain reference that compiles and asks one pattern per
 * key. Each key list is crossed with each text, and both must give the same answer, so no expected
 * results are written out by hand. Copying, assigning and a matcher without keys are checked at
 * the end.
 */
#include "extract-ts/wildcard_keys.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "extract-ts/classify.h"

namespace aw::ts {
namespace {

// What asking each key's pattern in turn answers.
bool any_key_matches(const std::vector<std::string>& keys, const std::string& text) {
  // Some keys are meant not to compile, and RE2 would otherwise log an error for each.
  RE2::Options options;
  options.set_log_errors(false);
  for (const std::string& key : keys) {
    RE2 one(wildcard_key_pattern(key), options);
    if (one.ok() && RE2::PartialMatch(text, one)) {
      return true;
    }
  }
  return false;
}

TEST(WildcardKeys, MatchesAsEachKeyInTurnWould) {
  // Enough patterns to make the combined set large; the texts probe its first key, its last, and
  // "@pkg600/b", one past the end.
  std::vector<std::string> many;
  for (int i = 0; i < 600; ++i) {
    many.push_back("@pkg" + std::to_string(i) + "/*");
  }
  const std::vector<std::vector<std::string>> key_lists = {
      {},
      {"exact"},
      {"@w/*", "*", "exact"},
      {"a.b/*", "x*y", "("},  // "." is any byte; "(" does not compile and matches nothing
      {"(", "[z-a]"},         // no pattern compiles
      many,
  };
  const std::vector<std::string> texts = {
      "",        "exact",       "exact/x",  "@w/a",     "@w/",      "aXb/c",    "a.b/c",
      "xy",      "x-long-y",    "(",        "@pkg0/a",  "@pkg599/", "@pkg599/b", "@pkg600/b",
      "lodash",  "@pkg12/deep/er", "\xff/x",
  };
  for (const auto& keys : key_lists) {
    WildcardKeys matcher(keys);
    EXPECT_EQ(matcher.keys(), keys);
    for (const std::string& text : texts) {
      EXPECT_EQ(matcher.matches_any(text), any_key_matches(keys, text))
          << "keys[0]=" << (keys.empty() ? "" : keys[0]) << " text=" << text;
    }
  }
  // Assignment must carry the compiled patterns along with the keys, as equality compares the keys
  // alone and would not notice their loss. A default-made matcher has no patterns and answers
  // false.
  WildcardKeys copy = WildcardKeys(many);
  WildcardKeys assigned;
  assigned = copy;
  EXPECT_TRUE(assigned.matches_any("@pkg42/x"));
  EXPECT_FALSE(WildcardKeys().matches_any("anything"));
}

}  // namespace
}  // namespace aw::ts
