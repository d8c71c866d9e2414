// Module declarations and exports. Namespace bodies are handled from a work list rather than
// by recursion; inside a namespace nothing is appended to the ordered lists, so the order in
// which bodies are taken from the list changes nothing.
#include "extract-ts/declarations.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "base/result.h"
#include "extract-ts/expressions.h"
#include "extract-ts/file_code.h"
#include "extract-ts/internal/traverse.h"

namespace aw::ts {

namespace {

// The `x = require("m")` clause of an import statement, or null. The clause holds its `=`, so a
// statement whose text has none has no clause, and its children need no look.
TSNode require_clause(const Syntax& s, TSNode import) {
  // The text test can only rule a clause out. For `import x from "a=b"` it passes, and the search
  // of the children then finds none.
  if (s.text(import).find('=') == std::string_view::npos) {
    return TSNode{};
  }
  return s.child_of_kind(import, Kind::kImportRequireClause);
}

// The name an export statement declares when it is written plainly, words and blanks only:
// `export class A`, `export interface A`, `export enum A`, `export type A`, `export function a`.
// Each declares a type; none for any other statement.
// The bytes `plain_exported_type_name` tells apart, by a table: every statement is read so.
enum CharClass : std::uint8_t { kOtherChar, kBlank, kWordChar };
// Filled at compile time. Bytes that neither loop sets keep the value 0, which is `kOtherChar`;
// that includes the bytes from 0x80 up.
constexpr auto kCharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) {
    classes[c] = kBlank;
  }
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '$') {
      classes[static_cast<std::size_t>(c)] = kWordChar;
    }
  }
  return classes;
}();

