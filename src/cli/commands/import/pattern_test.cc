// The import pattern functions on the cases their callers depend on.
#include "cli/commands/import/pattern.h"

#include <gtest/gtest.h>

namespace aw::cli {
namespace {

struct Case {
  std::string_view in, want;
};

TEST(ImportPattern, TextHelpers) {
  EXPECT_EQ(escape_regex_text("a.b"), "a\\.b");
  EXPECT_EQ(escape_regex_text("src/app-x"), "src/app-x");
  EXPECT_EQ(escape_regex_text("[x]"), "\\[x\\]");
  for (const Case& c : {Case{".\\src\\app", "src/app"}, Case{"././a", "a"}, Case{".//a", "a"},
                        Case{"/abs/x", "abs/x"}, Case{"../x", "../x"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_slash_path(c.in), c.want);
  }
  EXPECT_EQ(join_path_lexically("src/app", "../lib"), "src/lib");
  EXPECT_EQ(join_path_lexically("", "a/./b"), "a/b");
  EXPECT_EQ(join_path_lexically("a", "../../b"), "b");
  EXPECT_EQ(join_path_lexically("/abs/x", "y"), "abs/x/y");
  EXPECT_EQ(join_path_lexically("a//b", "c/"), "a/b/c");
  for (const Case& c : {Case{"src/", "^src(/|$)"}, Case{"", "^"}, Case{"/", "^"}, Case{"./", "^"},
                        Case{"a.b", "^a\\.b(/|$)"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(convert_path_to_prefix_regex(c.in), c.want);
  }
}

TEST(ImportPattern, ModulePatterns) {
  EXPECT_EQ(convert_module_pattern_to_path_regex("src", "pkg.sub", Descendants::kYes),
            "^src/pkg/sub(/.*)?\\.py$");
  EXPECT_EQ(convert_module_pattern_to_path_regex(".", "pkg.*", Descendants::kNo),
            "^pkg/[^/]+(/__init__\\.py|\\.py)$");
  EXPECT_EQ(convert_module_pattern_to_path_regex("", "pkg.**", Descendants::kYes),
            "^pkg/[^/]+(?:/[^/]+)*(/.*)?\\.py$");
  EXPECT_EQ(convert_module_pattern_to_path_regex("src/", "a", Descendants::kYes),
            convert_module_pattern_to_path_regex("src", "a", Descendants::kYes));
  EXPECT_EQ(convert_module_pattern_to_name_regex("pkg.sub"), "^pkg\\.sub(\\.|$)");
  EXPECT_EQ(convert_module_pattern_to_name_regex("pkg.*"), "^pkg\\.[^.]+(\\.|$)");
  EXPECT_EQ(convert_module_pattern_to_name_regex("pkg.**.x"),
            "^pkg\\.[^.]+(?:\\.[^.]+)*\\.x(\\.|$)");
}

TEST(ImportPattern, Globs) {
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
  EXPECT_FALSE(glob_chars_to_regex("{a,b", Braces::kOn).has_value());
}

}  // namespace
}  // namespace aw::cli
