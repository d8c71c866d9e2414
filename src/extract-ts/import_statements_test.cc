// What is read of a tree's top-level import statements: the parts of each statement and the
// names its clause binds, in source order, for the shapes an import statement takes.
#include "extract-ts/import_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract-ts/parser.h"

namespace aw::ts {
namespace {

// One statement as text: its flags, its source string, and its names as "form:local", a `type`
// specifier marked with a leading `!`.
std::string describe(const Syntax& s, const ImportStatements& imports, const ImportStatement& r) {
  std::string out;
  out += r.has_error ? "error " : "";
  out += r.type_marker ? "type " : "";
  out += r.plain ? "" : "attributed ";
  out += is_null(r.require_clause) ? "" : "require ";
  out += std::string(is_null(r.string) ? "-" : s.text(r.string));
  for (std::uint32_t i = 0; i < r.name_count; ++i) {
    const ClauseName& n = imports.names[r.first_name + i];
    static constexpr const char* kForms[] = {"default", "namespace", "specifier"};
    out += ' ';
    out += n.type_marked ? "!" : "";
    out += kForms[static_cast<int>(n.form)];
    out += ':';
    out += is_null(n.local) ? "-" : std::string(s.text(n.local));
  }
  return out;
}

TEST(ImportStatements, ReadsEachShapeOnce) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"side effect", "import 'm';", {"'m'"}},
      {"default and named", "import a, { b, c as d } from 'm';",
       {"'m' default:a specifier:b specifier:d"}},
      {"namespace", "import * as ns from 'm';", {"'m' namespace:ns"}},
      {"a comment in the namespace", "import * as /* c */ ns from 'm';", {"'m' namespace:ns"}},
      {"type statement", "import type { T } from 'm';", {"type 'm' specifier:T"}},
      {"type specifier", "import { type T, v } from 'm';", {"'m' !specifier:T specifier:v"}},
      {"import equals", "import fs = require('fs');", {"require -"}},
      {"attributes", "import j from './j.json' with { type: 'json' };",
       {"attributed './j.json' default:j"}},
      {"other statements between", "import a from 'a';\nconst x = 1;\nimport 'b';",
       {"'a' default:a", "'b'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseTree tree = parse_source(c.text, SourceType{SourceLanguage::kTypeScript});
    const ImportStatements& imports = tree.imports_with_names();
    std::vector<std::string> got;
    for (const ImportStatement& r : imports.statements) {
      got.push_back(describe(tree.syntax(), imports, r));
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace aw::ts