// `export class A {}` gives `A`. Forms with something else after `export` give none, such as
// `export default class A`, `export const a` or `export abstract class A`. So do `export type { A
// }` and `export function* g`, where no word follows the keyword.
std::optional<std::string_view> plain_exported_type_name(std::string_view text) {
  auto blank = [](char c) { return kCharClasses[static_cast<unsigned char>(c)] == kBlank; };
  auto word = [](char c) { return kCharClasses[static_cast<unsigned char>(c)] == kWordChar; };
  std::size_t i = 0;
  // The next word after blanks; empty when no blank comes first or no word follows.
  auto next_word = [&] {
    const std::size_t from = i;
    while (i < text.size() && blank(text[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && word(text[i])) {
      ++i;
    }
    // A word must be set off by a blank; without this test `exportclass A` would be read as
    // `export class A`.
    return start > from ? text.substr(start, i - start) : std::string_view();
  };
  if (text.substr(0, 6) != "export") {
    return std::nullopt;
  }
  i = 6;
  const std::string_view keyword = next_word();
  if (keyword != "class" && keyword != "interface" && keyword != "enum" && keyword != "type" &&
      keyword != "function") {
    return std::nullopt;
  }
  // The name must not begin with a digit and must be followed by at least one more byte, so a text
  // that stops right after the name is left to the tree.
  const std::string_view name = next_word();
  // A name that goes on in other bytes (an escape, a letter beyond ASCII) is left to the tree.
  if (name.empty() || (name.front() >= '0' && name.front() <= '9') || i == text.size() ||
      text[i] == '\\' || static_cast<unsigned char>(text[i]) >= 0x80) {
    return std::nullopt;
  }
  return name;
}

// A namespace body waiting to be read: its statements, and the dotted path under which their names
// are declared, such as `A.B`.
struct Body {
  std::vector<TSNode> statements;
  std::optional<std::string> prefix;
};

// Walks the statements of one module and fills the record. `statement` sorts a statement into one
// of three paths: exports, declarations, or CommonJS assignments. Names end up in `declare_name`
// or, where a local name is only paired with an exported one, in the record's bindings. Namespace
// bodies met on the way go to `work_`, which `run` empties afterwards. It keeps references to the
// record and the syntax, so both must outlive it.
class Collector {
 public:
  Collector(ModuleDeclarations& r, const Syntax& s) : r_(r), s_(s) {}

  // The statements that declare a type among `statements` themselves (not in namespaces).
  std::size_t run(const std::vector<TSNode>& statements, const std::optional<std::string>& prefix) {
    // Counting covers the caller's own statements. Bodies from the work list are read with it off,
    // or types inside namespaces would be counted too.
    counting_ = true;
    for (TSNode stmt : statements) {
      statement(stmt, prefix);
    }
    counting_ = false;
    while (!work_.empty()) {
      // Moved out before the pop, because reading the statements can push nested bodies and
      // reallocate `work_`; a reference to its last element would dangle.
      Body b = std::move(work_.back());
      work_.pop_back();
      for (TSNode stmt : b.statements) {
        statement(stmt, b.prefix);
      }
    }
    return types_;
  }

 private:
  static std::vector<TSNode> block_statements(const Syntax& s, TSNode block) {
    // A list of its own and not `children_`: the statements wait in `work_` while that buffer is
    // filled again for other nodes.
    std::vector<TSNode> out;
    s.named_children_into(block, out);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](TSNode c) {
                               const Kind k = s.kind(c);
                               return k == Kind::kComment || k == Kind::kHtmlComment;
                             }),
              out.end());
    return out;
  }

  // The named children of `n` in one pass, into the collector's buffer: a loop over them calls
  // nothing that reads children into it again.
  const std::vector<TSNode>& named_children(TSNode n) {
    s_.named_children_into(n, children_);
    return children_;
  }

  // Records a name under its full path: prefix `A` and name `B` give `A.B`. An exported name goes
  // to `exported_names` and gets an export entry at the top level, but goes to `exported_paths`
  // alone inside a namespace. `declared` receives it in both cases.
  void declare_name(const std::optional<std::string>& prefix, std::string name, bool exported) {
    std::string q = prefix ? *prefix + "." + name : std::string();
    std::string& key = prefix ? q : name;
    const std::size_t hash = NameSet::hash(key);  // the same in both sets
    // The key is copied into the export set because it is still needed. Without a prefix `key`
    // refers to `name` itself, so the move into `declared` has to come last.
    if (exported) {
      (prefix ? r_.exported_paths : r_.exported_names).insert(key, hash);
      if (!prefix) {
        // Shared by both sides; a name set hashes as `recent_text` does, so the hash serves.
        model::SharedString text(recent_text(name, hash));
        // The elements of a braced list are evaluated from left to right, so the copy is made
        // before the text is moved. The entry is added even if the name was in the set already.
        r_.exports.push_back(ExportLocal{text, std::move(text)});
      }
    }
    r_.declared.insert(std::move(key), hash);
  }

  // `namespace A.B.C { }`: the dotted name as its parts.
  std::vector<std::string> namespace_parts(TSNode name) const {
    // The outermost node holds the last part, so `A.B.C` is collected as C, B, A and turned round
    // at the end.
    std::vector<std::string> parts;
    TSNode x = name;
    while (s_.kind(x) == Kind::kNestedIdentifier || s_.kind(x) == Kind::kMemberExpression) {
      TSNode prop = s_.field(x, Field::kProperty);
      parts.emplace_back(s_.text(prop));
      x = s_.field(x, Field::kObject);
    }
    parts.emplace_back(s_.text(x));
    return std::vector<std::string>(parts.rbegin(), parts.rend());
  }

  // Declares the path step by step. `namespace A.B { }` without `export` declares `A` as not
  // exported and `A.B` as an exported path, then queues the body under the prefix `A.B`.
  void collect_namespace(TSNode decl, const std::optional<std::string>& prefix, bool exported) {
    auto parts = namespace_parts(s_.field(decl, Field::kName));
    std::optional<std::string> p = prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // The inner parts of a dotted name are always exported within it.
      declare_name(p, parts[i], i == 0 ? exported : true);
      p = p ? *p + "." + parts[i] : parts[i];
    }
    TSNode body = s_.field(decl, Field::kBody);
    // A namespace without a block still declares its names; it just has no body to queue.
    if (s_.kind(body) == Kind::kStatementBlock) {
      work_.push_back({block_statements(s_, body), p});
    }
  }

  // At the top level, a name that an import already binds is not declared again, as in `const x =
  // require("m")`. The record's `import_bindings` must therefore be filled before the collector
  // runs. Inside a namespace the name is part of a path and cannot be such a binding, so the test
  // is skipped.
  void variable_name(const std::optional<std::string>& prefix, std::string name, bool exported) {
    if (!prefix && r_.import_bindings.count(name) > 0) {
      return;
    }
    declare_name(prefix, std::move(name), exported);
  }

  // Declares the names of one declaration, under `prefix` if there is one. An ambient declaration
  // is unwrapped and read again as the declaration inside it, with the same `exported` flag.
  void collect_declaration(TSNode decl, const std::optional<std::string>& prefix, bool exported) {
    switch (s_.kind(decl)) {
      case Kind::kAmbientDeclaration: {
        TSNode inner = first_code_child(s_, decl);
        if (s_.kind(inner) != Kind::kStatementBlock) {  // `declare global { }` records nothing
          collect_declaration(inner, prefix, exported);
        }
        return;
      }
      case Kind::kLexicalDeclaration:
      case Kind::kVariableDeclaration: {
        for (TSNode d : named_children(decl)) {
          if (s_.kind(d) != Kind::kVariableDeclarator) {
            continue;
          }
          // One declarator can declare several names, as `const { a, b } = x` does.
          for (auto& n : pattern_names(s_, s_.field(d, Field::kName))) {
            variable_name(prefix, std::move(n), exported);
          }
        }
        return;
      }
      case Kind::kFunctionDeclaration:
      case Kind::kGeneratorFunctionDeclaration:
      case Kind::kFunctionSignature:
      case Kind::kClassDeclaration:
      case Kind::kAbstractClassDeclaration:
      case Kind::kTypeAliasDeclaration:
      case Kind::kInterfaceDeclaration:
      case Kind::kEnumDeclaration: {
        TSNode name = s_.field(decl, Field::kName);
        // A declaration without a name, as in `export default class { }`, has nothing to record
        // here.
        if (!is_null(name)) {
          declare_name(prefix, std::string(s_.text(name)), exported);
        }
        return;
      }
      case Kind::kInternalModule:
      case Kind::kModule: {
        TSNode name = s_.field(decl, Field::kName);
        if (s_.kind(name) == Kind::kString) {  // `declare module "m" { }` records nothing
          return;
        }
        collect_namespace(decl, prefix, exported);
        return;
      }
      case Kind::kImportAlias: {
        // For `import x = A.B` the first code child is `x`. It goes through `variable_name`, so an
        // imported name of the same spelling wins at the top level.
        TSNode alias = first_code_child(s_, decl);
        if (s_.kind(alias) == Kind::kIdentifier) {
          variable_name(prefix, std::string(s_.text(alias)), exported);
        }
        return;
      }
      case Kind::kImportStatement: {
        // `import x = require("m")` declares `x` here unless the import bindings hold it already,
        // which can happen only at the top level.
        TSNode clause = require_clause(s_, decl);
        TSNode alias = first_code_child(s_, clause);
        if (s_.kind(alias) == Kind::kIdentifier) {
          variable_name(prefix, std::string(s_.text(alias)), exported);
        }
        return;
      }
      default:
        return;
    }
  }

  // Counts a statement, or an exported declaration, that declares a type.
  void count_type(TSNode decl) {
    Kind k = s_.kind(decl);
    // `declare class A` counts as the class inside it.
    if (k == Kind::kAmbientDeclaration) {
      k = s_.kind(first_code_child(s_, decl));
    }
    // Functions count as types here, variables and namespaces do not. The keywords accepted by
    // `plain_exported_type_name` must all lead to kinds in this list, since that path counts
    // without looking at the tree.
    switch (k) {
      case Kind::kFunctionDeclaration:
      case Kind::kGeneratorFunctionDeclaration:
      case Kind::kFunctionSignature:
      case Kind::kClassDeclaration:
      case Kind::kAbstractClassDeclaration:
      case Kind::kTypeAliasDeclaration:
      case Kind::kInterfaceDeclaration:
      case Kind::kEnumDeclaration:
        ++types_;
        break;
      default:
        break;
    }
  }

  // The kinds that `collect_declaration` handles, apart from import statements, which `statement`
  // passes on only when they have a require clause. A kind added to one switch has to be added to
  // the other.
  static bool is_declaration_kind(Kind k) {
    switch (k) {
      case Kind::kAmbientDeclaration:
      case Kind::kLexicalDeclaration:
      case Kind::kVariableDeclaration:
      case Kind::kFunctionDeclaration:
      case Kind::kGeneratorFunctionDeclaration:
      case Kind::kFunctionSignature:
      case Kind::kClassDeclaration:
      case Kind::kAbstractClassDeclaration:
      case Kind::kTypeAliasDeclaration:
      case Kind::kInterfaceDeclaration:
      case Kind::kEnumDeclaration:
      case Kind::kInternalModule:
      case Kind::kModule:
      case Kind::kImportAlias:
        return true;
      default:
        return false;
    }
  }

  // The names in an export clause may be strings, as in `export { a as "b-c" }`; for those the
  // value is wanted, not the quoted text.
  std::string specifier_name(TSNode n) const {
    return s_.kind(n) == Kind::kString ? s_.string_value(n) : std::string(s_.text(n));
  }

  // Whether an export statement has a `default`: its keyword stands before the declaration, so
  // a statement whose text up to the declaration lacks the word has none.
  bool exports_default(TSNode stmt, TSNode decl) const {
    // The text can only rule the keyword out: a comment that holds the word still leads to the
    // look at the children. Without a declaration there is no such head to search, so the tree is
    // asked at once.
    if (!is_null(decl)) {
      const std::string_view head =
          s_.source().substr(start_of(stmt), start_of(decl) - start_of(stmt));
      if (head.find("default") == std::string_view::npos) {
        return false;
      }
    }
    return s_.has_child(stmt, Kind::kDefaultKw);
  }

  // Tries the forms in a fixed order: `default`, a declaration, a re-export with a source, a plain
  // clause, and last `export =`. Inside a namespace only exported declarations are recorded; the
  // other forms return early.
  void export_statement(TSNode stmt, const std::optional<std::string>& prefix) {
    TSNode decl = s_.field(stmt, Field::kDeclaration);
    if (counting_) {
      count_type(decl);
    }
    if (exports_default(stmt, decl)) {
      if (prefix) {
        return;
      }
      // `export default` is followed either by a declaration or by an expression, which the tree
      // keeps in different fields.
      TSNode d = !is_null(decl) ? decl : s_.field(stmt, Field::kValue);
      Kind k = s_.kind(d);
      // True for forms that declare something themselves. `export default function f() {}`
      // declares `f`, and `export default class {}` gets the local name `default`. A function or
      // class expression with a name of its own, in parentheses for instance, is not among them.
      bool named_form =
          k == Kind::kFunctionDeclaration || k == Kind::kGeneratorFunctionDeclaration ||
          k == Kind::kClassDeclaration || k == Kind::kAbstractClassDeclaration ||
          k == Kind::kInterfaceDeclaration ||
          ((k == Kind::kFunctionExpression || k == Kind::kGeneratorFunction || k == Kind::kClass) &&
           is_null(s_.field(d, Field::kName)));
      if (named_form) {
        TSNode name = s_.field(d, Field::kName);
        std::string n = is_null(name) ? "default" : std::string(s_.text(name));
        r_.declared.insert(n);
        // The set receives the local name `f`, not `default`; the link between the two is the
        // export entry added next.
        r_.exported_names.insert(n);
        r_.exports.push_back(ExportLocal{"default", n});
        return;
      }
      // `export default foo` pairs the local `foo` with `default`. An expression that does not
      // come down to an identifier records nothing.
      TSNode u = unwrap_expression(s_, d);
      if (s_.kind(u) == Kind::kIdentifier) {
        r_.bindings.push_back({std::string(s_.text(u)), "default"});
      }
      return;
    }
    if (!is_null(decl)) {
      collect_declaration(decl, prefix, true);
      return;
    }
    if (prefix) {
      return;
    }
    TSNode source = s_.field(stmt, Field::kSource);
    TSNode clause = s_.child_of_kind(stmt, Kind::kExportClause);
    if (!is_null(source)) {
      std::string spec = s_.string_value(source);
      if (!is_null(clause)) {
        for (TSNode e : named_children(clause)) {
          if (s_.kind(e) != Kind::kExportSpecifier) {
            continue;
          }
          // For `export { a as b } from "m"`, `a` is the name in the other module and `b` the name
          // exported here; without an alias both are `a`.
          std::string local = specifier_name(s_.field(e, Field::kName));
          TSNode alias = s_.field(e, Field::kAlias);
          std::string exported = is_null(alias) ? local : specifier_name(alias);
          r_.exports.push_back(ExportFrom{exported, spec, ImportedNamed{local}});
        }
        return;
      }
      // `export * as ns from "m"` exports one name that stands for the whole module, while the
      // bare `export * from "m"` falls through to the `ExportAll` entry.
      TSNode ns = s_.child_of_kind(stmt, Kind::kNamespaceExport);
      if (!is_null(ns)) {
        TSNode name = first_code_child(s_, ns);
        r_.exports.push_back(ExportFrom{specifier_name(name), spec, ImportedNamespace{}});
        return;
      }
      r_.exports.push_back(ExportAll{spec});
      return;
    }
    if (!is_null(clause)) {
      for (TSNode e : named_children(clause)) {
        if (s_.kind(e) != Kind::kExportSpecifier) {
          continue;
        }
        std::string local = specifier_name(s_.field(e, Field::kName));
        TSNode alias = s_.field(e, Field::kAlias);
        // Without a source the specifier names something local, so a pair goes to the bindings:
        // `export { a as b }` gives {a, b}, and `export { a }` gives {a, a}.
        r_.bindings.push_back({local, is_null(alias) ? local : specifier_name(alias)});
      }
      return;
    }
    if (s_.has_child(stmt, Kind::kEqualsKw)) {  // `export = x`
      TSNode u = unwrap_expression(s_, first_code_child(s_, stmt));
      if (s_.kind(u) == Kind::kIdentifier) {
        r_.bindings.push_back({std::string(s_.text(u)), "default"});
      }
    }
  }

  // Reads assignments to `module.exports` and `exports` as exports. A right-hand side counts where
  // it is an identifier, or an object literal assigned to `module.exports` as a whole. Other
  // statements fall out at the first test they fail.
  void commonjs(TSNode stmt) {
    TSNode e = unwrap_expression(s_, first_code_child(s_, stmt));
    if (s_.kind(e) != Kind::kAssignmentExpression) {
      return;
    }
    TSNode left = s_.field(e, Field::kLeft);
    if (s_.kind(left) != Kind::kMemberExpression ||
        s_.kind(s_.field(left, Field::kProperty)) != Kind::kPropertyIdentifier) {
      return;
    }
    auto chain = member_chain_segments(s_, s_.field(left, Field::kObject));
    if (!chain) {
      return;
    }
    // The chain of the object plus the property gives the full path: `module.exports.foo = bar`
    // becomes `module`, `exports`, `foo`.
    chain->emplace_back(s_.text(s_.field(left, Field::kProperty)));
    TSNode right = unwrap_expression(s_, s_.field(e, Field::kRight));
    const auto& c = *chain;
    std::optional<std::string> name;
    // Both spellings give the same binding: `module.exports.foo = bar` and `exports.foo = bar`
    // each pair `bar` with `foo`. Longer chains, such as `exports.a.b`, match neither.
    if (c.size() == 3 && c[0] == "module" && c[1] == "exports") {
      name = c[2];
    } else if (c.size() == 2 && c[0] == "exports") {
      name = c[1];
    }
    if (name) {
      if (s_.kind(right) == Kind::kIdentifier) {
        r_.bindings.push_back({std::string(s_.text(right)), *name});
      }
      return;
    }
    if (!(c.size() == 2 && c[0] == "module" && c[1] == "exports")) {
      return;
    }
    // `module.exports = Foo` pairs `Foo` with `default`.
    if (s_.kind(right) == Kind::kIdentifier) {
      r_.bindings.push_back({std::string(s_.text(right)), "default"});
      return;
    }
    if (s_.kind(right) != Kind::kObject) {
      return;
    }
    // `module.exports = { a, b: c }` gives the bindings {a, a} and {c, b}. Spreads, methods and
    // values that are not identifiers are passed over.
    for (TSNode p : named_children(right)) {
      if (s_.kind(p) == Kind::kShorthandPropertyIdentifier) {
        std::string n(s_.text(p));
        r_.bindings.push_back({n, n});
        continue;
      }
      if (s_.kind(p) != Kind::kPair) {
        continue;
      }
      auto key = static_key_name(s_, s_.field(p, Field::kKey));
      TSNode v = unwrap_expression(s_, s_.field(p, Field::kValue));
      if (key && s_.kind(v) == Kind::kIdentifier) {
        r_.bindings.push_back({std::string(s_.text(v)), *key});
      }
    }
  }

  // Routes one statement to its reader. Statements that fit no branch, such as loops or plain
  // imports, record nothing.
  void statement(TSNode stmt, const std::optional<std::string>& prefix) {
    Kind k = s_.kind(stmt);
    // An export is left out here because it counts by the declaration inside it, which its own
    // branch below takes care of.
    if (counting_ && k != Kind::kExportStatement) {
      count_type(stmt);
    }
    if (k == Kind::kExpressionStatement &&
        s_.kind(first_code_child(s_, stmt)) == Kind::kInternalModule) {
      // The grammar reads a bare `namespace N { }` as an expression statement.
      stmt = first_code_child(s_, stmt);
      k = Kind::kInternalModule;
    }
    if (k == Kind::kExportStatement) {
      // The usual export is read on its text; its parts need no look.
      if (!ts_node_has_error(stmt)) {
        if (const auto name = plain_exported_type_name(s_.text(stmt))) {
          // This path skips `export_statement`, so it has to count the type itself. A statement
          // with a syntax error does not get here, since its text may not be what the tree holds.
          types_ += counting_ ? 1 : 0;
          declare_name(prefix, std::string(*name), true);
          return;
        }
      }
      export_statement(stmt, prefix);
      return;
    }
    if (is_declaration_kind(k)) {
      collect_declaration(stmt, prefix, false);
      return;
    }
    // Other imports declare nothing; their names are the concern of `collect_import_bindings`.
    if (k == Kind::kImportStatement && !is_null(require_clause(s_, stmt))) {
      collect_declaration(stmt, prefix, false);
      return;
    }
    // CommonJS assignments are read at the top level alone; inside a namespace they are ignored.
    if (k == Kind::kExpressionStatement && !prefix) {
      commonjs(stmt);
    }
  }

  ModuleDeclarations& r_;
  const Syntax& s_;
  // Bodies still to be read, taken from the back.
  std::vector<Body> work_;
  std::vector<TSNode> children_;  // see `named_children`
  // True only during the first loop of `run`.
  bool counting_ = false;
  std::size_t types_ = 0;
};

}  // namespace

