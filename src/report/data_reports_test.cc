// Additions stripping, the JSON, baseline, CSV, text and err reports on small trees, the
// markdown tables' cells and the links of the HTML error report.
#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

// A text that does not parse records a test failure naming that text, and the test goes on with a
// default JsonValue instead of reading an empty result.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// strip_additions edits its argument in place, so each call parses its own tree. Comparing the
// compact text rather than the tree lets a case check the order of the keys as well as which of
// them remain.
std::string stripped(std::string_view text) {
  JsonValue v = json(text);
  strip_additions(v);
  return compact_json(v);
}

// The expected texts fix both the surviving keys and their order: "revisionData" comes out before
// "summary", and a rule's "to" before its "from", although the inputs have them the other way
// round. In the fourth case the violation of "p" goes because the rule set gives "p" the project
// scope, and the second one goes for its own type "project". The violation holding an "id" stays
// but loses that key. The plain string and the rule whose name is a number stay among the
// violations, while null and wrongly typed members pass through untouched.
TEST(StripAdditions, KeyOrderAndProjectScope) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {R"({"modules":[],"folders":[],"projects":[],"summary":{},"revisionData":{},"code":{}})",
       R"({"modules":[],"folders":[],"revisionData":{},"summary":{}})"},
      {R"({"modules":[{"source":"a","dependencies":[{"resolved":"b","valid":true,"line":1,
          "column":2,"dependencyKind":"import","member":"m","sidecar":"s","declared":true,
          "approximate":true}],"valid":true,"checksum":"c","language":"typescript","project":"p",
          "namespaces":[],"attribution":"x"}]})",
       R"({"modules":[{"source":"a","dependencies":[{"resolved":"b","valid":true}],"valid":true,"checksum":"c"}]})"},
      {R"({"summary":{"ruleSetUsed":{"forbidden":[{"name":"n","severity":"error","fix":"f",
          "from":{},"to":{}}]}}})",
       R"({"summary":{"ruleSetUsed":{"forbidden":[{"name":"n","severity":"error","to":{},"from":{}}]}}})"},
      {R"({"summary":{"violations":[{"rule":{"name":"p"},"type":"dependency"},
          {"rule":{"name":"q"},"type":"project"},{"rule":{"name":"q"},"id":"AW-1"},"text",
          {"rule":{"name":7},"type":"cycle"}],
          "ruleSetUsed":{"forbidden":[{"name":"p","scope":"project"},{"name":"k","scope":"folder"},
          {"name":3,"scope":"project"}],"elements":[]},"inspected":{},"plugins":[]}})",
       R"({"summary":{"violations":[{"rule":{"name":"q"}},"text",{"rule":{"name":7},"type":"cycle"}],"ruleSetUsed":{"forbidden":[{"name":"k","scope":"folder"}]}}})"},
      {"null", "null"},
      {R"({"modules":"x","summary":3})", R"({"modules":"x","summary":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(stripped(c.in), c.want);
  }
}

// The strict form drops "code" from the text. The other two checks fix the number and layout
// rules: 1.0 keeps its fraction, and an empty object stays on one line as {}.
TEST(JsonReport, StrictCopyLeavesTheTree) {
  JsonValue tree = json(R"({"modules":[],"code":{"types":[]}})");
  RenderedReport strict = render_json_report(tree, true);
  EXPECT_EQ(strict.text, "{\n  \"modules\": []\n}\n");
  // Strict rendering has to strip a copy. If it stripped its argument, another report made from
  // the same tree would lose "code" too.
  EXPECT_NE(tree.find("code"), nullptr);
  EXPECT_EQ(render_json_report(json("null"), false).text, "null\n");
  EXPECT_EQ(render_json_report(json(R"({"a":1.0,"b":{}})"), false).text,
            "{\n  \"a\": 1.0,\n  \"b\": {}\n}\n");
}

// Each entry starts from a violation, takes lifecycle values from the previous entry with the same
// id, and falls back to the given Lifecycle for the rest.
TEST(Baseline, Entries) {
  JsonValue tree = json(R"({"summary":{"violations":[
      {"id":"AW-1","from":"a","owner":"old"},{"from":"b"},"odd",{"id":"AW-3","from":"c"}]}})");
  std::vector<JsonValue> previous = {json(R"({"id":"AW-1","owner":"kept","expires":null})"),
                                     json(R"({"id":"AW-3","expires":20270101,"owner":null})")};
  Lifecycle life;
  life.owner = "team";
  life.reason = "legacy";
  std::vector<JsonValue> entries = build_baseline_entries(tree, life, previous);
  ASSERT_EQ(entries.size(), 4u);
  // The previous owner "kept" wins over both the violation's own "old" and the default "team". The
  // previous "expires" is null, so no such key is written, and the reason comes from the defaults.
  EXPECT_EQ(compact_json(entries[0]),
            R"({"id":"AW-1","from":"a","owner":"kept","reason":"legacy"})");
  EXPECT_EQ(compact_json(entries[1]), R"({"from":"b","owner":"team","reason":"legacy"})");
  // An element that is no object is passed on unchanged in its place, which is why four entries
  // come back for four violations.
  EXPECT_EQ(compact_json(entries[2]), R"("odd")");
  // A null owner in the previous entry counts as missing, so "team" fills it, while the numeric
  // expiry is carried over as a number.
  EXPECT_EQ(compact_json(entries[3]),
            R"({"id":"AW-3","from":"c","expires":20270101,"owner":"team","reason":"legacy"})");
  EXPECT_EQ(write_baseline_json({}), "[]\n");
  EXPECT_EQ(write_baseline_json({json(R"({"a":1})"), json(R"({"b":2})")}),
            "[\n  {\n    \"a\": 1\n  },\n  {\n    \"b\": 2\n  }\n]\n");
}

