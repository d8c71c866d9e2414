// The marks of a compact JSON text.
#include "cli/cache/compact_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace aw::cli::cache {
namespace {

// The marks as "c@depth" words, one per mark; "none" when the text is refused.
std::string marks_text(std::string_view text, int mark_depth, int most_depth) {
  auto marks = mark_compact_json(text, mark_depth, most_depth);
  if (!marks) {
    return "none";
  }
  std::string out;
  for (const auto& block : *marks) {
    for (const JsonMark& m : block) {
      out += std::string(1, m.c) + "@" + std::to_string(m.depth) + " ";
    }
  }
  return out;
}

TEST(CompactMarks, SeeOnlyStructureOutsideStrings) {
  struct Case {
    std::string_view text;
    int mark_depth;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"a":[1,{"b":2}],"c":3})", 1, "{@0 :@1 [@1 ]@1 ,@1 :@1 }@0 "},
      {R"({"a":[1,{"b":2}],"c":3})", 2, "{@0 :@1 [@1 ,@2 {@2 }@2 ]@1 ,@1 :@1 }@0 "},
      // Brackets, commas and colons inside strings, escaped quotes and escaped backslashes.
      {R"({"[{,:":"\"]},","x\\":"\\\"{"})", 3, "{@0 :@1 ,@1 :@1 }@0 "},
      {R"(["a\\\\",{}])", 3, "[@0 ,@1 {@1 }@1 ]@0 "},
      {"}{", 3, "none"},
      {"[[[[]]]]", 3, "[@0 [@1 [@2 [@3 ]@3 ]@2 ]@1 ]@0 "},
      {"[[[[]]]]", 1, "[@0 [@1 ]@1 ]@0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(marks_text(c.text, c.mark_depth, 100), c.want);
  }
  EXPECT_EQ(marks_text("[[[[]]]]", 3, 3), "none");
  EXPECT_EQ(marks_text("[[[[]]]]", 3, 4), "[@0 [@1 [@2 [@3 ]@3 ]@2 ]@1 ]@0 ");
}

TEST(CompactMarks, AStringAcrossBlocksHidesItsBrackets) {
  // Blocks are a few MiB: a long string that holds brackets and escaped quotes spans several.
  std::string inner;
  while (inner.size() < (std::size_t{9} << 20)) {
    inner += R"([{,:}]\"\\)";
  }
  const std::string text = R"({"s":")" + inner + R"(","t":[1,2]})";
  EXPECT_EQ(marks_text(text, 2, 100), "{@0 :@1 ,@1 :@1 [@1 ,@2 ]@1 }@0 ");
}

}  // namespace
}  // namespace aw::cli::cache
