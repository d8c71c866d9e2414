// Processing of one file: views, import elision, protocols, dedupe and order, Markdown fences
// and positions.
#include "extract-ts/process_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "extract-ts/markdown.h"
#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;
using testing::prepare;

// The dependencies of one file as "module types... [pco]" lines.
std::string deps_text(const SourceFileOutcome& o) {
  // A failed file becomes text too, so one string comparison covers both outcomes. This check also
  // has to come before the std::get below, which throws when the variant holds a JsIssue.
  if (const auto* issue = std::get_if<JsIssue>(&o)) {
    return "issue: " + issue->message;
  }
  std::string out;
  // The dependencies are printed in list order and not sorted here, so the expected strings also
  // pin the order process_js_file gives. A file without dependencies yields an empty string,
  // whatever the reason it has none.
  for (const JsFileDependency& d : std::get<ExtractedFile>(o).dependencies) {
    out += d.module + " " + std::string(model::word_of(d.module_system));
    for (auto t : d.dependency_types) {
      out += " " + std::string(model::word_of(t));
    }
    // Three states are told apart: an absent value prints nothing, while a present one prints true
    // or false. In the cases below the marker shows up only with tsPreCompilationDeps set to
    // "specify".
    if (d.pre_compilation_only) {
      out += *d.pre_compilation_only ? " pco=true" : " pco=false";
    }
    // This is the flag, separate from the dynamic-import type printed above, so a dynamic import
    // in ES module output reads "dynamic-import dynamic". One compiled to CommonJS reads "require"
    // and carries no flag.
    if (d.dynamic) {
      out += " dynamic";
    }
    out += fmt::format(" @{}:{}", d.line, d.column);
    out += "\n";
  }
  return out;
}

