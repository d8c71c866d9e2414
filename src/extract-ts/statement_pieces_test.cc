// Where a large text is cut between top-level statements, and that a file walked in pieces
// gives exactly what it gives walked whole: dependencies, their places, elision across pieces
// and the code record.
#include "extract-ts/statement_pieces.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/parser.h"
#include "extract-ts/process_file.h"
#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;
using testing::prepare;

// Asks for pieces of one byte, so the size test in the scan holds at every line start it
// considers, and `want` lists each place where a cut is allowed, as byte offsets.
TEST(StatementPieceStarts, CutsOnlyBetweenTopLevelStatements) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::uint32_t> want;
  };
  // A newline at the very end opens no piece: in the first case 3 and 6 are given, while 9 is the
  // size of the text. In the substitution case the `}` at 17 finds the backtick on the stack and
  // returns to template text, so the `;` at 18 ends nothing and the first cut is at 24. The
  // hashbang's own `;` ends nothing either, hence 24 and not 21.
  const std::vector<Case> cases = {
      {"after each statement", "a;\nb;\nc;\n", {0, 3, 6}},
      {"a comment after the semicolon", "a; // x\nb;\n", {0, 8}},
      {"a line that does not start a name", "a;\n  b;\n(c);\n", {0}},
      {"no semicolon", "a\nb\n", {0}},
      {"inside braces", "f({\na;\nb: 1 });\nc;\n", {0, 16}},
      {"inside a block comment", "a; /* x;\nb; */\nc;\n", {0, 15}},
      {"inside a template", "a = `x;\nb;`;\nc;\n", {0, 13}},
      {"a substitution with braces", "a = `${ {k: 1}.k };\nb`;\nc;\n", {0, 24}},
      {"strings hold brackets", "a = '{';\nb = \"(\";\nc;\n", {0, 9, 18}},
      {"a regular expression", "a = /[;{]/g;\nb;\n", {0, 13}},
      {"a regular expression after return", "function f() { return /}/; }\nb;\n", {0}},
      {"division", "a = b / c;\nd;\n", {0, 11}},
      {"a slash after a parenthesis is unsure", "if (a) /x/.test(b);\nc;\nd;\n", {0}},
      {"a slash after a brace is unsure", "{}\n/x/;\nc;\n", {0}},
      {"an unclosed string", "a = 'x;\nb;\n", {0}},
      {"an unclosed bracket", "f(;\nb;\n", {0}},
      {"a stray closing bracket", "a);\nb;\n", {0}},
      {"a hashbang line", "#!/usr/bin/env node;\na;\nb;\n", {0, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statement_piece_starts(c.text, 1), c.want);
  }
  // Pieces reach the size asked before they are cut.
  EXPECT_EQ(statement_piece_starts("a;\nb;\nc;\nd;\n", 5), (std::vector<std::uint32_t>{0, 6}));
}

// Everything the file's outcome holds, for a comparison that names what differs.
std::string outcome_text(const SourceFileOutcome& o) {
  // An issue gives one prefixed line and no dependency list, so a run that fails where the other
  // succeeds shows up as a readable difference.
  if (const auto* issue = std::get_if<JsIssue>(&o)) {
    return "issue: " + issue->message;
  }
  const ExtractedFile& f = std::get<ExtractedFile>(o);
  std::string out;
  for (const JsFileDependency& d : f.dependencies) {
    out += fmt::format("{} {} {}:{} [{},{})", d.module, model::word_of(d.module_system), d.line,
                       d.column, d.span.start, d.span.end);
    for (auto t : d.dependency_types) {
      out += " " + std::string(model::word_of(t));
    }
    out += d.dynamic ? " dynamic\n" : "\n";
  }
  // The code record is stored packed and has to be unpacked to be read. Members, attributes, calls
  // and exports appear as counts; what is inside them is left to the equality check of the test
  // below.
  if (f.code) {
    const FileCode code = unpack_file_code(*f.code);
    out += fmt::format("types {} members {} attributes {} calls {} exports {}\n", code.types.size(),
                       code.members.size(), code.attributes.size(), code.calls.size(),
                       code.exports.size());
    for (const PendingType& t : code.types) {
      out +=
          fmt::format("type {} {} {}:{}\n", t.element.full_name.str(),
                      t.element.visibility() ? std::string(*t.element.visibility()) : std::string(),
                      t.element.location.line.value_or(0), t.element.location.column.value_or(0));
    }
  }
  return out;
}

