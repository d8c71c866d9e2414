// Globs and example edges made into rule patterns, and the names drafted rules get from them.
#include "cli/commands/author/rule_patterns.h"

#include <gtest/gtest.h>

#include "rules/pattern_cache.h"

namespace aw::cli {
namespace {

TEST(RulePatterns, GlobToPattern) {
  struct Case {
    std::string_view glob, want;
  };
  // src/ui and lib hold modules and src/db holds none, which is what separates the "/" ending from
  // the "$" ending for a path without wildcards.
  const std::vector<std::string> sources = {"src/ui/a.ts", "src/ui/b.ts", "lib/x.ts"};
  const Case cases[] = {
      {"src/ui/**", "^src/ui/"},
      {"src/**/*.ts", "^src/(?:.*/)?[^/]*\\.ts$"},
      {"./lib/", "^lib/"},
      {"././lib/", "^lib/"},
      {"src/{a,b}/*", "^src/(?:a|b)/[^/]*$"},
      {"a,b*", "^a,b[^/]*$"},
      {"src/**", "^src/"},
      {"src/**/", "^src/(?:.*/)?$"},
      {"src/ui", "^src/ui/"},  // a folder of the graph
      {"src/db", "^src/db$"},  // no module under it: one file
      {"src/ui.ts", "^src/ui\\.ts$"},
      {"", "^$"},
      {"^src/(a|b)", "^src/(a|b)"},
      {"src/{a,b", "^src/(?:a|b$"},  // left open; compiling it reports the pattern
      {"x?.ts", "^x[^/]\\.ts$"},
      {"src/é/*", "^src/é/[^/]*$"},
      {"a(b)+c$", "^a\\(b\\)\\+c\\$$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glob);
    EXPECT_EQ(glob_to_pattern(c.glob, sources), c.want);
  }
  // With nothing typed, the prefix looked for is "/", which an absolute source has, so the root
  // counts as a folder.
  EXPECT_EQ(glob_to_pattern("", {"/abs/x.ts"}), "^/");
}

TEST(RulePatterns, GeneraliseEdge) {
  struct Case {
    std::string_view from, to, want_from, want_to;
  };
  // Under src/ui/button lies one source, under src/ui/pair two and under src/ui four. src/db has
  // one, yet the to side still becomes ^src/db/, since only the from side is counted.
  const std::vector<std::string> sources = {"src/ui/button/x.ts", "src/ui/menu.ts",
                                            "src/db/conn.ts", "src/ui/pair/a.ts",
                                            "src/ui/pair/b.ts"};
  // For src/x.ts -> lib.ts the paths share no folder, so src may be tried and holds enough
  // sources. main.ts has no folder to try and stays exact.
  const Case cases[] = {
      // The button folder holds one module, so its parent is taken.
      {"src/ui/button/x.ts", "src/db/conn.ts", "^src/ui/", "^src/db/"},
      {"src/ui/pair/a.ts", "src/db/conn.ts", "^src/ui/pair/", "^src/db/"},
      // Two files of one folder: exactly that pair.
      {"src/ui/pair/a.ts", "src/ui/pair/b.ts", "^src/ui/pair/a\\.ts$", "^src/ui/pair/b\\.ts$"},
      {"main.ts", "src/db/conn.ts", "^main\\.ts$", "^src/db/"},
      {"src/x.ts", "lib.ts", "^src/", "^lib\\.ts$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + std::string(c.to));
    const auto [from, to] = generalise_edge(c.from, c.to, sources);
    EXPECT_EQ(from, c.want_from);
    EXPECT_EQ(to, c.want_to);
  }
}

TEST(RulePatterns, EdgeTextAndNames) {
  using Edge = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_edge_text(" a.ts ->  b.ts "), Edge({"a.ts", "b.ts"}));
  // Only the first arrow splits, so the rest stays in the to side for the caller to judge.
  EXPECT_EQ(parse_edge_text("a -> b -> c"), Edge({"a", "b -> c"}));
  EXPECT_EQ(parse_edge_text("a ->  "), std::nullopt);
  EXPECT_EQ(parse_edge_text(" -> b"), std::nullopt);
  EXPECT_EQ(parse_edge_text("a => b"), std::nullopt);
  EXPECT_EQ(forward_slashes("src\\ui\\a.ts"), "src/ui/a.ts");
  EXPECT_EQ(escape_regex("a.b/c-d[e]"), "a\\.b/c-d\\[e\\]");
  EXPECT_EQ(side_name("^src/ui/"), "src-ui");
  EXPECT_EQ(side_name("^src/(?:.*/)?[^/]*\\.ts$"), "src-ts");
  // Anchors alone leave no slug, and the fallback keeps the name from being empty.
  EXPECT_EQ(side_name("^$"), "any");
}

// Each literal is matched by its pattern; the patterns init writes among them.
TEST(RulePatterns, LiteralsOfPatterns) {
  struct Case {
    std::string_view pattern;
    // Empty when the pattern must yield no literal; an empty text is a literal of its own, as for
    // the empty pattern.
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"^src/ui/", "src/ui/"},
      {"^src/(ui|db)/[^/]+\\.ts$", "src/ui/a.ts"},
      {"(^|[/.])(Domain|domain)/", "Domain/"},
      {"(^|/)(Application|Web)\\.[a-z]+proj$", "Application.aproj"},
      {"^packages/pkg[0-9]+/src/(feature[0-9]+)/", "packages/pkg0/src/feature0/"},
      {"^src/(?:a|b)/x{3}", "src/a/xxx"},
      {"^(ab){2}\\1$", "ababab"},
      {"^a{2,}b{0,1}", "aa"},
      {"^src/.*\\.test\\.[jt]sx?$", "src/x.test.jsx"},
      {"[^/x]", "a"},
      {"\\bcore\\b", "core"},
      {"", ""},
      {"a{", "a{"},
      {"^src/(?!db)", std::nullopt},
      {"(?<=x)y", std::nullopt},
      {"\\k<name>", std::nullopt},
      {"^src/(ui", std::nullopt},
      {"[abc", std::nullopt},
      {"\\2(a)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::optional<std::string> got = pattern_literal(c.pattern);
    // ASSERT rather than EXPECT, because the lines below read both values once `got` is set.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << got.value_or("(none)");
    if (got) {
      EXPECT_EQ(*got, *c.want);
      // The written expectation could be wrong in the same way as the code, so the pattern engine
      // that judges rules has to accept the text too.
      EXPECT_TRUE(rules::test_cached_pattern(c.pattern, *got));
    }
    // The other choice of each alternative and class is matched too.
    const std::optional<std::string> other = pattern_literal(c.pattern, LiteralChoice::kLast);
    // The choice changes the text but, for these patterns, not whether there is one.
    ASSERT_EQ(other.has_value(), c.want.has_value());
    if (other) {
      EXPECT_TRUE(rules::test_cached_pattern(c.pattern, *other)) << *other;
    }
  }
  // The last alternative is db, and a negated class tries "z" first for the last choice.
  EXPECT_EQ(pattern_literal("^src/(ui|db)/[^/]+\\.ts$", LiteralChoice::kLast), "src/db/z.ts");
  // The first alternative writes "c", the top-level "|" drops it, and then "b" and the last member
  // of [xy] are written.
  EXPECT_EQ(pattern_literal("^[a-c]|b[xy]", LiteralChoice::kLast), "by");
}

}  // namespace
}  // namespace aw::cli