// Adds to `record` and returns the number of the given statements that declare a type.
// `record.import_bindings` must be complete by then, as it keeps imported names from being
// declared again. With a prefix, the statements are treated as the content of that namespace.
std::size_t collect_module_declarations(ModuleDeclarations& record,
                                        const Syntax& s,
                                        const std::vector<TSNode>& statements,
                                        const std::optional<std::string>& prefix) {
  return Collector(record, s).run(statements, prefix);
}

// The two-argument `insert` relies on the caller passing exactly this hash. With another one the
// name would sit in a place where `contains` does not look.
std::size_t NameSet::hash(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

bool NameSet::insert(std::string name) {
  // Taken on a line of its own: within one call, the order in which the move and the hash are
  // evaluated is not fixed.
  const std::size_t h = hash(name);
  return insert(std::move(name), h);
}

// Adds a name unless it is present, and reports whether it was added. The names stay in insertion
// order in `names_`, with their hashes at the same index in `hashes_`; `places_` is an
// open-addressed index over both.
bool NameSet::insert(std::string name, std::size_t hash) {
  // Keeps at least half of the places free, which is what ends the search in `place_of`. A table
  // of 32 takes 16 names; for the 17th, 17 * 2 = 34 > 32 makes it grow to 64.
  if ((names_.size() + 1) * 2 > places_.size()) {
    grow();
  }
  const std::size_t at = place_of(name, hash);
  if (places_[at] != 0) {
    return false;
  }
  names_.push_back(std::move(name));
  hashes_.push_back(hash);
  // A place holds the index plus one, so that 0 can mean free. After the push, the size is that
  // number.
  places_[at] = static_cast<std::uint32_t>(names_.size());
  return true;
}

bool NameSet::contains(std::string_view name) const {
  // The test for an empty table must come first: `place_of` would otherwise compute a mask from
  // size 0 and read outside the table.
  return !places_.empty() && places_[place_of(name, hash(name))] != 0;
}

// Moves the names of `other` into this set and leaves `other` empty. An empty set just takes over
// the whole table; otherwise the stored hashes are reused, and new names follow the present ones
// in their old order.
void NameSet::merge(NameSet& other) {
  if (names_.empty()) {
    std::swap(*this, other);
  } else {
    for (std::size_t i = 0; i < other.names_.size(); ++i) {
      insert(std::move(other.names_[i]), other.hashes_[i]);
    }
  }
  other = NameSet();
}

// Returns the place that holds the name, or else the free place where it belongs. The size is a
// power of two, so the mask does the work of a remainder: with 32 places, hash 70 starts at 70 &
// 31 = 6. The search then goes on place by place and wraps at the end. The table must not be empty
// and must have a free place.
std::size_t NameSet::place_of(std::string_view name, std::size_t hash) const {
  const std::size_t mask = places_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t p = places_[at];
    // The hashes are compared first, so names are compared only when their hashes agree.
    if (p == 0 || (hashes_[p - 1] == hash && names_[p - 1] == name)) {
      return at;
    }
  }
}

