/*
 * Checks the path text functions by table: each case holds an input and the exact text wanted, and
 * the loop feeds it to one function. The inputs are plain strings and no file is created, as the
 * functions work on the text alone. Normalizing, joining to a folder, relative paths and source
 * extensions are covered.
 */
#include "extract-ts/resolve_path_text.h"

#include <gtest/gtest.h>

namespace aw::ts {
namespace {

TEST(PathText, Normalize) {
  struct Case {
    std::string_view in, want;
  };
  // The 0xFF byte is not valid UTF-8, so those two inputs leave the quick route for already simple
  // text: the byte becomes U+FFFD, or vanishes when ".." folds its component.
  for (const Case& c : std::initializer_list<Case>{
           {"a/./b//c/", "a/b/c"},
           {"/x/y/../z", "/x/z"},
           {"../../a", "../../a"},
           {"a/../..", ".."},
           {"/..", "/.."},
           {"a/link/..", "a"},
           {"/a/..", "/"},
           {"x/..", ""},
           {"../a/../b/./c/..", "../b"},
           {"/../a/..", "/.."},
           {"a/\xff/../b", "a/b"},
           {"a/\xff", "a/\xef\xbf\xbd"},
           {"", ""},
           {"/", "/"},
           {"d:/work/x", "D:/work/x"},
           {"\\\\?\\D:\\work", "D:\\work"},
           {"\\\\?\\UNC\\host\\share", "\\\\host\\share"},
           // Normal already, and nearly so.
           {"/x/y", "/x/y"},
           {"../a/b", "../a/b"},
           {"/../a", "/../a"},
           {"a/b/..", "a"},
           {"/a/.", "/a"},
           {"a//b", "a/b"},
           {"/a/b/", "/a/b"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_path_text(c.in), c.want);
  }
  EXPECT_EQ(absolute_normalized_path("/repo", "src/../lib/a.js"), "/repo/lib/a.js");
  EXPECT_EQ(absolute_normalized_path("/repo", "/abs/./b"), "/abs/b");
  EXPECT_EQ(absolute_normalized_path("/repo", "src/a.js"), "/repo/src/a.js");
  // Joining gives "//a", whose empty component vanishes.
  EXPECT_EQ(absolute_normalized_path("/", "a"), "/a");
  EXPECT_EQ(absolute_normalized_path("", "a"), "/a");
}

TEST(PathText, Relative) {
  struct Case {
    std::string_view from, to, want;
  };
  // "/a/bc" begins with the text "/a/b" but not with its components, so the answer must step out:
  // "../bc".
  for (const Case& c : std::initializer_list<Case>{
           {"/repo", "/repo/src/a.ts", "src/a.ts"},
           {"/repo/app", "/repo/lib/b.js", "../lib/b.js"},
           {"/repo", "/repo", ""},
           {"/repo/", "/repo/./x", "x"},
           {"/a/b/c", "/x", "../../../x"},
           {"/a/b", "/a/bc", "../bc"},
           {"a/../b", "b/c", "c"},
       }) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(relative_path(c.from, c.to), c.want);
  }
}

TEST(PathText, SourceExtension) {
  struct Case {
    std::string_view in, want;
  };
  // A dot counts only inside the last component and not at its start, hence nothing for
  // "lib.old/Makefile" and ".eslintrc".
  for (const Case& c : std::initializer_list<Case>{
           {"src/a.d.ts", ".d.ts"},
           {"src/a.d.mts", ".d.mts"},
           {"src/a.test.ts", ".ts"},
           {"src/README.coffee.md", ".coffee.md"},
           {"src/.eslintrc", ""},
           {"src/Makefile", ""},
           {"lib.old/Makefile", ""},
           {"a.js", ".js"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_source_extension(c.in), c.want);
  }
}

}  // namespace
}  // namespace aw::ts
