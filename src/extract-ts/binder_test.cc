// The binder behind import elision, and the nesting depth of trees.
#include "extract-ts/binder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aw::ts {
namespace {

// Checks import elision from source text: a snippet is parsed, its identifiers are bound, and the
// names used as values are compared with a list. Both the binder tables and the JSX tests go
// through parse_source and bind_import_uses, while the depth test feeds its trees to nesting_depth
// instead. The uses come out of a std::set, so a list must be written in byte order without
// duplicates, capitals first, as in Btn before React. This helper passes no JSX names and so shows
// the default factory.
std::vector<std::string> used(const std::string& src,
                              SourceType type = {SourceLanguage::kTypeScript}) {
  ParseTree tree = parse_source(src, type);
  ImportUses u = bind_import_uses(tree);
  return std::vector<std::string>(u.value_uses.begin(), u.value_uses.end());
}

using V = std::vector<std::string>;

// A case that wants an empty list still imports the name, so it proves that the reference was
// hidden or not a value, rather than that the name was unknown. Several cases come in pairs that
// differ in one point: after `{ let a = 1; }` a later `a` is the import again, while an `a` inside
// that block is the local.
TEST(Binder, ValueUsesWithShadowingAndTypes) {
  struct Case {
    std::string src;
    V want;
  };
  for (const Case& c : std::vector<Case>{
           {"import { a, b } from 'm'; a();", {"a"}},
           {"import { a as x } from 'm'; x.y;", {"x"}},
           {"import d, * as ns from 'm'; new d(); ns;", {"d", "ns"}},
           {"import { T } from 'm'; let v: T; type Q = T; interface I { p: T }", {}},
           {"import { T } from 'm'; let v = x as T; let w = <T>x; f<T>();", {}},
           {"import { v } from 'm'; type Q = typeof v;", {}},
           {"import { v } from 'm'; declare const q: typeof v; declare function g(p: v): void;",
            {}},
           {"import { a } from 'm'; function f(a) { return a; }", {}},
           {"import { a } from 'm'; function f() { return a; }", {"a"}},
           {"import { a } from 'm'; function f() { var a = 1; { a; } }", {}},
           {"import { a } from 'm'; { let a = 1; } a;", {"a"}},
           {"import { a } from 'm'; { let a = 1; a; }", {}},
           {"import { a } from 'm'; const g = (a) => a; const h = a => a;", {}},
           {"import { a } from 'm'; try {} catch (a) { a; }", {}},
           {"import { a } from 'm'; function a2() {} class K { m(a) { a; } }", {}},
           {"import { a } from 'm'; export { a };", {"a"}},
           {"import { a } from 'm'; export { a } from 'n';", {}},
           {"import { a } from 'm'; export default a;", {"a"}},
           {"import { a } from 'm'; const o = { a };", {"a"}},
           {"import { a } from 'm'; const o = { a: 1 }; o.a;", {}},
           {"import { a } from 'm'; interface I { [a]: string }", {}},
           {"import { a } from 'm'; class C { [a] = 1; }", {"a"}},
           {"import { a } from 'm'; @a class C {}", {"a"}},
           {"import { a } from 'm'; for (const a of xs) { a; }", {}},
           {"import { Base } from 'm'; class C extends Base {}", {"Base"}},
           {"import { I } from 'm'; class C implements I {}", {}},
           {"import { E } from 'm'; let v = E.A;", {"E"}},
           {"import { f } from 'm'; function f2() { function f() {} f(); }", {}},
           {"import { a } from 'm'; const { x = a } = o;", {"a"}},
           // Declarations bind in all of their scope, before them too.
           {"import { a } from 'm'; function f() { a; var a; }", {}},
           {"import { a } from 'm'; function f() { a(); function a() {} }", {}},
           // A name only a `type` import binds is no value use.
           {"import type { T } from 'm'; import { a, type U } from 'n'; a; T; U;", {"a"}},
           {"import x = require('m'); import type y = require('n'); x(); y();", {"x"}},
           // An import statement with more than its clause is walked as any other.
           {"import a from 'm' with { type: 'json' }; a;", {"a"}},
           {"import a from 'm' with { a };", {"a"}},
       }) {
    // The cases share one test body, so the trace is what tells which source failed; EXPECT_EQ
    // lets the remaining cases run.
    SCOPED_TRACE(c.src);
    EXPECT_EQ(used(c.src), c.want);
  }
}

TEST(Binder, JsxUsesTagsAndTheFactory) {
  SourceType tsx{SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOn};
  // React is never mentioned after its import, so its presence in the result can only come from
  // the element's factory; Unused shows that importing alone is no use.
  EXPECT_EQ(
      used("import React from 'react'; import { Btn, Unused } from './b'; const e = <Btn />;", tsx),
      (V{"Btn", "React"}));
}

TEST(Binder, JsxElementsAndFragmentsReferToTheirFactoriesWhereTheyStand) {
  const SourceType tsx{SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOn};
  const std::string imports = "import React from 'react'; import { h, F } from './h'; ";
  struct Case {
    std::string src;
    JsxNames jsx;
    V want;
  };
  // The two JSX names are the element factory, then the fragment factory. `<><b /></>` with h and
  // F needs both, one for the fragment and one for the element inside it. A factory of `null`
  // matches no import and so leaves no use.
  for (const Case& c : std::vector<Case>{
           {"const e = <div />;", {"h", "h"}, {"h"}},
           {"const e = <div></div>;", {"h", "F"}, {"h"}},
           {"const e = <></>;", {"h", "F"}, {"F"}},
           {"const e = <><b /></>;", {"h", "F"}, {"F", "h"}},
           {"const e = <></>;", {"h", "null"}, {}},
           {"const e = 1;", {"h", "F"}, {}},
           {"const e = <div />;", {}, {"React"}},
           // A local declaration of the name hides the import from the elements in its scope.
           {"function f(h: any) { return <div />; }", {"h", "h"}, {}},
           {"function f(h: any) { return <div />; } const e = <p />;", {"h", "h"}, {"h"}},
           // A type position holds no element.
           {"type T = typeof h;", {"h", "h"}, {}},
       }) {
    SCOPED_TRACE(c.src);
    // Each module imports all three candidate factories, because value_uses leaves out names that
    // are not imported: a wrongly chosen factory then shows up as an extra name.
    const std::string text = imports + c.src;
    ParseTree tree = parse_source(text, tsx);
    ImportUses u = bind_import_uses(tree, c.jsx);
    EXPECT_EQ(V(u.value_uses.begin(), u.value_uses.end()), c.want);
  }
}

TEST(NestingDepth, ChainsCountByTheirNames) {
  auto depth = [](const std::string& src) {
    ParseTree tree = parse_source(src, SourceType{SourceLanguage::kTypeScript});
    return nesting_depth(tree);
  };
  // Depths are compared with that of a single name, so the test does not depend on how many nodes
  // wrap an expression statement. `a.b.c` has three names, two more than `a`, hence base + 2.
  std::size_t base = depth("a;");
  EXPECT_EQ(depth("a.b.c;"), base + 2);
  EXPECT_EQ(depth("a.b;"), base + 1);
  std::string long_chain = "a";
  for (int i = 0; i < 5000; ++i) {
    long_chain += ".b";
  }
  // The chain has 5001 names, one `a` and 5000 `.b`, so it is 5000 deeper than the base.
  EXPECT_EQ(depth(long_chain + ";"), base + 5000);
  std::string nested(3000, '(');
  nested += "x";
  nested += std::string(3000, ')');
  // Parentheses are real nesting, not a chain; only a lower bound is checked, as the nodes around
  // them add to the depth.
  EXPECT_GT(depth(nested + ";"), 3000u);
}

}  // namespace
}  // namespace aw::ts