void NameSet::grow() {
  // The table starts at 32 places and doubles, which keeps its size a power of two. All places are
  // cleared, as an index may belong elsewhere under the wider mask.
  places_.assign(places_.empty() ? 32 : places_.size() * 2, 0);
  // The names the table holds before it grows again.
  names_.reserve(places_.size() / 2);
  hashes_.reserve(places_.size() / 2);
  const std::size_t mask = places_.size() - 1;
  // Fills the places again from the stored hashes. The names are distinct already, so a free place
  // is all that is looked for and no name is compared.
  for (std::size_t i = 0; i < hashes_.size(); ++i) {
    std::size_t at = hashes_[i] & mask;
    while (places_[at] != 0) {
      at = (at + 1) & mask;
    }
    places_[at] = static_cast<std::uint32_t>(i + 1);
  }
}

// Asks for every step of the path to be exported: for `A.B.C`, `A` must be in `exported_names`,
// and `A.B` and `A.B.C` in `exported_paths`. The first step that is missing ends the search.
bool dotted_name_is_known(const ModuleDeclarations& record, std::string_view name) {
  std::size_t dot = name.find('.');
  // Most names have one part: that is looked up where it is written, with no copy made.
  if (record.exported_names.count(name.substr(0, dot)) == 0) {
    return false;
  }
  if (dot == std::string_view::npos) {
    return true;
  }
  std::string path(name.substr(0, dot));
  while (dot != std::string_view::npos) {
    std::size_t next = name.find('.', dot + 1);
    path += ".";
    // Takes one part. In `A.B.C` the first dot is at 1 and the next at 3, so the length is 3 - 1 -
    // 1 = 1, which is `B`. For the last part the length is `npos`, the rest of the name.
    path += name.substr(dot + 1, next == std::string_view::npos ? next : next - dot - 1);
    if (record.exported_paths.count(path) == 0) {
      return false;
    }
    dot = next;
  }
  return true;
}

