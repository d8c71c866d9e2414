// Script blocks of Vue and Svelte components.
#include "extract-ts/sfc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/testing/walk_format.h"
#include "extract-ts/walk.h"

namespace aw::ts {
namespace {

// The template's prose holds text that reads like an import, and an é that takes two bytes in
// UTF-8, so the test fails if markup reaches the parser or if blanking goes by characters instead
// of bytes.
TEST(Sfc, BlanksMarkupAndKeepsOffsets) {
  const std::string file =
      "<template>\n  <p>import x from \"y\" é</p>\n</template>\n"
      "<script setup lang=\"ts\">import A from \"./a\"</script>\n";
  SfcScript s = extract_sfc_script(file);
  // Equal byte length lets a span found in the blanked text cut the import straight out of the
  // original file below.
  ASSERT_EQ(s.text.size(), file.size());
  EXPECT_EQ(s.lang.value_or("-"), "ts");
  auto got = parse_and_walk_source(s.text, SourceType{SourceLanguage::kTypeScript},
                                   WalkMode::kTypeScriptView, {});
  ASSERT_EQ(got.dependencies.size(), 1u);
  EXPECT_EQ(file.substr(got.dependencies[0].span.start,
                        got.dependencies[0].span.end - got.dependencies[0].span.start),
            "import A from \"./a\"");
  // Newlines survive the blanking, so line numbers hold too: three end template lines and the
  // fourth follows the script.
  EXPECT_EQ(std::count(s.text.begin(), s.text.end(), '\n'), 4);
}

TEST(Sfc, StartTagsAndLang) {
  struct Case {
    std::string file;
    std::string want_body;  // the non-blank text of the result
    std::string want_lang;  // "-" for none
  };
  // Drops the blanks so that a case can state just the script text; tabs are kept.
  auto squeeze = [](const std::string& t) {
    std::string out;
    for (char c : t) {
      if (c != ' ' && c != '\n' && c != '\r') {
        out.push_back(c);
      }
    }
    return out;
  };
  // Two blocks are both kept, "a" then "b", and the language comes from the one that names it. A
  // quoted ">" does not end the start tag, and text after a self-closing script is markup.
  for (const Case& c : std::vector<Case>{
           {"<script>a</script><script lang=\"ts\">b</script>", "ab", "ts"},
           {"<script lang=ts>a</script>", "a", "ts"},
           {"<script lang = \"ts\">a</script>", "a", "-"},
           {"<script data-lang=\"ts\" xlang=\"q\">a</script>", "a", "-"},
           {"<script src=\"./x.js\" />b<script>c</script>", "c", "-"},
           {"<script data-foo=\">\">a</script>", "a", "-"},
           {"<scripts>a</scripts><script-setup>b</script-setup>", "", "-"},
           {"<script>unterminated", "unterminated", "-"},
           {"<script lang='tsx' context=\"module\">a</script>", "a", "tsx"},
           {"<script", "", "-"},
           {"no script", "", "-"},
       }) {
    SCOPED_TRACE(c.file);
    SfcScript s = extract_sfc_script(c.file);
    EXPECT_EQ(s.text.size(), c.file.size());
    EXPECT_EQ(squeeze(s.text), c.want_body);
    EXPECT_EQ(s.lang.value_or("-"), c.want_lang);
  }
}

TEST(Sfc, ReadTagAttribute) {
  EXPECT_EQ(read_tag_attribute(" lang=ts/", "lang").value_or("-"), "ts");
  EXPECT_EQ(read_tag_attribute(" lang='a b'", "lang").value_or("-"), "a b");
  // A quote that is never closed gives no value instead of the rest of the tag.
  EXPECT_FALSE(read_tag_attribute(" lang=\"open", "lang").has_value());
  EXPECT_EQ(read_tag_attribute(" xlang=1 lang=2", "lang").value_or("-"), "2");
}

}  // namespace
}  // namespace aw::ts
