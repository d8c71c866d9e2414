// Module references in documentation comments.
#include "extract-ts/jsdoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/testing/walk_format.h"
#include "extract-ts/walk.h"

namespace aw::ts {
namespace {

// Feeds comment texts through the whole parse and walk with JSDoc detection switched on, and
// compares the dependencies found as short strings. `finds` puts the comment ahead of `let v;`,
// and the newline between them keeps a `//` comment from swallowing that statement. The last test
// calls the two type readers directly, without a parse.
std::vector<std::string> finds(std::string_view comment_source) {
  WalkContext on;
  on.detect_jsdoc_imports = true;
  std::string src = std::string(comment_source) + "\nlet v;\n";
  auto got = parse_and_walk_source(src, SourceType{}, WalkMode::kTypeScriptView, on);
  return testing::format_short(got.dependencies);
}

TEST(Jsdoc, ImportTagsAndBracketImports) {
  // The expected text after each specifier; the two differ only in their last dependency type,
  // which tells a tag from a bracket reference.
  const std::string tag = " [type-only,import,jsdoc,jsdoc-import-tag] es6";
  const std::string bracket = " [type-only,import,jsdoc,jsdoc-bracket-import] es6";
  struct Case {
    std::string comment;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {R"(/** @import { A, B } from "./types" */)", {"./types" + tag}},
           {R"(/** @import * as T from './t' */)", {"./t" + tag}},
           {R"(/** @import from "./x" */)", {}},
           {R"(/** @import { A } from "" */)", {}},
           {R"(/** @param {import("./a").A} x */)", {"./a" + bracket}},
           {R"(/** @param x {import('./a').A} */)", {"./a" + bracket}},
           {R"(/** @param [x=1] {import('./o').A} */)", {"./o" + bracket}},
           {R"(/** @type {Map<import("./a").K, import("./a").V>} */)", {"./a" + bracket}},
           {R"(/** @param {import("./a").A} x @returns {import("./a").A} */)",
            {"./a" + bracket, "./a" + bracket}},
           {R"(/** @type import("./a").A */)", {"./a" + bracket}},
           {R"(/** @returns import("./a").A */)", {}},
           {R"(/** @typedef {Object} Options @property {import("./b").B} b */)", {}},
           {R"(/** @typedef {import("./c").T} T */)", {"./c" + bracket}},
           {R"(/** @typedef {Object[]} O @type {import("./d").D} */)", {"./d" + bracket}},
           {R"(/** @callback F @param {import("./e").E} e @returns {import("./f").F} */)", {}},
           {R"(/** @type {foo.import("./a")} */)", {}},
           {R"(/** @type {reimport("./a")} */)", {}},
           {R"(/** @type {import(x)} */)", {}},
           {R"(/** @type {import ( "./s" ) } */)", {"./s" + bracket}},
           {R"(// @type {import("./a").A})", {}},
           {R"(/* @type {import("./a").A} */)", {}},
           {R"(/** x@type {import("./a").A} */)", {}},
           {"/**\n * @import { A } from './i'\n * @param {import('./p').P} p\n */",
            {"./i" + tag, "./p" + bracket}},
       }) {
    // Names the failing comment, since the cases share one expectation.
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(finds(c.comment), c.want);
  }
}

TEST(Jsdoc, TrailingCommentsAreNotRead) {
  // The same tag is found when its comment comes before a statement; here it follows `let q;` on
  // the line.
  EXPECT_EQ(finds(R"(let q; /** @type {import("./a").A} */)"), std::vector<std::string>{});
}

TEST(Jsdoc, TypeHelpers) {
  EXPECT_EQ(jsdoc_braced_type("  {a{b}c} d").value_or("-"), "a{b}c");
  // The inner `}` brings the depth from 2 to 1 only, so the outer brace stays open and there is no
  // type.
  EXPECT_FALSE(jsdoc_braced_type("{a{b}").has_value());
  EXPECT_FALSE(jsdoc_braced_type("x {a}").has_value());
  // The leading ` * ` is dropped, and the space after the comma survives because it lies inside
  // `<>`.
  EXPECT_EQ(jsdoc_bare_type(" * Map<a, b> rest").value_or("-"), "Map<a, b>");
  EXPECT_EQ(jsdoc_bare_type(" (a | b) rest").value_or("-"), "(a | b)");
  EXPECT_FALSE(jsdoc_bare_type("   ").has_value());
}

}  // namespace
}  // namespace aw::ts