namespace {

// Binds the local name of an import specifier (its alias, else the name imported) to the name
// it imports from `spec`.
void bind_specifier(const Syntax& s,
                    const std::string& spec,
                    TSNode name,
                    TSNode alias,
                    std::map<std::string, ImportBinding>& out) {
  std::string imported =
      s.kind(name) == Kind::kString ? s.string_value(name) : std::string(s.text(name));
  // `{ a as b }` binds `b` to the imported `a`; without an alias the local and the imported name
  // are the same.
  std::string local = is_null(alias) ? imported : std::string(s.text(alias));
  model::SharedString shared(recent_text(imported));  // names recur across modules
  // `emplace` leaves an existing entry alone, so the first binding of a local name stays. The same
  // holds for the other insertions into this map.
  out.emplace(local, ImportBinding{spec, ImportedNamed{std::move(shared)}});
}

// Binds the name of `import x = require("m")` to the module it names.
void bind_require_clause(const Syntax& s, TSNode req, std::map<std::string, ImportBinding>& out) {
  TSNode alias = first_code_child(s, req);
  TSNode src = s.field(req, Field::kSource);
  // Both parts are tested, so a clause that lacks its name or its string binds nothing.
  if (s.kind(alias) == Kind::kIdentifier && s.kind(src) == Kind::kString) {
    out.emplace(std::string(s.text(alias)), ImportBinding{s.string_value(src), ImportedModule{}});
  }
}

// The names an import statement binds, read from its children: for a statement with errors,
// whose children the record may read otherwise.
void read_import_bindings(const Syntax& s,
                          TSNode stmt,
                          std::map<std::string, ImportBinding>& out,
                          std::vector<TSNode>& parts,
                          std::vector<TSNode>& inner) {
  // `parts` and `inner` are buffers of the caller, reused from statement to statement. Two are
  // needed because the specifiers are read while the loop over the clause is still running.
  if (TSNode req = require_clause(s, stmt); !is_null(req)) {
    bind_require_clause(s, req, out);
    return;
  }
  TSNode src = s.field(stmt, Field::kSource);
  TSNode clause = s.child_of_kind(stmt, Kind::kImportClause);
  // A statement without a clause, such as `import "m"`, binds no name.
  if (s.kind(src) != Kind::kString || is_null(clause)) {
    return;
  }
  std::string spec = s.string_value(src);
  s.named_children_into(clause, parts);
  for (TSNode c : parts) {
    switch (s.kind(c)) {
      case Kind::kIdentifier:
        // A default import is bound as the module, the same kind of binding that `import x =
        // require("m")` gets.
        out.emplace(std::string(s.text(c)), ImportBinding{spec, ImportedModule{}});
        break;
      case Kind::kNamespaceImport: {
        TSNode n = first_code_child(s, c);
        out.emplace(std::string(s.text(n)), ImportBinding{spec, ImportedNamespace{}});
        break;
      }
      case Kind::kNamedImports: {
        s.named_children_into(c, inner);
        for (TSNode e : inner) {
          if (s.kind(e) != Kind::kImportSpecifier) {
            continue;
          }
          bind_specifier(s, spec, s.field(e, Field::kName), s.field(e, Field::kAlias), out);
        }
        break;
      }
      default:
        break;
    }
  }
}

// The same from the statement's record. In a tree without errors the only string among the
// statement's children is its source, and a specifier whose local name starts it has no alias.
void record_import_bindings(const Syntax& s,
                            const ImportStatements& imports,
                            const ImportStatement& r,
                            std::map<std::string, ImportBinding>& out) {
  // Must give the same bindings as `read_import_bindings`, with the nodes already at hand in the
  // record and few look-ups in the tree.
  if (!is_null(r.require_clause)) {
    bind_require_clause(s, r.require_clause, out);
    return;
  }
  if (is_null(r.string) || is_null(r.import_clause)) {
    return;
  }
  std::string spec = s.string_value(r.string);
  // The names of all statements share one list, of which this statement owns `name_count` entries
  // from `first_name` on.
  for (std::uint32_t i = r.first_name; i < r.first_name + r.name_count; ++i) {
    const ClauseName& c = imports.names[i];
    switch (c.form) {
      case ClauseName::Form::kDefault:
        out.emplace(std::string(s.text(c.local)), ImportBinding{spec, ImportedModule{}});
        break;
      case ClauseName::Form::kNamespace:
        out.emplace(std::string(s.text(c.local)), ImportBinding{spec, ImportedNamespace{}});
        break;
      case ClauseName::Form::kSpecifier: {
        // In `{ a }` the local name starts where the specifier does, so it is the imported name as
        // well. In `{ a as b }` the local `b` starts later, and the name and alias are then read
        // from the fields.
        const bool plain = !is_null(c.local) && start_of(c.local) == start_of(c.part);
        bind_specifier(s, spec, plain ? c.local : s.field(c.part, Field::kName),
                       plain ? TSNode{} : s.field(c.part, Field::kAlias), out);
        break;
      }
    }
  }
}

}  // namespace