// Rows and columns are the same sorted list of sources, so "b","a" in the input gives a, b. In the
// second case a depends on b twice, and the first, valid one decides the cell "true"; its invalid
// edge to itself shows the severity "warn". In the third case the core module c stands after x"y
// despite its name, the quote is doubled, and a dependency without "valid" gives "undefined". A
// pair without a dependency gives "false".
TEST(Csv, MatrixAndQuotes) {
  struct Case {
    std::string_view tree, want;
  };
  const Case cases[] = {
      {"{}", "\"\",,\"\"\n\n"},
      {R"({"modules":[{"source":"b"},{"source":"a","dependencies":[{"resolved":"b","valid":true},
          {"resolved":"a","valid":false,"rules":[{"severity":"warn"}]},{"resolved":"b","valid":false}]}]})",
       "\"\",\"a\",\"b\",\"\"\n\"a\",\"warn\",\"true\",\"\"\n\"b\",\"false\",\"false\",\"\"\n"},
      {R"({"modules":[{"source":"c","coreModule":true},{"source":"x\"y","dependencies":[{"resolved":"c"}]}]})",
       "\"\",\"x\"\"y\",\"c\",\"\"\n\"x\"\"y\",\"false\",\"undefined\",\"\"\n\"c\",\"false\","
       "\"false\",\"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    EXPECT_EQ(render_csv_report(json(c.tree)).text, c.want);
  }
}

// A dependency without "resolved" still gets a line, ending in "undefined". A module whose
// dependency list is empty adds none, and a tree without modules leaves a single line feed.
TEST(Text, Lines) {
  JsonValue tree = json(R"({"modules":[{"source":"p","dependencies":[{"resolved":"q"},{}]},
      {"source":"q","dependencies":[]}]})");
  EXPECT_EQ(render_text_report(tree, false, Color::kOff).text, "p → q\np → undefined\n");
  EXPECT_EQ(render_text_report(json("{}"), true, Color::kOn).text, "\n");
}

// The warning is printed before the error although the input has them reversed. The cycle begins
// at "from" and then lists the names of "cycle", so it ends where it began, at src/a.js. The
// module violation shows its path once, without an arrow.
TEST(Err, CycleAndModuleExample) {
  JsonValue tree = json(R"({"summary":{"violations":[
      {"from":"src/a.js","to":"src/b.js","type":"cycle","rule":{"name":"no-circular","severity":"error"},
       "cycle":[{"name":"src/b.js"},{"name":"src/a.js"}]},
      {"from":"src/c.js","to":"src/c.js","type":"module","rule":{"name":"no-orphans","severity":"warn"}}],
      "error":1,"warn":1,"info":0,"totalCruised":3,"totalDependenciesCruised":2}})");
  RenderedReport plain = render_err_report(tree, {});
  EXPECT_EQ(plain.text,
            "\n  warn no-orphans: src/c.js\n  error no-circular: src/a.js → \n      src/b.js →\n"
            "      src/a.js\n\nx 2 dependency violations (1 errors, 1 warnings). 3 modules, 2 "
            "dependencies cruised.\n\n");
  // The error count leaves the warning out: the summary names 2 violations, but only 1 is counted
  // here.
  EXPECT_EQ(plain.errors, 1u);
  ErrReportOptions colour;
  colour.color = Color::kOn;
  RenderedReport painted = render_err_report(tree, colour);
  // The escape codes are the standard ANSI ones: 33 is yellow and 39 restores the default colour,
  // 1 is bold and 22 ends it.
  EXPECT_NE(painted.text.find("\x1b[33mwarn\x1b[39m no-orphans: \x1b[1msrc/c.js\x1b[22m"),
            std::string::npos);
  EXPECT_TRUE(
      painted.text.ends_with("\x1b[31m\nx 2 dependency violations (1 errors, 1 "
                             "warnings). 3 modules, 2 dependencies cruised.\n\x1b[39m\n"));
  // Totals missing from the tree are printed as "undefined" rather than 0, and the report still
  // ends with the success line.
  EXPECT_EQ(render_err_report(json("{}"), {}).text,
            "\n✔ no dependency violations found (undefined modules, undefined dependencies "
            "cruised)\n\n");
}