TEST(ProcessJsFile, ViewsAndImportElision) {
  struct Case {
    std::string name;
    std::string file;
    std::string text;
    // Options are the text of a JSON object, "{}" at the least, since the loop may insert a key
    // after the opening brace. An empty tsconfig means that none is written.
    std::string options;
    std::string tsconfig;
    std::string want;
  };
  // Three rules show in the expected strings. Order goes by module before position: in
  // "import-equals after a require", ./b at 2:1 precedes ./c at 1:11. Repeats collapse when module
  // and types agree, keeping the first position, but a type-only import and a value import of ./b
  // stay two entries. The module system filter sees the compiled form, so an ES import under
  // module commonjs counts as cjs and drops out when only es6 is wanted.
  const std::vector<Case> cases = {
      {"type import, acorn", "a.ts", "import type { T } from './b';\n", "{}", "", ""},
      {"type import, tsc", "a.ts", "import type { T } from './b';\n", R"({"parser":"tsc"})", "",
       "./b es6 local type-only import @1:1\n"},
      {"type import, specify", "a.ts",
       "import type { T } from './b';\nimport { v } from './c';\nv();\n",
       R"({"tsPreCompilationDeps":"specify"})", "",
       "./b es6 local type-only import pre-compilation-only pco=true @1:1\n"
       "./c es6 local import pco=false @2:1\n"},
      {"used only as a type", "a.ts", "import { T } from './b';\nlet x: T;\n", "{}", "", ""},
      {"used as a value", "a.ts", "import { T } from './b';\nlet x: T = T();\n", "{}", "",
       "./b es6 local import @1:1\n"},
      {"side effect and empty list", "a.ts", "import './b';\nimport {} from './c';\n", "{}", "",
       "./b es6 local import @1:1\n"},
      {"export all as, es2015", "a.ts", "export * as ns from './b';\n", "{}",
       R"({"compilerOptions":{"module":"es2015"}})", "./b es6 local import @1:1\n"},
      {"export all as, esnext", "a.ts", "export * as ns from './b';\n", "{}",
       R"({"compilerOptions":{"module":"esnext"}})", "./b es6 local export @1:1\n"},
      {"commonjs", "a.ts", "import { v } from './b';\nv();\nconst l = () => import('./c');\n", "{}",
       R"({"compilerOptions":{"module":"commonjs"}})",
       "./b cjs local require @1:1\n./c cjs local require @3:17\n"},
      {"node16", "a.ts", "import { v } from './b';\nv();\nconst l = () => import('./c');\n", "{}",
       R"({"compilerOptions":{"module":"node16"}})",
       "./b cjs local require @1:1\n./c es6 local dynamic-import dynamic @3:17\n"},
      {"commonjs, es6 only", "a.ts", "import { v } from './b';\nv();\n",
       R"({"moduleSystems":["es6"]})", R"({"compilerOptions":{"module":"commonjs"}})", ""},
      // An import-equals declaration is the compiled file's require when its name is read.
      {"import-equals used as a value", "a.ts",
       "import b = require('./b');\nexport const x = b.v;\n", "{}", "",
       "./b cjs local require @1:1\n"},
      {"import-equals used only as a type", "a.ts", "import b = require('./b');\nlet x: b.T;\n",
       "{}", "", ""},
      {"import type equals", "a.ts", "import type b = require('./b');\nlet x: b.T;\n", "{}", "",
       ""},
      {"import-equals hidden by a parameter", "a.ts",
       "import b = require('./b');\nexport function f(b: number) { return b; }\n", "{}", "", ""},
      {"import-equals, es6 only", "a.ts", "import b = require('./b');\nb.v;\n",
       R"({"moduleSystems":["es6"]})", "", ""},
      {"import-equals before a require of the same module", "a.ts",
       "import b = require('./b');\nconst again = require('./b');\nb.v;\n", "{}", "",
       "./b cjs local require @1:1\n"},
      {"import-equals after a require", "a.ts",
       "const c = require('./c');\nimport b = require('./b');\nb.v;\n", "{}", "",
       "./b cjs local require @2:1\n./c cjs local require @1:11\n"},
      {"import-equals, specify", "a.ts",
       "import b = require('./b');\nimport c = require('./c');\nb.v;\nlet t: c.T;\n",
       R"({"tsPreCompilationDeps":"specify"})", "",
       "./b cjs local import-equals pco=false @1:1\n"
       "./c cjs local import-equals pre-compilation-only pco=true @2:1\n"},
      {"dynamic import in export", "a.ts", "export function f() { return import('./b'); }\n", "{}",
       "", "./b es6 local dynamic-import dynamic @1:30\n"},
      {"type import beside value import", "a.ts",
       "import type { T } from './b';\nimport { v } from './b';\nv();\n", R"({"parser":"tsc"})", "",
       "./b es6 local import @2:1\n./b es6 local type-only import @1:1\n"},
      {"vue lang ts", "a.vue",
       "<template/>\n<script lang=\"ts\">\nimport type { T } from './b';\nimport u from './c';\n"
       "</script>\n",
       "{}", "", "./c es6 local import @4:1\n"},
      {"extra extension", "a.coffee", "require './b'\n", R"({"extraExtensionsToScan":[".coffee"]})",
       "", ""},
      {"protocols", "a.js",
       "import 'node:fs';\nimport 'node:test';\nimport 'data:text/javascript,1';\nimport "
       "'data:,x';\n",
       "{}", "",
       "data:,x es6 unknown @4:1\ndata:1 es6 unknown @3:1\nfs es6 core import @1:1\nnode:test "
       "es6 core import @2:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The targets ./b and ./c exist beside each case's file, which is why the expected types say
    // "local". The module b.ts exports a value and a type.
    std::vector<std::pair<std::string, std::string>> files = {
        {c.file, c.text}, {"b.ts", "export const v = 1; export type T = 1;"}, {"c.ts", ""}};
    std::string options = c.options;
    if (!c.tsconfig.empty()) {
      files.emplace_back("tsconfig.json", c.tsconfig);
      // The key goes in at index 1, right after the brace. With "{}" no comma follows; with
      // {"moduleSystems":["es6"]} one is needed, giving
      // {"tsConfig":{...},"moduleSystems":["es6"]}. The comparison is with the exact text "{}", so
      // an empty object written with a space would end up with a trailing comma.
      options.insert(1, std::string(R"("tsConfig":{"fileName":"tsconfig.json"})") +
                            (options == "{}" ? "" : ","));
    }
    // The files have to be on disk before the context is prepared from their root, and must stay
    // there while process_js_file reads them.
    FixtureTree tree(files);
    auto p = prepare(tree.root(), options);
    EXPECT_EQ(deps_text(process_js_file(c.file, p.context, p.settings, CodeLayerSwitch::kOff)),
              c.want);
  }
}

TEST(ProcessJsFile, SidecarSourcesDottedNamesAndUnreadable) {
  std::string dotted = "let v = a";
  // The leading "a" and 1000 times ".b" make 1001 segments, one more than kLongestDottedName
  // allows.
  for (int i = 0; i < 1000; ++i) {
    dotted += ".b";
  }
  dotted += ";\n";
  // The same long name is stored under two extensions, to show that the limit depends on how the
  // file is walked and not on its text.
  FixtureTree tree({{"a.coffee", ""}, {"long.ts", dotted}, {"long.js", dotted}});
  auto p = prepare(tree.root());
  auto coffee = process_js_file("a.coffee", p.context, p.settings, CodeLayerSwitch::kOn);
  // A fatal assertion is needed here, because std::get on the wrong alternative would throw
  // instead of reporting a plain failure.
  ASSERT_TRUE(std::holds_alternative<JsIssue>(coffee));
  EXPECT_EQ(std::get<JsIssue>(coffee).kind, JsIssue::Kind::kNeedsSidecar);
  EXPECT_EQ(std::get<JsIssue>(coffee).path, "a.coffee");
  EXPECT_EQ(deps_text(process_js_file("long.ts", p.context, p.settings, CodeLayerSwitch::kOn)),
            "issue: could not parse: a dotted name of 1001 segments is longer than the 1000 the "
            "TypeScript import elision reads; shorten the name");
  // A JavaScript file needs no TypeScript import elision, so the long name is no obstacle and the
  // file simply has no dependencies.
  EXPECT_EQ(deps_text(process_js_file("long.js", p.context, p.settings, CodeLayerSwitch::kOn)), "");
  // The tsc view keeps type imports and so does without the elision: the very file that failed
  // above now passes.
  auto tsc = prepare(tree.root(), R"({"parser":"tsc"})");
  EXPECT_EQ(deps_text(process_js_file("long.ts", tsc.context, tsc.settings, CodeLayerSwitch::kOn)),
            "");
  // A file listed but gone by the time it is read is left out, not failed.
  auto gone = process_js_file("gone.ts", p.context, p.settings, CodeLayerSwitch::kOn);
  // The fields are checked directly because deps_text would print an empty string for a vanished
  // file, just as for one without imports.
  ASSERT_TRUE(std::holds_alternative<ExtractedFile>(gone));
  EXPECT_TRUE(std::get<ExtractedFile>(gone).vanished);
  EXPECT_EQ(std::get<ExtractedFile>(gone).not_read,
            "was removed while the run read the tree; it is left out of this run");
}

TEST(ReadSourceText, BytesThatAreNoUtf8BecomeReplacementsWhereverTheyStand) {
  // Valid and broken sequences at every place around the eight-byte steps of the ASCII scan.
  const std::vector<std::string> sequences = {"\xff",         "\xc3\xa9", "\xc3",
                                              "\xe2\x82\xac", "\xe2\x82", "\xf0\x9f\x98\x80",
                                              "\xed\xa0\x80", "\x80"};
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t s = 0; s < sequences.size(); ++s) {
    // The number of letters in front sets where the sequence falls against the eight-byte steps.
    // With 7, a two-byte sequence fills offsets 7 and 8 and so straddles the first boundary; with
    // 8 it starts the second step.
    for (std::size_t before : {0, 1, 6, 7, 8, 9, 15, 16, 17}) {
      // With 0 a cut-off sequence ends the file; otherwise a "b" follows, which is no continuation
      // byte and so cannot complete it. The parts are joined at run time, since in a literal the
      // "b" would be taken as another hex digit of the escape.
      for (std::size_t after : {0, 1, 7, 8}) {
        files.emplace_back(fmt::format("f{}-{}-{}.ts", s, before, after),
                           std::string(before, 'a') + sequences[s] + std::string(after, 'b'));
      }
    }
  }
  FixtureTree tree(files);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    auto read = read_source_text(tree.root() + "/" + name);
    // A failure here leaves the whole test and not just this round, so the remaining files go
    // unchecked.
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    // The expected text comes from base::utf8_lossy over the whole content, so reading a file must
    // agree with that function on how many replacements a broken sequence gives.
    EXPECT_EQ(std::get<std::string>(read), base::utf8_lossy(bytes));
  }
}