// For callers without a record of the imports: reads the statements, then their names, and passes
// both on to the overload below.
std::map<std::string, ImportBinding> collect_import_bindings(
    const Syntax& s, const std::vector<TSNode>& statements) {
  ImportStatements imports = read_import_statements(s, statements);
  read_imported_names(s, imports);
  return collect_import_bindings(s, statements, imports);
}

// Maps local names to what they import, from import statements and from top-level `require` calls.
// `imports` must have been read from the same `statements`, as the two are walked side by side.
std::map<std::string, ImportBinding> collect_import_bindings(const Syntax& s,
                                                             const std::vector<TSNode>& statements,
                                                             const ImportStatements& imports) {
  std::map<std::string, ImportBinding> out;
  // The named children of a statement's part and of a part of that, each read in one pass.
  std::vector<TSNode> parts;
  std::vector<TSNode> inner;
  std::size_t next_import = 0;
  for (TSNode stmt : statements) {
    Kind k = s.kind(stmt);
    if (k == Kind::kImportStatement) {
      // The record holds one entry per import statement, in source order. These checks stop a
      // record that belongs to other statements from binding wrong names.
      AW_CHECK(next_import < imports.statements.size());
      const ImportStatement& r = imports.statements[next_import++];
      AW_CHECK(ts_node_eq(r.node, stmt));
      // The shortcuts taken for a record hold in a tree without errors; a statement with errors is
      // read from its children again.
      if (r.has_error) {
        read_import_bindings(s, stmt, out, parts, inner);
      } else {
        record_import_bindings(s, imports, r, out);
      }
      continue;
    }
    // An exported `const x = require("m")` is an export statement, so it is not looked into here.
    if (k != Kind::kLexicalDeclaration && k != Kind::kVariableDeclaration) {
      continue;
    }
    s.named_children_into(stmt, parts);
    for (TSNode d : parts) {
      if (s.kind(d) != Kind::kVariableDeclarator) {
        continue;
      }
      // The value itself must be the call once it is unwrapped: `require("m").x` is a member
      // expression and binds nothing.
      TSNode value = unwrap_expression(s, s.field(d, Field::kValue));
      if (s.kind(value) != Kind::kCallExpression) {
        continue;
      }
      TSNode callee = s.field(value, Field::kFunction);
      // The argument has to be a string literal, because the name of the module must be known from
      // the text.
      TSNode arg = internal::first_argument(s, value);
      if (s.kind(callee) != Kind::kIdentifier || s.text(callee) != "require" ||
          s.kind(arg) != Kind::kString) {
        continue;
      }
      std::string spec = s.string_value(arg);
      TSNode name = s.field(d, Field::kName);
      if (s.kind(name) == Kind::kIdentifier) {
        // `const x = require("m")` binds `x` to the module as a whole.
        out.emplace(std::string(s.text(name)), ImportBinding{spec, ImportedModule{}});
        continue;
      }
      if (s.kind(name) != Kind::kObjectPattern) {
        continue;
      }
      // Read into `inner`, since the outer loop is still going over `parts`.
      s.named_children_into(name, inner);
      for (TSNode p : inner) {
        // `const { a, b: c } = require("m")` binds `a` to the export `a` and `c` to the export
        // `b`. Rest elements, defaults and nested patterns match neither branch or have no
        // identifier as their value, and are skipped.
        if (s.kind(p) == Kind::kShorthandPropertyIdentifierPattern) {
          std::string n(s.text(p));
          out.emplace(n, ImportBinding{spec, ImportedNamed{n}});
        } else if (s.kind(p) == Kind::kPairPattern) {
          auto key = static_key_name(s, s.field(p, Field::kKey));
          TSNode v = s.field(p, Field::kValue);
          if (key && s.kind(v) == Kind::kIdentifier) {
            out.emplace(std::string(s.text(v)), ImportBinding{spec, ImportedNamed{*key}});
          }
        }
      }
    }
  }
  return out;
}

}  // namespace aw::ts