// A name in a cell is shown as it is: no tag, link, code span or new cell opens from it, and
// a backslash in it never escapes what this report writes next.
TEST(Markdown, NamesAreNeverMarkup) {
  struct Case {
    std::string_view in, want;
  };
  // The ampersand is escaped too, so a name holding "&amp;" shows those five characters instead of
  // a lone "&". A CR LF pair gives one <br>, not two. In the "a\\[b" case the name's backslash is
  // doubled and the bracket gets its own, making three in a row.
  const Case cases[] = {
      {"src/plain_name-1.ts", "src/plain_name-1.ts"},
      {"src/<script>alert(1)</script>.ts", "src/&lt;script&gt;alert(1)&lt;/script&gt;.ts"},
      {"[click](javascript:x)", "\\[click\\](javascript:x)"},
      {"![i](x.png)", "!\\[i\\](x.png)"},
      {"a`b`|c&amp;", "a\\`b\\`\\|c&amp;amp;"},
      {"one\ntwo\r\nthree", "one<br>two<br>three"},
      {"e\x1b[1m\tx", "e\\x1b\\[1m\\x09x"},
      // A backslash before a letter, a blank or a non-ASCII letter is no escape and stays one;
      // before punctuation, a control, a line break or the end it is doubled.
      {"a\\b \\ \\\xC3\xBC", "a\\b \\ \\\xC3\xBC"},
      {"a\\[b", "a\\\\\\[b"},
      {"a\\<b", "a\\\\&lt;b"},
      {"a\\|b", "a\\\\\\|b"},
      {"a\\\x1b", "a\\\\\\x1b"},
      {"a\\\n", "a\\\\<br>"},
      {"tail\\", "tail\\\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_markdown_text(c.in), c.want) << c.in;
  }
}

// A table row is one line of cells split at unescaped pipes: the text of a cell may hold
// neither a bare pipe nor a line break.
TEST(Markdown, CellsKeepTheirPipesAndLineBreaks) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a|b", "a\\|b"},
      {"||", "\\|\\|"},
      {"a\\|b", "a\\\\\\|b"},  // a backslash before a pipe stays a backslash
      {"a\\b", "a\\b"},        // elsewhere it is left alone
      {"one\ntwo", "one<br>two"},
      {"one\r\ntwo\rthree", "one<br>two<br>three"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markdown_report_cell(c.in), c.want) << c.in;
  }
  JsonValue tree = json(R"({"summary":{"violations":[{"from":"a|b.js","to":"c.js",
      "rule":{"name":"r|1","severity":"error"}}],"ruleSetUsed":{"forbidden":[{"name":"r|1",
      "severity":"error","comment":"x | y\nz"}]}}})");
  // The same escapes checked through a whole table: the pipes in the rule's name and comment are
  // escaped and the comment's line feed becomes <br>, so the row remains one line.
  std::string table = format_markdown_rules_table(member(&tree, "summary"), true);
  EXPECT_NE(table.find("_r\\|1_|**1**|**0**|x \\| y<br>z|\n"), std::string::npos) << table;
}

// A target is refused when a scheme other than the web ones comes before its first slash, question
// mark or hash. URL parsers drop tabs and line breaks anywhere and control characters and blanks
// at the start, so "java\tscr\nipt:" still counts as a scheme, whereas the inner blank of "a b:c"
// rules one out. A drive letter such as "C:" reads as a scheme as well.
TEST(ErrHtml, OnlyRelativePathsAndWebAddressesBecomeLinks) {
  struct Case {
    std::string_view target;
    bool link;
  };
  const Case cases[] = {
      {"src/a.js", true},
      {"../a b.js", true},
      {"https://example.test/blob/main/src/a.js", true},
      {"HTTP://example.test/", true},
      {"//example.test/a", true},
      {"src/javascript:alert(1)", true},  // the colon comes after a slash: a path
      {"?q=a:b", true},
      {"#x:y", true},
      {"a b:c", true},  // a blank cannot be part of a scheme
      {"javascript:alert(1)", false},
      {"JaVaScRiPt:alert(1)", false},
      {" \x01javascript:alert(1)", false},
      {"java\tscr\nipt:alert(1)", false},
      {"data:text/html,x", false},
      {"vbscript:x", false},
      {"file:///etc/passwd", false},
      {"C:\\x.js", false},
      {"javascript\\:x", true},  // the backslash ends the scheme before the colon
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_safe_link_target(c.target), c.link) << c.target;
  }
}

}  // namespace
}  // namespace aw::report