TEST(ProcessJsFile, MarkdownFencesKeepTheirPositions) {
  const std::string md =
      "# Title\n\n```ts\nimport { v } from './b';\nv();\n```\n\n```python\nimport os\n```\n";
  FixtureTree tree({{"doc.md", md}, {"b.ts", "export const v = 1;"}});
  auto on = prepare(tree.root(), R"({"extraExtensionsToScan":[".md"]})");
  // Listing .md as an extra extension is not enough to have fences read; the switch must be on as
  // well. The second half leaves it as prepare set it and finds nothing.
  on.settings.markdown = MarkdownSwitch::kOn;
  EXPECT_EQ(deps_text(process_js_file("doc.md", on.context, on.settings, CodeLayerSwitch::kOn)),
            "./b es6 local import @4:1\n");
  auto off = prepare(tree.root(), R"({"extraExtensionsToScan":[".md"]})");
  EXPECT_EQ(deps_text(process_js_file("doc.md", off.context, off.settings, CodeLayerSwitch::kOn)),
            "");
}

TEST(MarkdownFences, OpeningAndClosingRules) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> languages;
  };
  // Only fences in a language that can be walked are reported, under a short name: "TypeScript
  // title=app.ts" gives "ts". Others still swallow their content: the "```ts" line inside the
  // python fence opens nothing, the bare "```" closes that fence, and only the js one is returned.
  // A fence never closed runs to the end of the text.
  const std::vector<Case> cases = {
      {"info with title", "```TypeScript title=app.ts\nx\n```\n", {"ts"}},
      {"blank before js", "``` js\nx\n```\n", {"js"}},
      {"python, then its fence is content", "```python\n```ts\n```\n```js\ny\n```\n", {"js"}},
      {"tildes closed by four tildes only", "~~~jsx\n```\nx\n~~~~\n", {"jsx"}},
      {"four backticks not closed by three", "````ts\n```\nx\n````\n", {"ts"}},
      {"closing line with info does not close", "```ts\n```ts\nx\n", {"ts"}},
      {"indented by four or a tab", "    ```ts\nx\n    ```\n\t```js\n", {}},
      {"backtick in backtick info is no fence", "```js`\n```ts\nx\n```\n", {"ts"}},
      {"backtick in tilde info is a fence", "~~~js`\n```ts\n~~~\n", {}},
      {"crlf", "```ts\r\nimport x\r\n```\r\n", {"ts"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const MarkdownBlock& b : extract_markdown_fences(c.text)) {
      // Each block is as long as the whole document, so an offset in a block is the same offset in
      // the file and needs no shifting.
      EXPECT_EQ(b.text.size(), c.text.size());
      got.push_back(b.language);
    }
    EXPECT_EQ(got, c.languages);
  }
  auto blocks = extract_markdown_fences("```ts\r\nimport x\r\n```\r\n");
  ASSERT_EQ(blocks.size(), 1u);
  // Everything outside the fence content turns into spaces, while line breaks stay, carriage
  // returns included: the five characters of "```ts" become five spaces and the closing fence
  // three.
  EXPECT_EQ(blocks[0].text, "     \r\nimport x\r\n   \r\n");
  auto last = extract_markdown_fences("text\n```ts");
  ASSERT_EQ(last.size(), 1u);
  // A fence opened on the last line, with no content and no line feed, still gives a block: four
  // spaces for "text", the line feed, then five spaces.
  EXPECT_EQ(last[0].text, "    \n     ");
}

