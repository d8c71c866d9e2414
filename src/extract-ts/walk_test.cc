// The dependency forms of the three walk views, each as a few lines of source and the exact
// records expected.
#include "extract-ts/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/binder.h"
#include "extract-ts/testing/walk_format.h"

namespace aw::ts {
namespace {

using model::ModuleSystem;
using testing::format_all;
using testing::format_short;

// Pins down the records that parsing and walking yield in the three walk modes. Most tests fill
// tables of Case and pass them to run, which compares formatted records including their order. The
// rest call parse_and_walk_source, normalize_template_imports, repair_source or bind_import_uses
// directly, mainly where byte offsets or extreme depth matter.
SourceType ts_type() {
  return SourceType{SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOff};
}
// JSX has to be on for sources that contain elements, as in the statement view's `<div>` case.
SourceType tsx_type() {
  return SourceType{SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOn};
}
// JSX is off unless asked for; the tests of the loose-parse flag turn it on.
SourceType js_type(Jsx jsx = Jsx::kOff) {
  return SourceType{SourceLanguage::kJavaScript, ModuleKind::kModule, jsx};
}

// One source and its formatted records in the expected order; an empty `want` asserts that nothing
// is found.
struct Case {
  std::string source;
  std::vector<std::string> want;
};

// Runs all cases under one mode, type and context. With `spans` set, each record also carries its
// byte range, so `want` has to be written in that longer form.
void run(const std::vector<Case>& cases,
         WalkMode mode,
         const SourceType& type,
         const WalkContext& ctx = {},
         bool spans = false) {
  for (const auto& c : cases) {
    // Names the source in a failure message, since all cases of a table share the same expectation
    // line.
    SCOPED_TRACE(c.source);
    auto got = parse_and_walk_source(c.source, type, mode, ctx).dependencies;
    EXPECT_EQ(spans ? format_all(got) : format_short(got), c.want);
  }
}

// Type-only is expected when an import names nothing by value: `import {} from "a"` has the
// marker, while `import { type A, B }` and the bare `import "a"` do not. Exports differ for empty
// braces, where `export {} from "a"` stays a plain export. Empty specifiers are kept in this view.
TEST(TypeScriptView, ImportAndExportTypeMarkers) {
  run(
      {
          {R"(import type { A } from "a")", {"a [type-only,import] es6"}},
          {R"(import { type A } from "a")", {"a [type-only,import] es6"}},
          {R"(import D, { type A } from "a")", {"a [type-only,import] es6"}},
          {R"(import {} from "a")", {"a [type-only,import] es6"}},
          {R"(import D, {} from "a")", {"a [type-only,import] es6"}},
          {R"(import { type A, B } from "a")", {"a [import] es6"}},
          {R"(import D from "a")", {"a [import] es6"}},
          {R"(import * as N from "a")", {"a [import] es6"}},
          {R"(import "a")", {"a [import] es6"}},
          {R"(import "")", {" [import] es6"}},
          {R"(export { type A } from "a")", {"a [type-only,export] es6"}},
          {R"(export type { A } from "a")", {"a [type-only,export] es6"}},
          {R"(export { A } from "a")", {"a [export] es6"}},
          {R"(export {} from "a")", {"a [export] es6"}},
          {R"(export type * from "a")", {"a [type-only,export] es6"}},
          {R"(export type * as ns from "a")", {"a [type-only,export] es6"}},
          {R"(export * from "")", {" [export] es6"}},
          {R"(export * as ns from "a")", {"a [export] es6"}},
          {R"(import type x = require("a"))", {"a [import-equals] cjs"}},
          {R"(import x = A.B)", {}},
          {R"(export default a; export { a }; export = b;)", {}},
      },
      WalkMode::kTypeScriptView, ts_type());
}

// Records come in groups, not in source order: imports and exports first, including the cjs
// `import c = require("c")`, then directives, then calls. Within the directives the file reference
// precedes the types reference although it is written later.
TEST(TypeScriptView, GroupOrderAndSpans) {
  const std::string src =
      "/// <reference types=\"node\" />\n"
      "/// <reference path=\"./g.d.ts\" />\n"
      "const x = require(\"r\");\n"
      "import a from \"a\"; export * from \"b\"; import c = require(\"c\");\n";
  auto got =
      format_all(parse_and_walk_source(src, ts_type(), WalkMode::kTypeScriptView, {}).dependencies);
  // The two directive lines take 31 and 34 bytes with their newlines, so the third line starts at
  // 65. `const x = ` adds 10, which puts `require("r")` at 75-87.
  EXPECT_THAT(
      got, ::testing::ElementsAre(
               "a [import] es6 89-107", "b [export] es6 108-126", "c [import-equals] cjs 127-151",
               "./g.d.ts [triple-slash-directive,triple-slash-file-reference] tsd 31-64",
               "node [triple-slash-directive,triple-slash-type-reference] tsd 0-30",
               "r [require] cjs 75-87"));
}

// When a directive has both `path` and `types`, the path decides. `lib`, or an amd-dependency with
// only a name, gives nothing, and neither does a directive behind the first statement or in a
// comment that lacks the three slashes. The name `path` is also recognised at the end of `xpath`,
// and `|` is accepted as a delimiter.
TEST(TypeScriptView, TripleSlashDirectives) {
  run(
      {
          {"/// <reference path='a' types=\"b\" />\nx;",
           {"a [triple-slash-directive,triple-slash-file-reference] tsd"}},
          {"/// <reference lib=\"es2020\" />\nx;", {}},
          {"/// <amd-dependency name=\"x\" />\nx;", {}},
          {"/// <amd-dependency path=\"x\" />\nx;",
           {"x [triple-slash-directive,triple-slash-amd-dependency] tsd"}},
          {"/// <reference path=|x| />\nx;",
           {"x [triple-slash-directive,triple-slash-file-reference] tsd"}},
          {"/// <reference path=\"\" />",
           {" [triple-slash-directive,triple-slash-file-reference] tsd"}},
          {"x;\n/// <reference path=\"x\" />", {}},
          {"//<reference path=\"x\"/>\nx;", {}},
          {"/* <reference path=\"x\"/> */\nx;", {}},
          {"/// <reference xpath=\"q\" />",
           {"q [triple-slash-directive,triple-slash-file-reference] tsd"}},
      },
      WalkMode::kTypeScriptView, ts_type());
  WalkContext no_tsd;
  // Leaving tsd out of the set drops the directive, while the cjs import-equals on the next line
  // stays.
  no_tsd.module_systems = {ModuleSystem::kEs6, ModuleSystem::kCjs};
  run({{"/// <reference path=\"x\" />\nimport a = require(\"a\");", {"a [import-equals] cjs"}}},
      WalkMode::kTypeScriptView, ts_type(), no_tsd);
}

// Covers call forms next to near misses that must stay silent: a callee with an unlisted object
// such as `other.want`, a computed member `process["getBuiltinModule"]`, and templates with
// substitutions.
TEST(TypeScriptView, CallsDynamicImportsAndImportTypes) {
  WalkContext ctx;
  // The dotted entries are compared with whole callees. In this view `window.require("b")`
  // matches, but the longer `a.b.c("d")` and `a.b.c.d("e")` are expected to give nothing even
  // though they are listed.
  ctx.exotic_require_strings = {"want", "window.require", "a.b.c", "a.b.c.d"};
  ctx.detect_process_builtin_module_calls = true;
  // Empty specifiers are treated differently by form: `require("")` leaves a record, the import
  // type `import("").T` does not. Further arguments are ignored, so "require(`a`, `b`)" reports
  // only `a`.
  run(
      {
          {R"(require("a"); require(`b`); require(`c${x}`); require(name);)",
           {"a [require] cjs", "b [require] cjs"}},
          {R"(want("a"); window.require("b"); other.want("c"); a.b.c("d");)",
           {"a [exotic-require] cjs exotic=want", "b [exotic-require] cjs exotic=window.require"}},
          {R"(process.getBuiltinModule("fs"); globalThis.process.getBuiltinModule("os"); process["getBuiltinModule"]("x");)",
           {"fs [process-get-builtin-module] cjs", "os [process-get-builtin-module] cjs"}},
          {R"(import("./x"); import(`./y`); import(`./${n}`);)",
           {"./x [dynamic-import] es6 dynamic", "./y [dynamic-import] es6 dynamic"}},
          {R"(let x: import("./a").T; let z: typeof import("./d"); type Q = import("./q");)",
           {"./a [type-import] es6", "./d [type-import] es6", "./q [type-import] es6"}},
          {R"(f(require("a"), import("b"));)",
           {"a [require] cjs", "b [dynamic-import] es6 dynamic"}},
          {R"(require.window("a"); a.b.c.d("e"); getBuiltinModule("fs"); require("");)",
           {" [require] cjs"}},
          {R"(let e: import("").T; let t: import(`./t`).T; require(`a`, `b`);)",
           {"./t [type-import] es6", "a [require] cjs"}},
      },
      WalkMode::kTypeScriptView, ts_type(), ctx);
  // Without the setting, process.getBuiltinModule is an ordinary call.
  WalkContext quiet = ctx;
  quiet.detect_process_builtin_module_calls = false;
  run({{R"(process.getBuiltinModule("fs"); globalThis.process.getBuiltinModule("os");)", {}}},
      WalkMode::kTypeScriptView, ts_type(), quiet);
  // The import type's span runs to the end of its qualifier.
  auto got = parse_and_walk_source(R"(let x: import("./a").B.C = 1;)", ts_type(),
                                   WalkMode::kTypeScriptView, {});
  // The type starts at 7, `import("./a")` takes 13 bytes and `.B.C` another 4, which gives 7-24.
  EXPECT_EQ(format_all(got.dependencies), std::vector<std::string>{"./a [type-import] es6 7-24"});
}

// A JSDoc import is listed where its comment stands, between the calls around it, and not in a
// group of its own.
TEST(TypeScriptView, JsdocFindsTakeTheirPlaceAmongCalls) {
  const std::string src =
      "require(\"a\");\n/** @type {import(\"./j\").T} */\nlet v = require(\"b\");\nx = 1; /** "
      "@type {import(\"./t\")} */\n";
  WalkContext on;
  // With the setting on, `./j` appears because its comment precedes a statement. The comment
  // behind the last statement yields no `./t` in either run.
  on.detect_jsdoc_imports = true;
  EXPECT_EQ(format_short(
                parse_and_walk_source(src, js_type(), WalkMode::kTypeScriptView, on).dependencies),
            (std::vector<std::string>{"a [require] cjs",
                                      "./j [type-only,import,jsdoc,jsdoc-bracket-import] es6",
                                      "b [require] cjs"}));
  EXPECT_EQ(format_short(
                parse_and_walk_source(src, js_type(), WalkMode::kTypeScriptView, {}).dependencies),
            (std::vector<std::string>{"a [require] cjs", "b [require] cjs"}));
}

// The filter goes by the system of the record, not by the syntax: `import x = require("x")` is
// written as an import but counts as cjs, so it is dropped with `require("z")`.
TEST(TypeScriptView, ModuleSystemFilter) {
  WalkContext es6;
  es6.module_systems = {ModuleSystem::kEs6};
  run({{R"(import x = require("x"); import y from "y"; require("z");)", {"y [import] es6"}}},
      WalkMode::kTypeScriptView, ts_type(), es6);
}

// This view has no type-only marker, so `import type { T }` is a plain import. Import types are
// reported only when they are the entire annotation: `Array<import("./b").T>`, `typeof
// import("./d")` and the array type of the rest parameter `r` give nothing, while the parameters
// and properties nested in a type alias do, since they have annotations of their own.
TEST(StatementView, Forms) {
  run(
      {
          {R"(import "./a"; import type { T } from "./t"; export * from "./b"; export { c } from "./c"; import "";)",
           {"./a [import] es6", "./t [import] es6", "./b [export] es6", "./c [export] es6",
            " [import] es6"}},
          {R"(let x: import("./a").T; let y: Array<import("./b").T>; type A = import("./c").T; let z: typeof import("./d");)",
           {"./a [type-import] es6"}},
          {R"(type F = (p: import("./e").T) => void; type O = { q: import("./f").T };)",
           {"./e [type-import] es6", "./f [type-import] es6"}},
          {R"(function f(this: import("./g").W, p: import("./h").T, ...r: import("./i").T[]): import("./j").R {})",
           {"./g [type-import] es6", "./h [type-import] es6", "./j [type-import] es6"}},
          {R"(const x: import("./a").T = require("./b");)",
           {"./a [type-import] es6", "./b [require] cjs"}},
          {R"(class Box { p: import("./k").T; accessor q: import("./l").T; [key: string]: import("./m").T } try {} catch (e: import("./n").E) {})",
           {"./k [type-import] es6", "./l [type-import] es6", "./m [type-import] es6",
            "./n [type-import] es6"}},
          {R"(declare module "m" { import x from "./o"; export * from "./p"; })",
           {"./o [import] es6", "./p [export] es6"}},
          {R"(function g() { if (a) { import("./q"); } } import y = require("./r");)",
           {"./q [dynamic-import] es6 dynamic", "./r [import-equals] cjs"}},
          {R"(require(""); import(""))", {" [require] cjs", " [dynamic-import] es6 dynamic"}},
      },
      WalkMode::kStatementView, ts_type());
  // The require call in braces is code and is found; the text that merely looks like an import is
  // not.
  run({{R"(const e = <div>{require("./q")}</div>; const f = <div>import x from "./r"</div>;)",
        {"./q [require] cjs"}}},
      WalkMode::kStatementView, tsx_type());
  WalkContext ctx;
  // The dotted entry works differently from the TypeScript view: here `a.b("b")` is the call
  // reported under `a.b.c`, and `a.b.c("c")` yields nothing.
  ctx.exotic_require_strings = {"want", "a.b.c"};
  run({{R"(want("a"); a.b("b"); a.b.c("c");)",
        {"a [exotic-require] cjs exotic=want", "b [exotic-require] cjs exotic=a.b.c"}}},
      WalkMode::kStatementView, js_type(), ctx);
  WalkContext cjs;
  // The es6 import is filtered out although the same pass meets both statements.
  cjs.module_systems = {ModuleSystem::kCjs};
  run({{R"(import "./a"; require("./b");)", {"./b [require] cjs"}}}, WalkMode::kStatementView,
      ts_type(), cjs);
}

// In `want("a", require("b"))` the inner call is expected first, so a call is recorded after the
// calls in its arguments. An empty specifier gives no record here, and the optional call
// `require?.("e")` counts like an ordinary one.
TEST(ModuleSystemView, CjsWalk) {
  WalkContext ctx;
  ctx.exotic_require_strings = {"want", "window.require"};
  run(
      {
          {R"(want("a", require("b")); window.require("c"); other.want("d"); require(""); require?.("e");)",
           {"b [require] cjs", "a [exotic-require] cjs exotic=want",
            "c [exotic-require] cjs exotic=window.require", "e [require] cjs"}},
          {R"(process.getBuiltinModule("fs");)", {}},
      },
      WalkMode::kModuleSystemView, js_type(), ctx);
  WalkContext twice;
  // Listing `require` itself as an exotic name makes the call match twice. Both records are
  // expected, each as a plain require, so nothing removes duplicates.
  twice.exotic_require_strings = {"require"};
  run({{R"(require("a"))", {"a [require] cjs", "a [require] cjs"}}}, WalkMode::kModuleSystemView,
      js_type(), twice);
}

// Unlike the other two views, this walk drops `import ""`, and type-only imports and exports
// appear without a marker.
TEST(ModuleSystemView, Es6Walk) {
  WalkContext es6;
  es6.module_systems = {ModuleSystem::kEs6};
  // Spans cover the whole statement with its semicolon: `import "./a";` is 13 bytes long, so the
  // first record is 0-13 and the next statement starts at 14.
  run(
      {
          {R"(import "./a"; export * from "./b"; export { c } from "./c"; import "";)",
           {"./a [import] es6 0-13", "./b [export] es6 14-34", "./c [export] es6 35-59"}},
      },
      WalkMode::kModuleSystemView, js_type(), es6, true);
  // `import(import("./a"))` gives one record, because the argument of the outer call is no
  // literal. The last case needs exports to be entered: one holds an import call, one starts with
  // a decorator, and the re-export sits inside a module body, while `export const g = 1` has
  // nothing to find.
  run(
      {
          {R"(import type { T } from "./t"; export type { U } from "./u";)",
           {"./t [import] es6", "./u [export] es6"}},
          {R"(import("./x"); import(`./y`); import("./z", { with: { type: "json" } }); import(`./${n}`); import(name);)",
           {"./x [dynamic-import] es6 dynamic", "./y [dynamic-import] es6 dynamic",
            "./z [dynamic-import] es6 dynamic"}},
          {R"(import(import("./a"));)", {"./a [dynamic-import] es6 dynamic"}},
          {R"(let q: import("./type").T; require("./r");)", {}},
          {R"(export function f() { return import("./a"); } export const g = 1;
              @d export class C { m() { import("./c"); } }
              declare module "m" { export * from "./n"; })",
           {"./a [dynamic-import] es6 dynamic", "./c [dynamic-import] es6 dynamic",
            "./n [export] es6"}},
      },
      WalkMode::kModuleSystemView, ts_type(), es6);
}

// Two conditions are tested together: the source has to earn the flag, and the text has to hold
// `import` as a word of its own.
TEST(ModuleSystemView, JsxTextUnderTheLooseParseFlag) {
  WalkContext es6;
  es6.module_systems = {ModuleSystem::kEs6};
  const std::string with_separator = "const n = 1_000;\nconst e = <p>import me</p>;\n";
  auto got =
      parse_and_walk_source(with_separator, js_type(Jsx::kOn), WalkMode::kModuleSystemView, es6);
  // The first line takes 17 bytes, `const e = ` 10 and `<p>` 3, so the word stands at 30-36.
  EXPECT_EQ(format_all(got.dependencies), std::vector<std::string>{"\u2716 [import] es6 30-36"});
  // The first and last cases lack the flag, since plain JSX and a bigint like `1_000n` do not set
  // it. `importimport` and `import(x) import.meta` do have it, through the assignment operator and
  // the private name, and show that these spellings are not matched as the word.
  run(
      {
          {"const e = <p>import me</p>;", {}},
          {"#!/usr/bin/env node\nconst e = <p>import a, import b</p>;",
           {"\u2716 [import] es6", "\u2716 [import] es6"}},
          {"x ?\?= 1; const e = <p>importimport</p>;", {}},
          {"class A { #x; } const e = <p>import(x) import.meta</p>;", {}},
          {"class A { static {} } const e = <p>import</p>;", {"\u2716 [import] es6"}},
          {"const n = 1_000n; const e = <p>import</p>;", {}},
      },
      WalkMode::kModuleSystemView, js_type(Jsx::kOn), es6);
  // The same source with JSX off yields nothing, because the flag needs a JSX source.
  run({{with_separator, {}}}, WalkMode::kModuleSystemView, js_type(Jsx::kOff), es6);
}

// The empty string and the number 42 in the array leave no records, and the spans are those of the
// strings: `define([` is 8 bytes, so `"./a"` is 8-13.
TEST(ModuleSystemView, AmdWalk) {
  WalkContext amd;
  amd.module_systems = {ModuleSystem::kAmd};
  run(
      {
          {R"(define(["./a", "", 42, "./b"], function (a, b) {});)",
           {"./a [amd-define] amd 8-13", "./b [amd-define] amd 23-28"}},
      },
      WalkMode::kModuleSystemView, js_type(), amd, true);
  // Only a call that forms its own statement counts, hence nothing for `window.define`, `x =
  // define(...)` or `var m = require(...)`. A wrapper has to be a function expression with a
  // parameter named `require`; an arrow function or a parameter `r` does not qualify. The
  // `require("./b")` outside any wrapper is left out, while `./d` inside one is found.
  run(
      {
          {R"(require(["./c"], function (c) {});)", {"./c [amd-define] amd"}},
          {R"(define(function (require) { var a = require("./a"); });)", {"./a [amd-require] amd"}},
          {R"(define((require) => { require("./a"); });)", {}},
          {R"(define(function (r) { r("./a"); });)", {}},
          {R"(window.define(["./a"]); x = define(["./a"]); var m = require(["./a"]);)", {}},
          {R"(import "./a"; require("./b"); define(["./c"], function (require) { require("./d"); });)",
           {"./c [amd-define] amd", "./d [amd-require] amd"}},
      },
      WalkMode::kModuleSystemView, js_type(), amd);
  WalkContext exotic = amd;
  // Listing `r` does two things at once: it turns the function into a wrapper and makes `r("./a")`
  // a match inside it.
  exotic.exotic_require_strings = {"r"};
  run({{R"(define(function (r) { r("./a"); });)", {"./a [amd-exotic-require] amd exotic=r"}}},
      WalkMode::kModuleSystemView, js_type(), exotic);
}

// Neither the order in `module_systems` nor the order in the source decides: cjs records come
// first, then es6, then amd.
TEST(ModuleSystemView, WalksRunInFixedOrder) {
  WalkContext all;
  all.module_systems = {ModuleSystem::kAmd, ModuleSystem::kEs6, ModuleSystem::kCjs};
  run({{R"(define(["./d"]); import "./e"; require("./c");)",
        {"./c [require] cjs", "./e [import] es6", "./d [amd-define] amd"}}},
      WalkMode::kModuleSystemView, js_type(), all);
}

// Backticks become single quotes only where the result is an equivalent string, so a substitution,
// a line break or a quote inside leaves the template alone. Whitespace before the template is
// kept. The match does not need a word start, which is why "reimport(`x`)" changes too, while the
// template after it stays.
TEST(Normalization, TemplateImports) {
  struct N {
    std::string in, want;
  };
  for (const N& n : std::vector<N>{
           {"import(`./a`)", "import('./a')"},
           {"import( `./a`)", "import( './a')"},
           {"import(\n`./a`)", "import(\n'./a')"},
           {"import(`./${x}`)", "import(`./${x}`)"},
           {"import(`a\nb`)", "import(`a\nb`)"},
           {"import(`it's`)", "import(`it's`)"},
           {"reimport(`x`) `y`", "reimport('x') `y`"},
       }) {
    EXPECT_EQ(normalize_template_imports(n.in), n.want) << n.in;
  }
  // Offsets of later finds are those of the text as read.
  auto got = parse_and_walk_source("import(`./a`); import \"b\";", ts_type(),
                                   WalkMode::kTypeScriptView, {});
  // Swapping one backtick for one quote keeps the length, so the import behind the 13-byte call
  // and its `; ` still starts at 15.
  EXPECT_EQ(
      format_all(got.dependencies),
      (std::vector<std::string>{"b [import] es6 15-26", "./a [dynamic-import] es6 0-13 dynamic"}));
}

TEST(Repair, BlanksBrokenLinesAndKeepsOffsets) {
  // Both grammars recover statements from a stray brace, so the walk finds the import directly.
  auto got =
      parse_and_walk_source("}\nimport a from \"a\"", ts_type(), WalkMode::kTypeScriptView, {});
  // The brace and the newline take 2 bytes and the import 17, hence 2-19; a repair that removed
  // the brace would shift this.
  EXPECT_EQ(format_all(got.dependencies), std::vector<std::string>{"a [import] es6 2-19"});
  // A text without any statement is blanked line by line, at most 32 lines.
  std::string broken;
  // The 40 lines exceed the repair's limit on purpose, so that the rest shows where it stopped.
  for (int i = 0; i < 40; ++i) {
    broken += "}}}\n";
  }
  std::string repaired = repair_source(broken, ts_type());
  // Equal size means that broken characters are overwritten and not removed, which keeps all later
  // offsets valid.
  EXPECT_EQ(repaired.size(), broken.size());
  // 40 lines less the 32 blanked ones leave 8, with three braces each.
  EXPECT_EQ(std::count(repaired.begin(), repaired.end(), '}'), 8 * 3);
  // A broken line that is blank ends the repair at once; blanking keeps multi-byte lengths.
  std::string s;
  // The two bytes of this character become two spaces, while the tab is kept as it is.
  blank_character(s, "\xC3\xA9");
  blank_character(s, "\t");
  EXPECT_EQ(s, "  \t");
}

}  // namespace
}  // namespace aw::ts

