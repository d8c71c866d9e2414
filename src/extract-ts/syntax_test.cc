// Child lookups of syntax nodes: token children found from the node's text where it can tell,
// from the children where it cannot; several fields found in one pass over the children.
#include "extract-ts/syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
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
  std::vector<Case> cases = {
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
  // The token at every place of a sixteen-byte block and past it, in texts of many lengths,
  // after pairs of its first letters that are not it.
  for (std::size_t pad = 1; pad <= 40; ++pad) {
    const std::string blanks(pad, ' ');
    cases.push_back({"import" + blanks + "type { A } from 'a';", Kind::kTypeKw, true});
    cases.push_back({"export" + blanks + "default class C {}", Kind::kDefaultKw, true});
    cases.push_back({"@de() @de() export" + blanks + "default class C {}", Kind::kDefaultKw,
                     true});
    cases.push_back({"import" + blanks + "{ ty, typ } from 'ty';", Kind::kTypeKw, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    ParseTree tree = parse_source(c.src, SourceType{SourceLanguage::kTypeScript});
    ASSERT_FALSE(tree.walk_roots().empty());
    EXPECT_EQ(tree.syntax().has_child(tree.walk_roots().front(), c.kind), c.want);
  }
}

// Every field of every node of a tree, asked all at once, its named children and its first one
// other than a comment, against the library's own lookup of each (the last against the full
// walk); false with a note of the first few differences.
::testing::AssertionResult one_pass_lookups_agree_everywhere(const ParseTree& tree) {
  const Syntax& s = tree.syntax();
  constexpr std::size_t kFields = static_cast<std::size_t>(Field::kCount);
  Field all[kFields];
  for (std::size_t f = 0; f < kFields; ++f) {
    all[f] = static_cast<Field>(f);
  }
  // Every other field, last first, each asked twice: the answers go where each was asked.
  constexpr std::size_t asked = kFields / 2 * 2;
  Field twice[asked];
  std::size_t placed = 0;
  for (std::size_t f = kFields; f-- > 0 && placed < asked;) {
    if (f % 2 == 0) {
      twice[placed++] = static_cast<Field>(f);
      twice[placed++] = static_cast<Field>(f);
    }
  }
  std::size_t wrong = 0;
  std::string notes;
  std::vector<TSNode> stack = {tree.root()};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    const auto found = s.fields(n, all);
    const auto found_twice = s.fields(n, twice);
    for (std::size_t f = 0; f < kFields + asked; ++f) {
      const TSNode want = s.field(n, f < kFields ? all[f] : twice[f - kFields]);
      const TSNode got = f < kFields ? found[f] : found_twice[f - kFields];
      const bool same = got.id == want.id && got.tree == want.tree &&
                        std::equal(got.context, got.context + 4, want.context);
      if (!same && ++wrong <= 5) {
        notes += "\n  field " + std::to_string(f) + " of " + ts_node_type(n) + " at " +
                 std::to_string(start_of(n)) + ": got " +
                 (is_null(got) ? std::string("none") : ts_node_type(got)) + ", want " +
                 (is_null(want) ? std::string("none") : ts_node_type(want));
      }
    }
    // A list written in place that repeats a field gets its answer at each place.
    const auto repeated = s.fields(n, {Field::kName, Field::kBody, Field::kName});
    const Field repeated_fields[] = {Field::kName, Field::kBody, Field::kName};
    for (std::size_t i = 0; i < repeated.size(); ++i) {
      const TSNode want = s.field(n, repeated_fields[i]);
      const bool same = repeated[i].id == want.id &&
                        std::equal(want.context, want.context + 4, repeated[i].context);
      if (!same && ++wrong <= 5) {
        notes += "\n  repeated field " + std::to_string(i) + " of " + ts_node_type(n) + " at " +
                 std::to_string(start_of(n));
      }
    }
    // The node's own symbol, by which its kind is read, stands for the library's public symbol,
    // and each field is the child the library's lookup gives.
    if (public_symbol(ts_tree_language(n.tree), node_symbol(n)) != ts_node_symbol(n) &&
        ++wrong <= 5) {
      notes += std::string("\n  kind of ") + ts_node_type(n) + " at " + std::to_string(start_of(n));
    }
    const TSLanguage* language = grammar_language(s.grammar());
    for (TSFieldId id = 1; id <= ts_language_field_count(language); ++id) {
      const Field f = s.field_of(id);
      if (f == Field::kCount) {
        continue;
      }
      const TSNode want = ts_node_child_by_field_id(n, id);
      const TSNode got = s.field(n, f);
      if ((got.id != want.id || !std::equal(got.context, got.context + 4, want.context)) &&
          ++wrong <= 5) {
        notes += "\n  library field " + std::to_string(id) + " of " + ts_node_type(n) + " at " +
                 std::to_string(start_of(n));
      }
    }
    std::vector<TSNode> named;
    s.named_children_into(n, named);
    const std::uint32_t named_count = ts_node_named_child_count(n);
    bool named_same = named.size() == named_count;
    for (std::uint32_t i = 0; named_same && i < named_count; ++i) {
      const TSNode want = ts_node_named_child(n, i);
      named_same = named[i].id == want.id && std::equal(named[i].context, named[i].context + 4,
                                                        want.context);
    }
    std::vector<TSNode> every;
    s.children_into(n, every);
    const std::uint32_t every_count = ts_node_child_count(n);
    named_same = named_same && every.size() == every_count;
    for (std::uint32_t i = 0; named_same && i < every_count; ++i) {
      const TSNode want = ts_node_child(n, i);
      named_same = every[i].id == want.id && std::equal(every[i].context, every[i].context + 4,
                                                        want.context);
    }
    const TSNode code = s.first_named_child(
        n, [](Kind c, Kind) { return c != Kind::kComment && c != Kind::kHtmlComment; },
        Kind::kOther);
    const TSNode first_code = s.first_code_child(n);
    named_same = named_same && first_code.id == code.id &&
                 std::equal(first_code.context, first_code.context + 4, code.context);
    if (!named_same && ++wrong <= 5) {
      notes += std::string("\n  children of ") + ts_node_type(n) + " at " +
               std::to_string(start_of(n));
    }
    for (std::uint32_t i = ts_node_child_count(n); i > 0; --i) {
      stack.push_back(ts_node_child(n, i - 1));
    }
  }
  if (wrong == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << wrong << " lookups differ" << notes;
}

TEST(Syntax, OnePassLookupsAgreeWithTheLibrarysOwn) {
  // Hidden field nodes, fields inherited from hidden children, repeated fields, aliases, extras
  // between a node's children and trees that recover from errors, in all three grammars.
  const std::vector<std::string> snippets = {
      "function f<T>(a: T, b?: number, ...c: string[]): T { return a; }",
      "const g = async function* (x = 1, { y, z: [w] }) { yield* x; };",
      "class C<T> extends B<T> implements I, J { @d() static #p?: T = 1; constructor(public "
      "readonly q: number) { super(); } get v() { return 1; } set v(x) {} [k]() {} }",
      "abstract class A { abstract m(): void; declare x: number; static { init(); } }",
      "interface I<T> extends J<T> { a: T; readonly b?: string; m<U>(u: U): void; [k: string]: "
      "any; new (x: number): I<T>; (y: string): void; get g(): number; }",
      "type T<K extends string = 'a'> = { [P in K]-?: T[P] } & (K extends infer U ? U : never);",
      "enum E { A = 1, B, C = A | B } declare module 'm' { export = x; } namespace N.M { }",
      "import d, { a as b, type c } from 'x' with { type: 'json' }; import q = require('q');",
      "export * as ns from 'y'; export { a as default, b } from 'z'; export default class {}",
      "for (const [k, v] of m) { if (k) { continue; } else break; } label: while (x) { break "
      "label; }",
      "a?.b?.[c]?.(d)!; new X<Y>(1)(2); f`t${x}u`; x ?\?= y ** z; (a as B) satisfies C;",
      "class X extends A, B<T> {} class Y extends P<Q>, R {}",
      "function get(set) { let async = 1, of = 2; declare(module); type = of; return async; }",
      "let /* between */ x /* the */ = /* children */ 1; // and after",
      "const el = <div a=\"1\" {...p}>{x}<Y.Z b={c} /></div>;",
      "switch (x) { case 1: f(); default: g(); } try { h(); } catch ({ e }) {} finally {}",
      // Broken text: the parser recovers with ERROR and MISSING nodes.
      "function (a, { b: } => class extends { x: number = ; }",
      "import { a, from 'b'; export { c as } ; interface X { y: ; }",
      "if (a { b( } else {",
      // Nesting deeper than the walks keep in place: a long list, and a deep expression.
      [] {
        std::string list;
        for (int i = 0; i < 10000; ++i) {
          list += "x;";
        }
        return list;
      }(),
      std::string(60, '(') + "x" + std::string(60, ')') + ";",
  };
  const SourceType grammars[] = {
      {SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOff},
      {SourceLanguage::kTypeScript, ModuleKind::kModule, Jsx::kOn},
      {SourceLanguage::kJavaScript, ModuleKind::kModule, Jsx::kOn},
  };
  for (const SourceType& type : grammars) {
    for (const std::string& src : snippets) {
      SCOPED_TRACE(src);
      EXPECT_TRUE(one_pass_lookups_agree_everywhere(parse_source(src, type)));
    }
  }
  // Real files: the fixtures of this repository and, when the test tools are installed, a
  // spread of the published package trees (TypeScript sources, ES and CommonJS builds,
  // declarations).
  const std::filesystem::path root(AW_SOURCE_DIR);
  const std::filesystem::path real = root / "tests/tools/real-trees/node_modules";
  std::vector<std::filesystem::path> files;
  for (const auto& dir : {root / "tests/fixtures", root / "fuzz/corpus/ts_walk_fuzzer",
                          real / "rxjs/src", real / "rxjs/dist/cjs", real / "date-fns",
                          real / "zod/lib", real / "zod/src"}) {
    std::vector<std::filesystem::path> here;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if (it->is_regular_file(ec) &&
          (ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".mjs" || ext == ".cjs" ||
           it->path().parent_path().filename() == "ts_walk_fuzzer")) {
        here.push_back(it->path());
      }
    }
    std::sort(here.begin(), here.end());
    // Every file of the small folders, about a hundred of each large one.
    const std::size_t step = std::max<std::size_t>(1, here.size() / 100);
    for (std::size_t i = 0; i < here.size(); i += step) {
      files.push_back(here[i]);
    }
  }
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(
        one_pass_lookups_agree_everywhere(parse_source(text.str(), source_type_for_path(path.string()))));
  }
}

}  // namespace
}  // namespace aw::ts
