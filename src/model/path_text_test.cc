// Tests of pattern joining and path texts.
#include "model/path_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace aw::model {
namespace {

using Strings = std::vector<std::string>;

// A single pattern that already holds "|" passes through untouched, and empty elements still get
// their separators: "", "x", "" gives "|x|".
TEST(JoinPatterns, JoinsListsAndKeepsSingles) {
  EXPECT_EQ(join_patterns({Strings{"^src/", "^lib/"}}), "^src/|^lib/");
  EXPECT_EQ(join_patterns({Strings{"^test"}}), "^test");
  EXPECT_EQ(join_patterns({Strings{}}), "");
  EXPECT_EQ(join_patterns({std::string("a|b")}), "a|b");
  EXPECT_EQ(join_patterns({Strings{"", "x", ""}}), "|x|");
}

TEST(PathText, ForwardSlashesAndVerbatimPrefix) {
  struct Case {
    std::string_view in, forward, stripped;
  };
  // A lone "." is too short to match "./" and stays, while ".//a" loses two characters and keeps
  // its second slash. In the last case the byte FF and the cut-off sequence E2 82 become one
  // U+FFFD each.
  const Case cases[] = {
      {".\\src\\a.ts", "src/a.ts", ".\\src\\a.ts"},
      {"././a", "a", "././a"},
      {"./", "", "./"},
      {".", ".", "."},
      {"../a", "../a", "../a"},
      {".//a", "/a", ".//a"},
      {"\\\\?\\D:\\repo", "//?/D:/repo", "D:\\repo"},
      {"\\\\?\\UNC\\server\\share\\repo", "//?/UNC/server/share/repo", "\\\\server\\share\\repo"},
      {"\\\\?\\", "//?/", ""},
      {"D:\\repo", "D:/repo", "D:\\repo"},
      {"/home/repo", "/home/repo", "/home/repo"},
      {"./a\xFF\xE2\x82.ts", "a\xEF\xBF\xBD\xEF\xBF\xBD.ts", "./a\xEF\xBF\xBD\xEF\xBF\xBD.ts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    const std::filesystem::path path{std::string(c.in)};
    EXPECT_EQ(to_forward_slashes(path), c.forward);
    EXPECT_EQ(strip_verbatim_prefix(path), c.stripped);
  }
}

TEST(PathText, CollectPathSetSortsByBytesAndDedupes) {
  const std::vector<std::filesystem::path> paths = {"b", "a", ".\\b", "a", "\xC3\xA9", "B", "\xFF"};
  // Seven paths give five texts, as "a" comes twice and ".\b" equals "b". Byte order puts "B" (42)
  // before "a" (61) and the non-ASCII texts last.
  EXPECT_EQ(collect_path_set(paths),
            (std::set<std::string>{"B", "a", "b", "\xC3\xA9", "\xEF\xBF\xBD"}));
}

}  // namespace
}  // namespace aw::model
