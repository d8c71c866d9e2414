// The layout cursor moves as the library's own tree cursor does: the same nodes, in the same
// order, with the same fields, for every kind of step, on sources of all three grammars; and the
// one-field lookup over the layout finds what the library's does.
#include "extract-ts/layout_cursor.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extract-ts/parser.h"
#include "extract-ts/syntax.h"

namespace aw::ts {
namespace {

struct Seen {
  std::uint32_t start;
  std::uint32_t end;
  TSSymbol symbol;
  TSFieldId field;
  bool operator==(const Seen&) const = default;
};

std::string describe(const Seen& s) {
  return std::to_string(s.start) + "-" + std::to_string(s.end) + " sym " +
         std::to_string(s.symbol) + " field " + std::to_string(s.field);
}

Seen seen(const TSTreeCursor& c) {
  TSNode n = ts_tree_cursor_current_node(&c);
  return {ts_node_start_byte(n), ts_node_end_byte(n), ts_node_symbol(n),
          ts_tree_cursor_current_field_id(&c)};
}

Seen seen(const LayoutCursor& c) {
  TSNode n = c.current();
  return {ts_node_start_byte(n), ts_node_end_byte(n), ts_node_symbol(n), c.field_id()};
}

// Walks the whole tree depth first with both cursors in step, and at every node also tries the
// jump to the first child for several goals (each from a copy of the walk's place).
void expect_same_moves(TSNode root, std::string_view label) {
  TSTreeCursor theirs = ts_tree_cursor_new(root);
  LayoutCursor ours(root);
  std::vector<std::uint32_t> goals;
  for (std::size_t steps = 0;; ++steps) {
    ASSERT_EQ(seen(theirs), seen(ours)) << label << " at step " << steps << ": "
                                        << describe(seen(theirs)) << " / " << describe(seen(ours));
    const TSNode here = ts_tree_cursor_current_node(&theirs);
    const std::uint32_t start = ts_node_start_byte(here);
    const std::uint32_t end = ts_node_end_byte(here);
    goals = {start, start + 1, (start + end) / 2, end > 0 ? end - 1 : 0, end, end + 1};
    // The one-field lookup over the layout gives what the library's gives, for every field.
    const std::uint32_t fields = ts_language_field_count(ts_tree_language(here.tree));
    for (TSFieldId id = 1; id <= fields; ++id) {
      const TSNode a = ts_node_child_by_field_id(here, id);
      const TSNode b = child_by_field_id(here, id);
      ASSERT_TRUE(ts_node_eq(a, b)) << label << " field " << id << " at step " << steps;
      if (!ts_node_is_null(a)) {
        ASSERT_EQ(ts_node_start_byte(a), ts_node_start_byte(b)) << label << " field " << id;
        ASSERT_EQ(ts_node_start_point(a).column, ts_node_start_point(b).column) << label;
        ASSERT_EQ(ts_node_symbol(a), ts_node_symbol(b)) << label << " field " << id;
      }
    }
    for (std::uint32_t goal : goals) {
      // A jump reads only the node's children: both cursors start from the node itself.
      TSTreeCursor a = ts_tree_cursor_new(here);
      LayoutCursor b(here);
      const bool moved = ts_tree_cursor_goto_first_child_for_byte(&a, goal) >= 0;
      ASSERT_EQ(moved, b.goto_first_child_for_byte(goal))
          << label << " jump to " << goal << " at step " << steps;
      ASSERT_EQ(seen(a), seen(b)) << label << " jump to " << goal << " at step " << steps;
      ts_tree_cursor_delete(&a);
    }
    if (ts_tree_cursor_goto_first_child(&theirs)) {
      ASSERT_TRUE(ours.goto_first_child()) << label << " first child at step " << steps;
      continue;
    }
    ASSERT_FALSE(ours.goto_first_child()) << label << " no first child at step " << steps;
    bool done = false;
    while (!ts_tree_cursor_goto_next_sibling(&theirs)) {
      ASSERT_FALSE(ours.goto_next_sibling()) << label << " no sibling at step " << steps;
      if (!ts_tree_cursor_goto_parent(&theirs)) {
        ASSERT_FALSE(ours.goto_parent()) << label << " no parent at step " << steps;
        done = true;
        break;
      }
      ASSERT_TRUE(ours.goto_parent()) << label << " parent at step " << steps;
      ASSERT_EQ(seen(theirs), seen(ours)) << label << " after parent at step " << steps;
    }
    if (done) {
      break;
    }
    ASSERT_TRUE(ours.goto_next_sibling()) << label << " sibling at step " << steps;
  }
  ts_tree_cursor_delete(&theirs);
}

TEST(LayoutCursor, MovesAsTheLibrarysCursor) {
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"a.ts",
       "import debounce from 'lodash/debounce';\nimport { a, b as c } from './x';\n"
       "export class A<T> extends B implements C { private x: number = 1; get y() { return "
       "this.x; } m(p: string, ...r: T[]): void { new D(p).e(); } }\n"},
      {"b.tsx", "const f = () => <div a={1}>{x /* c */}</div>;\nexport default f;\n"},
      {"c.js",
       "// c\nconst { a, b: [c] } = require('m');\nfunction* g() { yield* a; }\n"
       "label: for (const x of y) { if (x) break label; }\n"},
      {"d.ts",
       "namespace N.M { export interface I { (x: number): string; new (): I; } }\n"
       "declare module 'q' { export = Z; }\nenum E { A = 1, B }\n"},
      {"e.ts", "class { broken( \nimport x from 'y';\nlet z = ;\n"},
      {"f.ts", ""},
      {"g.js", "/* only a comment */"},
      {"h.ts", "\n\n  `a${b}c${`d${e}`}` as const;\n#!/not/first\n"},
  };
  for (const auto& c : cases) {
    ParseTree tree = parse_source(c.text, source_type_for_path(c.path));
    expect_same_moves(tree.root(), c.path);
    for (TSNode stmt : tree.walk_roots()) {
      expect_same_moves(stmt, c.path);
    }
  }
  // A path deeper than the cursor keeps in place, and a statement list whose hidden nesting is
  // deeper than the walks over children keep in place.
  std::string list;
  for (int i = 0; i < 10000; ++i) {
    list += "x;";
  }
  for (const std::string& text : {std::string(60, '(') + "x" + std::string(60, ')') + ";", list}) {
    ParseTree tree = parse_source(text, source_type_for_path("deep.ts"));
    expect_same_moves(tree.root(), "deep.ts");
  }
}

// The fuzz corpus (broken texts among them) under all three grammars, and the sources of the
// fixtures.
TEST(LayoutCursor, MovesAsTheLibrarysCursorOnTheCorpusAndFixtures) {
  const std::filesystem::path root(AW_SOURCE_DIR);
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(root / "fuzz/corpus/ts_walk_fuzzer")) {
    files.push_back(e.path());
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(root / "tests/fixtures")) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".mjs")) {
      files.push_back(e.path());
    }
  }
  ASSERT_GT(files.size(), 20U);
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    for (const char* as : {"x.ts", "x.tsx", "x.js"}) {
      ParseTree tree = parse_source(text, source_type_for_path(as));
      expect_same_moves(tree.root(), file.string() + " as " + as);
    }
  }
}

}  // namespace
}  // namespace aw::ts