TEST(SourcePositions, LinesAndCharacterColumns) {
  const std::string text = "\xC3\xA9 =1\nab\r\ncd\n";
  const LineIndex index = build_line_index(text);
  struct Case {
    std::uint32_t offset, line, column;
  };
  for (const Case& c : std::vector<Case>{{0, 1, 1},
                                         {3, 1, 3},
                                         {1, 1, 1},  // inside the two-byte character
                                         {5, 1, 5},  // the line feed ends its own line
                                         {6, 2, 1},
                                         {8, 2, 3},  // the carriage return is a character
                                         {13, 4, 1},
                                         {99, 4, 1}}) {
    SCOPED_TRACE(c.offset);
    const auto [line, column] = index.line_column(c.offset);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
  }
}

TEST(ProcessJsFile, SpecifierProtocols) {
  struct Case {
    std::string in, module;
    std::optional<model::DependencyProtocol> protocol;
    std::optional<std::string> mime;
  };
  using P = model::DependencyProtocol;
  // The prefix is dropped from the module only for some names: "node:fs" becomes "fs", while
  // "node:test" and "bun:ffi" keep theirs and still report a protocol. A data URL loses its media
  // type to the separate field. A bare "node:" names nothing after the colon and counts as an
  // ordinary name without protocol.
  for (const Case& c :
       std::vector<Case>{{"node:fs", "fs", P::kNode, std::nullopt},
                         {"node:test", "node:test", P::kNode, std::nullopt},
                         {"bun:ffi", "bun:ffi", P::kBun, std::nullopt},
                         {"data:text/javascript,1", "data:1", P::kData, "text/javascript"},
                         {"data:,x", "data:,x", P::kData, std::nullopt},
                         {"file:./a.js", "file:./a.js", P::kFile, std::nullopt},
                         {"node:", "node:", std::nullopt, std::nullopt},
                         {"./a", "./a", std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.in);
    // The parentheses around the expected value keep the preprocessor from splitting the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(split_specifier_protocol(c.in), (SpecifierParts{c.module, c.protocol, c.mime}));
  }
}

}  // namespace
}  // namespace aw::ts
