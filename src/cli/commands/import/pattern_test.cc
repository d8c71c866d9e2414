// The import pattern functions on the cases their callers depend on.
#include "cli/commands/import/pattern.h"

#include <gtest/gtest.h>

#include <regex>

#include "config/pattern.h"

namespace aw::cli {
namespace {

// Pins the pattern functions in two ways: by the exact text they produce, and by running the
// module patterns against sample paths and names. The exact checks mean that even an equivalent
// respelling of a regular expression fails here. The module patterns are also passed to the
// configuration's own pattern check, which ties their spelling to what that check accepts. This
// pair of input and expected output serves the table-driven cases of the text helpers and the
// globs.
struct Case {
  std::string_view in, want;
};

TEST(ImportPattern, TextHelpers) {
  EXPECT_EQ(escape_regex_text("a.b"), "a\\.b");
  EXPECT_EQ(escape_regex_text("src/app-x"), "src/app-x");
  EXPECT_EQ(escape_regex_text("[x]"), "\\[x\\]");
  // The last case shows that a leading ".." survives, since only "./" pieces and slashes are
  // stripped.
  for (const Case& c : {Case{".\\src\\app", "src/app"}, Case{"././a", "a"}, Case{".//a", "a"},
                        Case{"/abs/x", "abs/x"}, Case{"../x", "../x"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_slash_path(c.in), c.want);
  }
  // Covers a ".." that drops "app", an empty base, more ".." than there are segments, a base with
  // a leading slash, and empty pieces on both sides.
  EXPECT_EQ(join_path_lexically("src/app", "../lib"), "src/lib");
  EXPECT_EQ(join_path_lexically("", "a/./b"), "a/b");
  EXPECT_EQ(join_path_lexically("a", "../../b"), "b");
  EXPECT_EQ(join_path_lexically("/abs/x", "y"), "abs/x/y");
  EXPECT_EQ(join_path_lexically("a//b", "c/"), "a/b/c");
  // An empty path, "/" and "./" all reduce to nothing and so give "^", which matches every path.
  // The "a.b" case keeps the dot from matching an arbitrary character.
  for (const Case& c : {Case{"src/", "^src(/|$)"}, Case{"", "^"}, Case{"/", "^"}, Case{"./", "^"},
                        Case{"a.b", "^a\\.b(/|$)"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(convert_path_to_prefix_regex(c.in), c.want);
  }
}

TEST(ImportPattern, ModulePatterns) {
  EXPECT_EQ(convert_module_pattern_to_path_regex("src", "pkg.sub", Descendants::kYes),
            "^src/pkg/sub(\\.py|/.*\\.py)$");
  // A root of "." adds no prefix, the same as the empty root in the next check.
  EXPECT_EQ(convert_module_pattern_to_path_regex(".", "pkg.*", Descendants::kNo),
            "^pkg/[^/]+(/__init__\\.py|\\.py)$");
  EXPECT_EQ(convert_module_pattern_to_path_regex("", "pkg.**", Descendants::kYes),
            "^pkg/[^/](?:[^/]|/[^/])*(\\.py|/.*\\.py)$");
  // Compares two calls rather than a fixed text: a trailing slash on the root must make no
  // difference.
  EXPECT_EQ(convert_module_pattern_to_path_regex("src/", "a", Descendants::kYes),
            convert_module_pattern_to_path_regex("src", "a", Descendants::kYes));
  EXPECT_EQ(convert_module_pattern_to_name_regex("pkg.sub"), "^pkg\\.sub(\\.|$)");
  EXPECT_EQ(convert_module_pattern_to_name_regex("pkg.*"), "^pkg\\.[^.]+(\\.|$)");
  EXPECT_EQ(convert_module_pattern_to_name_regex("pkg.**.x"),
            "^pkg\\.[^.](?:[^.]|\\.[^.])*\\.x(\\.|$)");
}

// What the module patterns match, and that none of them has the nested quantifier that the
// unsafe-pattern check refuses, so an imported configuration loads without a warning.
TEST(ImportPattern, ModulePatternsMatchAndPassTheUnsafeCheck) {
  struct ModuleCase {
    std::string_view module;
    Descendants descendants;
    std::string_view path;
    bool match;
  };
  // The false rows mark the limits: "subway" shares only a text prefix with "sub", "data.json" is
  // no `.py` file, "**" needs at least one segment and refuses the empty one in "pkg//b.py", and
  // "*" does not cross a slash.
  const ModuleCase cases[] = {
      {"pkg.sub", Descendants::kYes, "src/pkg/sub.py", true},
      {"pkg.sub", Descendants::kYes, "src/pkg/sub/__init__.py", true},
      {"pkg.sub", Descendants::kYes, "src/pkg/sub/deep/x.py", true},
      {"pkg.sub", Descendants::kYes, "src/pkg/subway.py", false},
      {"pkg.sub", Descendants::kYes, "src/pkg/sub/data.json", false},
      {"pkg.sub", Descendants::kNo, "src/pkg/sub/__init__.py", true},
      {"pkg.sub", Descendants::kNo, "src/pkg/sub/x.py", false},
      {"pkg.**", Descendants::kYes, "src/pkg/a/b.py", true},
      {"pkg.**", Descendants::kYes, "src/pkg.py", false},
      {"pkg.**", Descendants::kNo, "src/pkg/a/b.py", true},
      {"pkg.**", Descendants::kNo, "src/pkg//b.py", false},
      {"pkg.**.x", Descendants::kNo, "src/pkg/a/b/x.py", true},
      {"pkg.**.x", Descendants::kNo, "src/pkg/x.py", false},
      {"pkg.*", Descendants::kNo, "src/pkg/a/b.py", false},
  };
  for (const ModuleCase& c : cases) {
    const std::string pattern =
        convert_module_pattern_to_path_regex("src", c.module, c.descendants);
    SCOPED_TRACE(pattern + " " + std::string(c.path));
    // A search, not a full match, so the pattern's own "^" and "$" have to do the anchoring.
    EXPECT_EQ(std::regex_search(std::string(c.path), std::regex(pattern)), c.match);
    EXPECT_EQ(config::unsafe_pattern_verdict(pattern, 10000), config::PatternVerdict::kAccepted);
  }
  for (std::string_view module : {"pkg.sub", "pkg.*", "pkg.**.x"}) {
    const std::string pattern = convert_module_pattern_to_name_regex(module);
    SCOPED_TRACE(pattern);
    EXPECT_EQ(config::unsafe_pattern_verdict(pattern, 10000), config::PatternVerdict::kAccepted);
  }
  // Here "**" takes "a.b", then "x" matches, and the dot before "y" satisfies the end group.
  EXPECT_TRUE(std::regex_search("pkg.a.b.x.y", std::regex(convert_module_pattern_to_name_regex(
                                                   "pkg.**.x"))));
  // With nothing between "pkg" and "x", "**" has no segment to take, so the name is refused.
  EXPECT_FALSE(std::regex_search("pkg.x", std::regex(convert_module_pattern_to_name_regex(
                                              "pkg.**.x"))));
}

TEST(ImportPattern, Globs) {
  // Besides the wildcards, the table holds characters that lose their special meaning: an unclosed
  // "{", a lone "}", a comma outside braces, and the brackets of "[]" and "[!]". The last row
  // gives the same result as the first because backslashes become slashes before translation.
  for (const Case& c : {
           Case{"src/**/*.ts", "^src/(?:.*/)?[^/]*\\.ts$"},
           Case{"**", "^.*$"},
           Case{"src/**", "^src/.*$"},
           Case{"**/x", "^(?:.*/)?x$"},
           Case{"a?b", "^a[^/]b$"},
           Case{"*.{js,ts}", "^[^/]*\\.(?:js|ts)$"},
           Case{"{a", "^\\{a$"},
           Case{"}", "^\\}$"},
           Case{"a,b", "^a,b$"},
           Case{"[!a-z]x", "^[^a-z]x$"},
           Case{"[^a]", "^[\\^a]$"},
           Case{"[]", "^\\[\\]$"},
           Case{"[!]", "^\\[!\\]$"},
           Case{"src\\**\\*.ts", "^src/(?:.*/)?[^/]*\\.ts$"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(convert_glob_to_regex(c.in), c.want);
  }
  // Calls the inner function directly, because convert_glob_to_regex hides the missing result by
  // falling back to literal braces.
  EXPECT_FALSE(glob_chars_to_regex("{a,b", Braces::kOn).has_value());
}

}  // namespace
}  // namespace aw::cli
