// Module declarations and exports read from the top-level statements.
#include "extract-ts/declarations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/parser.h"

namespace aw::ts {
namespace {

// Parses short TypeScript sources and compares what the module reader records with expected
// strings. Most tests go through `collect`, which parses the source, fills one record and flattens
// it to lists of text, with `entry_text` rendering each export entry so that a mismatch can be
// read directly. The import tests call `collect_import_bindings` on the parsed tree and format its
// map themselves. The last test uses `NameSet` alone, without a parser.
std::string entry_text(const ExportEntry& e) {
  if (const auto* l = std::get_if<ExportLocal>(&e)) {
    return "Local(" + l->exported + "," + l->local + ")";
  }
  if (const auto* f = std::get_if<ExportFrom>(&e)) {
    std::string imp = std::holds_alternative<ImportedNamespace>(f->imported) ? "Namespace"
                      : std::holds_alternative<ImportedModule>(f->imported)
                          ? "Module"
                          : "Named(" + std::get<ImportedNamed>(f->imported).name + ")";
    return "From(" + f->exported + "," + f->specifier + "," + imp + ")";
  }
  // `std::get` throws when the entry holds another alternative, so a further kind of export needs
  // its own branch above.
  return "All(" + std::get<ExportAll>(e).specifier + ")";
}

// The lists hold text for comparing; the record is kept beside them for tests that query it, as
// with `dotted_name_is_known`.
struct Collected {
  std::vector<std::string> exports, bindings, declared, names, paths;
  ModuleDeclarations record;
};

// Runs both passes over one tree: the import bindings go into the record first, and
// `collect_module_declarations` then adds to that same record.
Collected collect(const std::string& src) {
  SourceType type{SourceLanguage::kTypeScript};
  ParseTree tree = parse_source(src, type);
  Collected c;
  c.record.import_bindings = collect_import_bindings(tree.syntax(), tree.statements());
  collect_module_declarations(c.record, tree.syntax(), tree.statements(), std::nullopt);
  for (const auto& e : c.record.exports) {
    c.exports.push_back(entry_text(e));
  }
  for (const auto& b : c.record.bindings) {
    c.bindings.push_back(b.local + "->" + b.exported);
  }
  c.declared.assign(c.record.declared.begin(), c.record.declared.end());
  c.names.assign(c.record.exported_names.begin(), c.record.exported_names.end());
  c.paths.assign(c.record.exported_paths.begin(), c.record.exported_paths.end());
  // Only the lists copied from name sets are sorted, since a set iterates in insertion order.
  // Exports and bindings keep the order of the statements, which the expectations therefore check.
  // The sort is by byte, so capitals come first: "E" before "default".
  for (auto* names : {&c.declared, &c.names, &c.paths}) {
    std::sort(names->begin(), names->end());
  }
  return c;
}

using V = std::vector<std::string>;

TEST(ModuleDeclarations, CommonJsAssignments) {
  struct Case {
    std::string src;
    V bindings;
  };
  // In an object literal, `B: Impl` reads as local `Impl` exported as `B`; string and number keys
  // give their text, while a spread, a computed key and a method give nothing. A function value, a
  // compound assignment, a deeper path, another object and a plain `exports = z` bind nothing, nor
  // do assignments inside a function or namespace. Bindings are not merged by exported name: the
  // last case yields `default` three times.
  for (const Case& c : std::vector<Case>{
           {"exports.run = run;", {"run->run"}},
           {"exports.run = function () {};", {}},
           {"module.exports.Foo = (Foo as any);", {"Foo->Foo"}},
           {R"(module.exports = { A, B: Impl, ...rest, [key]: X, "c-d": E, 1: F, g() {} };)",
            {"A->A", "Impl->B", "E->c-d", "F->1"}},
           {"module.exports = main;", {"main->default"}},
           {"module.exports += x; module.exports.a.b = x; other.x = y; exports = z;", {}},
           {"function f() { exports.a = a; } namespace N { exports.b = b; }", {}},
           {"export default foo; export { a as default }; export = bar;",
            {"foo->default", "a->default", "bar->default"}},
       }) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(collect(c.src).bindings, c.bindings);
  }
}

TEST(ModuleDeclarations, EsExportsAndDeclarations) {
  auto c = collect(
      "export default function () {}\n"
      "export { default as b } from \"m\";\n"
      "export * from \"s\"; export * as ns from \"n\";\n"
      "export class A {} export const x = 1, { y, z: [w] } = o;\n"
      "interface I {} type T = 1; enum E {}\n"
      "const fs = require(\"fs\"); import d from \"d\";\n");
  // A destructuring pattern exports the names it binds, not its keys: `{ y, z: [w] }` gives `y`
  // and `w` but no `z`.
  EXPECT_EQ(c.exports,
            (V{"Local(default,default)", "From(b,m,Named(default))", "All(s)",
               "From(ns,n,Namespace)", "Local(A,A)", "Local(x,x)", "Local(y,y)", "Local(w,w)"}));
  // The unnamed default function is declared as `default`. The top-level `fs` and `d` are import
  // bindings and do not appear here.
  EXPECT_EQ(c.declared, (V{"A", "E", "I", "T", "default", "w", "x", "y"}));
  // Re-exports (`b`, `ns`) are listed among the exports but add no exported name.
  EXPECT_EQ(c.names, (V{"A", "default", "w", "x", "y"}));
  // A named default class is exported as `default` with local name `K`; the word inside a comment
  // must not turn `D` into a default export.
  auto k = collect("export default class K {} export /* default */ class D {}");
  EXPECT_EQ(k.exports, (V{"Local(default,K)", "Local(D,D)"}));
}

// Exports written plainly and otherwise give the same records, and every statement that
// declares a type is counted once.
TEST(ModuleDeclarations, ExportsOfTypesAndTheirCount) {
  const std::string src =
      "export class A<T> {}\nexport\tinterface\nB {}\nexport type C = 1; export type { C as D };\n"
      "export function* g() {} export function f(): void; export enum E {}\n"
      "export /* c */ class F {} export declare class G {} export abstract class H {}\n"
      "class K {} declare function m(): void; export default class L {} export const c = 1;";
  auto c = collect(src);
  EXPECT_EQ(c.exports, (V{"Local(A,A)", "Local(B,B)", "Local(C,C)", "Local(g,g)", "Local(f,f)",
                          "Local(E,E)", "Local(F,F)", "Local(G,G)", "Local(H,H)",
                          "Local(default,L)", "Local(c,c)"}));
  // `export type { C as D }` is a binding, not an export entry.
  EXPECT_EQ(c.bindings, V{"C->D"});
  EXPECT_EQ(c.declared, (V{"A", "B", "C", "E", "F", "G", "H", "K", "L", "c", "f", "g", "m"}));
  ParseTree tree = parse_source(src, SourceType{SourceLanguage::kTypeScript});
  ModuleDeclarations record;
  // The twelve are A, B, C, g, f, E, F, G, H, K, m and L. The export clause and `const c` do not
  // count.
  EXPECT_EQ(collect_module_declarations(record, tree.syntax(), tree.statements(), std::nullopt),
            12u);
}

TEST(ModuleDeclarations, Namespaces) {
  auto c = collect(
      "export namespace N.M { export class A {} class B {} }\n"
      "namespace Q { const fs = require(\"fs\"); export function f() {} }\n"
      "declare module \"m\" { export class Z {} } declare global { }\n");
  // Inside a namespace a require call's name is declared like any other, hence `Q.fs`. The quoted
  // module and `global` add nothing.
  EXPECT_EQ(c.declared, (V{"N", "N.M", "N.M.A", "N.M.B", "Q", "Q.f", "Q.fs"}));
  EXPECT_EQ(c.names, V{"N"});
  EXPECT_EQ(c.paths, (V{"N.M", "N.M.A", "Q.f"}));
  EXPECT_EQ(c.exports, V{"Local(N,N)"});
  EXPECT_TRUE(dotted_name_is_known(c.record, "N.M.A"));
  EXPECT_TRUE(dotted_name_is_known(c.record, "N"));
  EXPECT_FALSE(dotted_name_is_known(c.record, "N.M.B"));
  EXPECT_FALSE(dotted_name_is_known(c.record, "M"));
  // `Q.f` is among the exported paths, but `Q` itself is not exported, so the check fails at the
  // first part. `N.M.A` passes because `N` is an exported name and both `N.M` and `N.M.A` are
  // exported paths.
  EXPECT_FALSE(dotted_name_is_known(c.record, "Q.f"));
}

TEST(ModuleDeclarations, ImportBindings) {
  SourceType type{SourceLanguage::kTypeScript};
  ParseTree tree = parse_source(
      "import d, { a, b as c } from \"m\"; import * as ns from \"n\"; import e = require(\"e\");\n"
      "const r = require(\"r\"), { p, q: s } = require(\"pq\");",
      type);
  auto b = collect_import_bindings(tree.syntax(), tree.statements());
  V got;
  // The map iterates by local name, so the expected list is alphabetical whatever the order in the
  // source.
  for (const auto& [name, bind] : b) {
    std::string imp = std::holds_alternative<ImportedNamespace>(bind.imported) ? "ns"
                      : std::holds_alternative<ImportedModule>(bind.imported)
                          ? "module"
                          : std::string(std::get<ImportedNamed>(bind.imported).name.view());
    got.push_back(name + "=" + bind.specifier + ":" + imp);
  }
  EXPECT_EQ(got, (V{"a=m:a", "c=m:b", "d=m:module", "e=e:module", "ns=n:ns", "p=pq:p", "r=r:module",
                    "s=pq:q"}));
}

// Marked and quoted specifiers, and the first binding of a name standing in statement order,
// whether an import or a require call comes first.
TEST(ModuleDeclarations, ImportBindingsOfMarkedSpecifiersAndRepeatedNames) {
  struct Case {
    std::string_view src;
    V want;
  };
  const Case cases[] = {
      {"import { type T, type U as V, \"a-b\" as w, typeof x } from \"m\";",
       {"T=m:T", "V=m:U", "w=m:a-b", "x=m:x"}},
      {"import { a } from \"x\"; import b, { c as a } from \"y\"; import * as b from \"z\";",
       {"a=x:a", "b=y:module"}},
      {"const a = require(\"r\"); import { a, b } from \"m\"; const { b: c, b } = require(\"s\");",
       {"a=r:module", "b=m:b", "c=s:b"}},
      {"import { x } from 'a\\x2db'; import y = require(\"c\\u0064\"); const z = require('\\'');",
       {"x=a-b:x", "y=cd:module", "z=':module"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    SourceType type{SourceLanguage::kTypeScript};
    ParseTree tree = parse_source(c.src, type);
    V got;
    for (const auto& [name, bind] : collect_import_bindings(tree.syntax(), tree.statements())) {
      std::string imp = std::holds_alternative<ImportedNamespace>(bind.imported) ? "ns"
                        : std::holds_alternative<ImportedModule>(bind.imported)
                            ? "module"
                            : std::string(std::get<ImportedNamed>(bind.imported).name.view());
      got.push_back(name + "=" + bind.specifier + ":" + imp);
    }
    EXPECT_EQ(got, c.want);
  }
}

// Names stay found, once each, as the table grows and as sets are merged.
TEST(ModuleDeclarations, NameSetsHoldEachNameOnce) {
  NameSet a, b, empty;
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(a.insert("name" + std::to_string(i)));
    // `i / 2` never exceeds `i`, so this name is already present, including at `i` = 0, and must
    // be refused even just after the table has grown.
    EXPECT_FALSE(a.insert("name" + std::to_string(i / 2)));
  }
  // Names 150 to 199 are also in `a`, so the merge adds only 100 names to its 200.
  for (int i = 150; i < 300; ++i) {
    b.insert("name" + std::to_string(i));
  }
  EXPECT_EQ(a.size(), 200u);
  EXPECT_FALSE(a.contains("name200"));
  // Looks in a set that has had no insert, whose table still has no places.
  EXPECT_EQ(empty.count("name0"), 0u);
  a.merge(b);
  empty.merge(a);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(empty.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_TRUE(empty.contains("name" + std::to_string(i))) << i;
  }
  // Being a prefix of every stored name is not a match.
  EXPECT_FALSE(empty.contains("name"));
}

}  // namespace
}  // namespace aw::ts
