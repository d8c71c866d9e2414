// Child lookups of syntax nodes: token children found from the node's text where it can tell,
// from the children where it cannot.
#include "extract-ts/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/parser.h"

namespace aw::ts {
namespace {

TEST(Syntax, HasChildFindsTokenChildrenWhateverTheTextHolds) {
  struct Case {
    std::string src;  // the first statement is asked
    Kind kind;
    bool want;
  };
  const std::string long_list = [] {
    std::string names;
    for (int i = 0; i < 60; ++i) {
      names += "name" + std::to_string(i) + ", ";
    }
    return names;
  }();
  const std::vector<Case> cases = {
      {"import type { A } from 'a';", Kind::kTypeKw, true},
      // The word without the token: a specifier named `type`, a module named after it.
      {"import { type } from 'type';", Kind::kTypeKw, false},
      {"import { A } from 'a';", Kind::kTypeKw, false},
      // Longer than a text search is worth: the children tell.
      {"import type { " + long_list + "B } from 'b';", Kind::kTypeKw, true},
      {"import { " + long_list + "type } from 'b';", Kind::kTypeKw, false},
      {"export default class C {}", Kind::kDefaultKw, true},
      {"export class C { m() { return 'default'; } }", Kind::kDefaultKw, false},
      {"export * from 'x';", Kind::kStarKw, true},
      {"export { a as b };", Kind::kStarKw, false},
      // A statement that recovers from an error still finds the token it holds.
      {"import type { A from 'a';", Kind::kTypeKw, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    ParseTree tree = parse_source(c.src, SourceType{SourceLanguage::kTypeScript});
    ASSERT_FALSE(tree.walk_roots().empty());
    EXPECT_EQ(tree.syntax().has_child(tree.walk_roots().front(), c.kind), c.want);
  }
}

}  // namespace
}  // namespace aw::ts