namespace aw::ts {
namespace {

// Deep input never overflows the stack: every walk runs on a cursor.
TEST(DeepInput, WalksStayBounded) {
  // Each source nests through a different construct (arrays, parentheses, member access, call
  // arguments), so recursion along any one of them would show.
  std::vector<std::string> sources;
  sources.push_back(std::string(100000, '[') + "require('a')" + std::string(100000, ']'));
  sources.push_back(std::string(100000, '(') + "import('b')" + std::string(100000, ')'));
  // The call sits at the innermost end of the chain, 100000 member expressions down their object
  // side.
  std::string chain = "require('c')";
  for (int i = 0; i < 100000; ++i) {
    chain += ".x";
  }
  sources.push_back(chain);
  std::string calls;
  for (int i = 0; i < 20000; ++i) {
    calls += "f(";
  }
  calls += "require('d')" + std::string(20000, ')');
  sources.push_back(calls);
  for (const auto& src : sources) {
    for (auto mode :
         {WalkMode::kTypeScriptView, WalkMode::kStatementView, WalkMode::kModuleSystemView}) {
      auto got = parse_and_walk_source(src, SourceType{SourceLanguage::kTypeScript}, mode, {});
      // Each source holds a single call. The bound allows none as well, so the test demands an
      // orderly end and no duplicates, not that the call is found at this depth.
      EXPECT_LE(got.dependencies.size(), 1u);
    }
    ParseTree tree = parse_source(src, SourceType{SourceLanguage::kTypeScript});
    // The sources have no import statements, so the binder has nothing to report; the point is
    // that it gets through the depth too.
    EXPECT_TRUE(bind_import_uses(tree).value_uses.empty());
    // Confirms that the tree really is deep; a parse that flattened the input would make the
    // checks above meaningless.
    EXPECT_GT(nesting_depth(tree), 1000u);
  }
}

}  // namespace
}  // namespace aw::ts
