// Examples blocks written into YAML texts: the rule found by name or allowed position, the block
// added or replaced, everything else left as it was, and the refusals.
#include "cli/commands/author/examples_editor.h"

#include <gtest/gtest.h>

namespace aw::cli {
namespace {

// The first member of Examples is the allowed list and the second the forbidden one, while the
// block prints forbidden first. The expected texts therefore show "c -> d" above "a -> b".
config::Examples two() {
  return config::Examples{{"a -> b"}, {"c -> d"}};
}

// A refusal becomes text with a prefix, so one string comparison covers both edited texts and
// refusals.
std::string edited(std::string_view text, const RuleLocator& locator) {
  auto out = write_examples_into_yaml(text, locator, two());
  if (auto* refused = std::get_if<ExamplesRefusal>(&out)) {
    return "refused: " + refused->message;
  }
  return std::get<std::string>(out);
}

// Each case gives a whole input and the whole text expected back, so a change outside the block
// fails too. In the first case the keys stand at column 4, so the block's key does as well and its
// entries at 6, before the next item.
TEST(ExamplesEditor, PlacesTheBlock) {
  struct Case {
    std::string_view name, text, want;
    RuleLocator locator;
  };
  const Case cases[] = {
      {"dash and name on one line", "f:\n  - name: r\n    from: {}\n  - name: s\n",
       "f:\n  - name: r\n    from: {}\n    examples:\n      forbidden: [\"c -> d\"]\n"
       "      allowed: [\"a -> b\"]\n  - name: s\n",
       std::string("r")},
      {"dash alone, name below", "f:\n  -\n    name: r\n    from: {}\n",
       "f:\n  -\n    name: r\n    from: {}\n    examples:\n      forbidden: [\"c -> d\"]\n"
       "      allowed: [\"a -> b\"]\n",
       std::string("r")},
      {"quoted and commented names", "- name: 'r'\n- name: \"s\"\n- name: t # note\n  x: 1\n",
       "- name: 'r'\n- name: \"s\"\n- name: t # note\n  x: 1\n  examples:\n"
       "    forbidden: [\"c -> d\"]\n    allowed: [\"a -> b\"]\n",
       std::string("t")},
      {"trailing comments stay below", "- name: r\n  x: 1\n\n  # after\n- name: s\n",
       "- name: r\n  x: 1\n  examples:\n    forbidden: [\"c -> d\"]\n    allowed: [\"a -> b\"]\n\n"
       "  # after\n- name: s\n",
       std::string("r")},
      {"replaced, nested lines and the comment after kept",
       "- name: r\n  examples:\n    forbidden:\n      - old\n  # keep\n  x: 1\n",
       "- name: r\n  examples:\n    forbidden: [\"c -> d\"]\n    allowed: [\"a -> b\"]\n  # keep\n"
       "  x: 1\n",
       std::string("r")},
      {"replaced up to the end, no final line end", "- name: r\n  examples:\n    allowed: [x]",
       "- name: r\n  examples:\n    forbidden: [\"c -> d\"]\n    allowed: [\"a -> b\"]",
       std::string("r")},
      {"CRLF comes back as LF", "- name: r\r\n  x: 1\r\n",
       "- name: r\n  x: 1\n  examples:\n    forbidden: [\"c -> d\"]\n    allowed: [\"a -> b\"]\n",
       std::string("r")},
      {"allowed by position", "allowed: # list\n  - from: {}\n    to: {}\n  - from: {path: x}\n",
       "allowed: # list\n  - from: {}\n    to: {}\n  - from: {path: x}\n    examples:\n"
       "      forbidden: [\"c -> d\"]\n      allowed: [\"a -> b\"]\n",
       std::size_t{1}},
      {"a flow mapping is not found", "f:\n  - {name: r}\n",
       "refused: no rule written as `name: r` in a block mapping", std::string("r")},
      {"no allowed list", "allowed: []\n", "refused: no `allowed:` list written in block form",
       std::size_t{0}},
      {"too few items", "allowed:\n  - from: {}\n",
       "refused: `allowed:` has no item 1 in block form", std::size_t{1}},
      {"flow item", "allowed:\n  - {from: {}}\n", "refused: allowed[0] is written in flow form",
       std::size_t{0}},
      {"opens with examples", "- examples: {}\n  name: r\n",
       "refused: the rule opens with `- examples:`; move another key first", std::string("r")},
  };
  for (const Case& c : cases) {
    // The cases share one expectation, so the trace is what names the failing one.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edited(c.text, c.locator), c.want);
  }
}

// The first edit adds the block after "x: 1", and the second finds it and takes the replacing
// branch. Both must leave the blank line and "# c" below the block; if the second took them as
// part of it, they would be lost.
TEST(ExamplesEditor, EditingTwiceGivesTheSameText) {
  const std::string text = "f:\n  - name: r\n    x: 1\n\n  # c\n  - name: s\n";
  const std::string once = edited(text, std::string("r"));
  EXPECT_EQ(edited(once, std::string("r")), once);
}

TEST(ExamplesEditor, EntriesYamlWouldMisreadAreEscaped) {
  // The entry holds a raw DEL and the two UTF-8 bytes of U+0085, which must come out as escapes of
  // the characters, not of single bytes. Only the allowed list is filled.
  const config::Examples odd{{"a\x7f -> b\xc2\x85"}, {}};
  const auto lines = render_examples_block(2, odd);
  // The key and the allowed line, with none for the empty forbidden list. A wrong count has to
  // stop the test here, before the second line is read.
  ASSERT_EQ(lines.size(), 2u);
  // Indentation 2 puts the entry line at column 4.
  EXPECT_EQ(lines[1], "    allowed: [\"a\\u007f -> b\\u0085\"]");
}

}  // namespace
}  // namespace aw::cli