// Each case runs on one tree under two groups of size settings, and the outcomes must be equal. No
// expected dependency is written down: the run with the huge threshold is the reference.
TEST(ProcessJsFile, InPiecesAsWhole) {
  // Filler that each piece ends on, so that the cases span many pieces.
  std::string filler;
  // Lines for 0 to 9 have 14 bytes and those for 10 to 39 have 16, 620 in all, so one filler is
  // enough to pass the 512 byte check below. With pieces of 16 bytes a two-digit line can be a
  // piece by itself, while two one-digit lines go together.
  for (int i = 0; i < 40; ++i) {
    filler += fmt::format("const f{} = {};\n", i, i);
  }
  struct Case {
    std::string name;
    std::string text;
    std::string tsconfig;
    bool cut = true;  // whether the text is cut at all
  };
  // The last case opens with a `/` after `)`, where the scan gives up, so its text has the single
  // start 0. The broken piece is cut all the same, since `let = ;` has no bracket, string or slash
  // to stop the scan.
  const std::vector<Case> cases = {
      {"imports used in a later piece",
       "import { a } from './b';\nimport { T } from './c';\n" + filler + "a();\nlet t: T;\n" +
           filler,
       ""},
      {"one module found by two walks",
       "export * from './b';\n" + filler +
           "import { v } from './b';\nv;\nconst r = require('./b');\n" + filler +
           "define(['./b'], function () {});\n",
       ""},
      {"import-equals among requires",
       "const c = require('./c');\n" + filler + "import b = require('./b');\n" + filler +
           "b.v;\nimport q = require('./q');\nlet z: q.T;\n",
       ""},
      {"commonjs target",
       "import { v } from './b';\n" + filler + "v();\nconst l = () => import('./c');\n" + filler,
       R"({"compilerOptions":{"module":"commonjs"}})"},
      {"export all as, es2015", filler + "export * as ns from './b';\n" + filler,
       R"({"compilerOptions":{"module":"es2015"}})"},
      {"type-only forms",
       "import type { T } from './b';\n" + filler +
           "export type { T };\nexport type { U } from './c';\nexport { } from './d';\n" + filler +
           "let x: import('./e').T;\n",
       ""},
      {"code records across pieces",
       "import { Base } from './b';\n@dec\nclass A extends Base { m(): number { return this.n(); } "
       "n() { return 1; } }\n" +
           filler + "interface I { x: number; }\nnamespace N { export class C {} }\n" + filler +
           "interface I { y: string; }\nexport { A, N };\nexport default function g(a: I): void "
           "{}\n",
       ""},
      {"places after wide characters",
       filler + "/* é€😀 */ import { v } from './b'; v;\n" + filler +
           "const s = 'ü'; import './c';\n",
       ""},
      {"templates and expressions holding import text",
       "const t = `\nimport { z } from './z';\n${ { k: 1 }.k }`;\n" + filler +
           "const r = /import '.\\/y';/g;\nconst u = import(`./b`);\n" + filler,
       ""},
      {"a local before the import of its name",
       "const z = 1;\n" + filler + "import { z } from './b';\n" + filler, ""},
      {"a broken piece", filler + "let = ;\n" + filler + "import './b';\n", "", true},
      {"a text that is not cut", "if (a) /x/.test(b);\n" + filler + "import './b';\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> files = {
        {"a.ts", c.text}, {"b.ts", "export const v = 1;"}, {"c.ts", ""}};
    std::string options = "{}";
    if (!c.tsconfig.empty()) {
      files.emplace_back("tsconfig.json", c.tsconfig);
      options = R"({"tsConfig":{"fileName":"tsconfig.json"}})";
    }
    FixtureTree tree(files);
    auto whole = prepare(tree.root(), options);
    whole.settings.piecewise_source_bytes = std::uint64_t{1} << 40;
    auto pieces = prepare(tree.root(), options);
    pieces.settings.piecewise_source_bytes = 512;
    pieces.settings.source_piece_bytes = 16;
    // These two checks keep a case from passing for the wrong reason: 32 * 16 is the 512 bytes set
    // as threshold above, and the cut is tested with the same 16 bytes as `source_piece_bytes`.
    ASSERT_GE(c.text.size(), 32u * 16u);
    EXPECT_EQ(statement_piece_starts(c.text, 16).size() > 1, c.cut);
    const SourceFileOutcome want =
        process_js_file("a.ts", whole.context, whole.settings, CodeLayerSwitch::kOn);
    const SourceFileOutcome got =
        process_js_file("a.ts", pieces.context, pieces.settings, CodeLayerSwitch::kOn);
    // The texts are compared before the variants are opened, so a mismatch prints what differs;
    // the equality at the end covers fields that the text leaves out.
    EXPECT_EQ(outcome_text(got), outcome_text(want));
    ASSERT_TRUE(std::holds_alternative<ExtractedFile>(got));
    ASSERT_TRUE(std::holds_alternative<ExtractedFile>(want));
    EXPECT_TRUE(std::get<ExtractedFile>(got) == std::get<ExtractedFile>(want));
  }
}

TEST(ProcessJsFile, InPiecesTheLongestDottedNameOfAllPieces) {
  std::string text;
  // The name has one segment for `a` and one for each `.b`, so the lines hold 1002 and 1201
  // segments. Both exceed 1000 and the longer is in the second piece, which starts at byte 2013:
  // the message must report 1201, not the first excess found.
  for (int n : {1001, 1200}) {
    text += "let v = a";
    for (int i = 0; i < n; ++i) {
      text += ".b";
    }
    text += ";\n";
  }
  FixtureTree tree({{"a.ts", text}});
  auto p = prepare(tree.root());
  p.settings.piecewise_source_bytes = 512;
  p.settings.source_piece_bytes = 16;
  ASSERT_GT(statement_piece_starts(text, 16).size(), 1u);
  const SourceFileOutcome got =
      process_js_file("a.ts", p.context, p.settings, CodeLayerSwitch::kOn);
  ASSERT_TRUE(std::holds_alternative<JsIssue>(got));
  EXPECT_EQ(std::get<JsIssue>(got).message,
            "could not parse: a dotted name of 1201 segments is longer than the 1000 the "
            "TypeScript import elision reads; shorten the name");
}

}  // namespace
}  // namespace aw::ts
