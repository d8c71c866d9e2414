// Relative links, link destinations, table cells, the marked-section splice and the rule lines.
#include "cli/commands/history/docs_text.h"

#include <gtest/gtest.h>

namespace aw::cli {
namespace {

// Runs the documentation text helpers over tables of literal inputs and expected texts: relative
// links, link encoding, table cells, the splice of a generated section into hand-written text, and
// the rule lines. The path cases are worked out on the text alone, so none of the named folders
// has to exist. The splice cases feed each result back in, which holds the helper to giving the
// same text on a second run.
TEST(RelativeLink, TextualWalkOverComponents) {
  struct Case {
    std::string_view base, target, want;
  };
  // Shared leading components drop out, and each one left in the base becomes `..`. From
  // "/repo/docs/sub" to "/repo/adr/x.md" only "/repo" is shared, so "docs" and "sub" give
  // "../../adr/x.md". A `..` directly under the root vanishes, while a leading one in a relative
  // path counts as a component like any other.
  const Case cases[] = {
      {"/repo/docs", "/repo/docs/adr/0007-x.md", "adr/0007-x.md"},
      {"/repo", "/repo/docs/adr/0007-x.md", "docs/adr/0007-x.md"},
      {"/repo/docs/sub", "/repo/adr/x.md", "../../adr/x.md"},
      {"/repo/./docs/", "/repo/docs/../docs/a.md", "a.md"},
      {"/repo", "/repo", ""},
      {"/", "/../x.md", "x.md"},
      {"a/b", "../c", "../../../c"},
      {"../../a", "../b", "../../b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + std::string(c.target));
    EXPECT_EQ(relative_link(c.base, c.target), c.want);
  }
  // The root survives more `..` than there are folders to leave; in a relative path a leading `..`
  // has nothing to cancel and stays.
  EXPECT_EQ(normalise_path_components("/a/./b/../../.."), (std::vector<std::string>{"/"}));
  EXPECT_EQ(normalise_path_components("../x/.."), (std::vector<std::string>{".."}));
}

TEST(LinkDestination, EncodesOnlyWhatADestinationCannotHold) {
  struct Case {
    std::string_view in, want;
  };
  // A percent sign is encoded too, so "%20" in a file name becomes "%2520" and decodes back to the
  // same name. Bytes outside ASCII pass through unchanged.
  const Case cases[] = {
      {"docs/adr/0007-use-layers.md", "docs/adr/0007-use-layers.md"},
      {"adr/0007 use layers.md", "adr/0007%20use%20layers.md"},
      {"a(b)<c>\\d\te", "a%28b%29%3Cc%3E%5Cd%09e"},
      {"caf\xc3\xa9%20.md", "caf\xc3\xa9%2520.md"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_link_destination(c.in), c.want) << c.in;
  }
}

TEST(MarkdownTableCell, TrimsEscapesPipesAndJoinsLines) {
  // Each CR and each LF turns into one space, hence two spaces between "c" and "d" and one between
  // "b" and "c".
  EXPECT_EQ(markdown_table_cell("  a | b\nc\r\nd  "), "a \\| b c  d");
  EXPECT_EQ(markdown_table_cell("\xe2\x80\x83x\xc2\xa0"), "x");  // Unicode white space
}

TEST(Splice, KeepsTextAroundTheMarkers) {
  const std::string rendered =
      "<!-- archwarden:agents-md:begin -->\nnew\n<!-- archwarden:agents-md:end -->\n";
  struct Case {
    std::string_view format;
    std::optional<std::string> existing;
    std::string want;  // starting with "!" for an error text's beginning
  };
  // Text of white space alone counts as no text. A section that is replaced takes the line break
  // after its end marker with it, since `rendered` brings its own; without that, each run would
  // add an empty line before "tail".
  const Case cases[] = {
      {"agents-md", std::nullopt, rendered},
      {"agents-md", " \n\t\n", rendered},
      {"agents-md", "# Hand\n\ntext  \n\n", "# Hand\n\ntext\n\n" + rendered},
      {"agents-md",
       "top\n<!-- archwarden:agents-md:begin -->\nold\n<!-- archwarden:agents-md:end -->\ntail\n",
       "top\n" + rendered + "tail\n"},
      {"agents-md", "a<!-- archwarden:agents-md:begin -->x<!-- archwarden:agents-md:end -->b",
       "a" + rendered + "b"},
      {"agents-md", "top\n" + rendered, "top\n" + rendered},
      {"agents-md", "<!-- archwarden:agents-md:end -->\n<!-- archwarden:agents-md:begin -->\n",
       "!has `<!-- archwarden:agents-md:begin -->` but no `<!-- archwarden:agents-md:end -->` "
       "after it"},
      {"agents-md", "x\n<!-- archwarden:agents-md:end -->\n",
       "!has `<!-- archwarden:agents-md:end -->` but no `<!-- archwarden:agents-md:begin -->` "
       "before it"},
      // Another format's markers are hand-written text here.
      {"contributing", "x\n<!-- archwarden:agents-md:end -->\n",
       "x\n<!-- archwarden:agents-md:end -->\n\n" + rendered},
      // The skill and the reference own their whole file.
      {"skill", "old\n<!-- archwarden:skill:begin -->\n", rendered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing.value_or("(none)"));
    Result<std::string> got = splice_marked_section(c.format, c.existing, rendered);
    if (c.want.starts_with('!')) {
      ASSERT_FALSE(got.has_value());
      // `rfind` from position 0 matches only at the start, so this is a prefix test.
      EXPECT_EQ(got.error().message.rfind(c.want.substr(1), 0), 0u) << got.error().message;
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.want);
      if (c.format == "contributing") {
        continue;  // the rendered text carries the other format's markers
      }
      // A file spliced with the text it was last given stays as it is.
      Result<std::string> again = splice_marked_section(c.format, *got, rendered);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *got);
    }
  }
}

TEST(RuleLines, OneLinePerRuleWhateverTheFixHolds) {
  CatalogueEntry entry;
  entry.subject = {RuleSubject::Kind::kPathPattern, "src/"};
  entry.name = "two\nlines";
  entry.sentence = "Files may not import files.";
  entry.fix = "  first\n\n- second\n";
  entry.family = "forbidden";
  entry.severity = model::Severity::kError;
  entry.comment = "adr:3 plan:none";
  CatalogueEntry ratchet;
  ratchet.name = "r";
  ratchet.sentence = "S.";
  ratchet.family = "ratchets";
  LinkContext links{"/nonexistent", "c.yaml", "/nonexistent", "docs/adr"};
  // Line breaks in the name and the fix become spaces, so "- second" cannot open a list item of
  // its own. The second entry has no severity, fix or comment, and those parts are left out of its
  // line.
  EXPECT_EQ(render_rule_lines_by_subject(links, {entry, ratchet}),
            "### `src/`\n\n- **two lines** (forbidden, error): Files may not import files. Fix: "
            "first  - second Decision: `adr:3`, `plan:none`.\n\n### Every file\n\n- **r** "
            "(ratchets): S.\n\n");
}

}  // namespace
}  // namespace aw::cli
