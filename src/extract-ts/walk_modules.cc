// The es6 and amd walks of the module-system view, and the loose-parse flag of JSX sources.
#include <limits>
#include <optional>
#include <string>

#include "extract-ts/internal/traverse.h"
#include "extract-ts/internal/walks.h"
#include "extract-ts/pipeline.h"

namespace aw::ts::internal {

using model::DependencyType;
using model::ModuleSystem;

namespace {

// Finds module dependencies in a parsed source and appends them as records to the caller's vector.
// es6_walk and amd_walk go over the walk roots of a whole tree, while walk_statement_for_view
// takes one statement and collects es6 and cjs records together. These three search only where a
// set of candidate positions leads them, and the two tree walks build that set themselves when the
// caller passes null. The entry callback of a traversal returns false to keep the walk out of a
// node's children. Finds in JSX text also depend on loose_parse_flag, which es6_walk computes at
// most once.
Span span_of(TSNode n) {
  return Span{start_of(n), ts_node_end_byte(n)};
}

// walk_statement_for_view looks for an import type only directly below one of these kinds. A type
// elsewhere, such as the value of `type A = import("./c").T`, gives no type-import record there.
bool is_annotation_kind(Kind k) {
  return k == Kind::kTypeAnnotation || k == Kind::kOptingTypeAnnotation ||
         k == Kind::kOmittingTypeAnnotation || k == Kind::kAddingTypeAnnotation ||
         k == Kind::kAssertsAnnotation || k == Kind::kTypePredicateAnnotation;
}

// The first named child that is no comment.
TSNode first_code_child(const Syntax& s, TSNode n) {
  // A null node has no subtree to count children in, so it is answered before tree-sitter is
  // asked.
  if (is_null(n)) {
    return TSNode{};
  }
  const std::uint32_t count = ts_node_named_child_count(n);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode c = ts_node_named_child(n, i);
    Kind k = s.kind(c);
    if (k != Kind::kComment && k != Kind::kHtmlComment) {
      return c;
    }
  }
  return TSNode{};
}

}  // namespace

// Decides whether es6_walk reports the word `import` inside JSX text. A JSX source gets the flag
// from a hashbang or from one sufficiently recent piece of syntax anywhere in it; a source without
// JSX never gets it.
bool loose_parse_flag(const ParseTree& tree, const SourceType& type) {
  if (type.jsx != Jsx::kOn) {
    return false;
  }
  if (tree.starts_with_hashbang()) {
    return true;
  }
  const Syntax& s = tree.syntax();
  bool found = false;
  for (TSNode stmt : tree.walk_roots()) {
    traverse(
        stmt,
        [&](TSNode n, const LayoutCursor&) {
          // After the first hit the traversal may still visit siblings; refusing to enter them
          // ends it quickly.
          if (found) {
            return false;
          }
          switch (s.kind(n)) {
            case Kind::kNumber: {
              std::string_view t = s.text(n);
              // `1_000` sets the flag, `1_000n` does not. Calling back() is valid here because a
              // text holding `_` is not empty.
              if (t.find('_') != std::string_view::npos && !(t.back() == 'n')) {
                found = true;
              }
              return false;
            }
            case Kind::kAugmentedAssignmentExpression: {
              std::string_view op = s.text(s.field(n, Field::kOperator));
              // The backslash keeps `?\?=` from being read as a trigraph; the string is still the
              // three characters of the nullish assignment.
              if (op == "||=" || op == "&&=" || op == "?\?=") {
                found = true;
              }
              // Other operators leave the operands to be searched, so `x += 1_000` still sets the
              // flag through its number.
              return !found;
            }
            case Kind::kPublicFieldDefinition:
            case Kind::kFieldDefinition:
            case Kind::kClassStaticBlock:
            // A private name counts wherever it occurs, so a method `#m() {}` is enough without
            // any field.
            case Kind::kPrivatePropertyIdentifier:
              found = true;
              return false;
            case Kind::kImportStatement:
            case Kind::kExportStatement:
              if (!is_null(s.child_of_kind(n, Kind::kImportAttribute))) {
                found = true;
                return false;
              }
              // Without an attribute the children still matter: `export class A { x = 1 }` sets
              // the flag through its field.
              return true;
            default:
              return true;
          }
        },
        [](TSNode) {});
    if (found) {
      break;
    }
  }
  return found;
}

namespace {

// The module string of an import statement; null for `import x = require(...)`, which is the cjs
// walk's.
TSNode es6_import_source(const Syntax& s, TSNode n, std::vector<TSNode>& children) {
  // With errors present the child list is not relied on: the source comes from the field, after a
  // check that the statement is not an import-equals, which would otherwise be reported by two
  // walks.
  if (ts_node_has_error(n)) {
    return is_null(import_equals_source(s, n)) ? s.field(n, Field::kSource) : TSNode{};
  }
  // Without errors the statement's string child is its source, the require clause aside.
  s.named_children_into(n, children);
  TSNode string{};
  for (TSNode c : children) {
    const Kind k = s.kind(c);
    // A require clause with a source gives null here, so this walk makes no record; one without a
    // source falls back to the statement's own field.
    if (k == Kind::kImportRequireClause) {
      return is_null(s.field(c, Field::kSource)) ? s.field(n, Field::kSource) : TSNode{};
    }
    // Only direct children are looked at and the first string wins, so a string inside `with {
    // type: "json" }` cannot replace the module string.
    if (k == Kind::kString && is_null(string)) {
      string = c;
    }
  }
  return string;
}

// The same for a top-level statement, from what was read of it.
TSNode es6_import_source(const Syntax& s, const ImportStatement& r) {
  // These cases have to agree with the overload above: es6_walk uses this one for walk roots and
  // the other for imports it meets deeper, such as in a `declare module` body.
  if (r.has_error) {
    return is_null(import_equals_source(s, r.node)) ? s.field(r.node, Field::kSource) : TSNode{};
  }
  if (!is_null(r.require_clause)) {
    return is_null(s.field(r.require_clause, Field::kSource)) ? s.field(r.node, Field::kSource)
                                                               : TSNode{};
  }
  return r.string;
}

// The record of an import statement whose module string is `source`, if it has one.
void es6_import_from(const Syntax& s,
                     TSNode n,
                     TSNode source,
                     std::vector<FoundDependency>& out) {
  if (s.kind(source) == Kind::kString) {
    std::string spec = s.string_value(source);
    // `import ""` leaves no record in this walk, whereas walk_statement_for_view keeps one with an
    // empty specifier.
    if (!spec.empty()) {
      out.push_back(new_found_dependency(std::move(spec), ModuleSystem::kEs6,
                                         {DependencyType::kImport}, span_of(n)));
    }
  }
}

// The record of an import statement, if it has one.
void es6_import(const Syntax& s,
                TSNode n,
                std::vector<TSNode>& children,
                std::vector<FoundDependency>& out) {
  // `children` is a scratch vector lent by es6_walk, so that one buffer serves all nested imports.
  es6_import_from(s, n, es6_import_source(s, n, children), out);
}

// Whether an export statement re-exports; its record is appended when it does.
bool es6_reexport(const Syntax& s, TSNode n, std::vector<FoundDependency>& out) {
  if (!is_reexport(s, n)) {
    return false;
  }
  TSNode source = s.field(n, Field::kSource);
  if (s.kind(source) == Kind::kString) {
    std::string spec = s.string_value(source);
    if (!spec.empty()) {
      out.push_back(new_found_dependency(std::move(spec), ModuleSystem::kEs6,
                                         {DependencyType::kExport}, span_of(n)));
    }
  }
  // True even when no record was made, as for `export * from ""`: the caller uses the answer to
  // stop at the statement, not to count records.
  return true;
}

}  // namespace

// Appends the es6 records of the tree to `out`, which is not cleared. A set passed as `given` has
// to cover the places of imports, exports and JSX text words, because a statement or subtree
// without a candidate is passed over.
void es6_walk(const ParseTree& tree,
              const SourceType& type,
              std::vector<FoundDependency>& out,
              const Candidates* given) {
  const Syntax& s = tree.syntax();
  // The flag needs a walk of its own; it is computed when JSX text first holds the word.
  std::optional<bool> loose;
  const Candidates own =
      given != nullptr ? Candidates() : walk_candidates(tree, WalkContext{}, kEs6Words);
  // `where` refers either to the caller's set or to `own`, so `own` has to live as long as the
  // loop.
  const Candidates& where = given != nullptr ? *given : own;
  std::vector<TSNode> children;
  // The cursor is asked for import statements in the order of the walk roots, and imports without
  // a candidate are passed over without asking.
  ImportCursor imports(tree.imports());
  for (TSNode stmt : tree.walk_roots()) {
    // Most statements of a module are imports and exports, read here without a cursor: the walk
    // stops at an import or a re-export, and enters another export only for what it holds past
    // its first word. In a statement without errors that word, when it is a candidate, is the
    // keyword `export` (a decorator starts with `@`), where the walk finds nothing.
    const Kind k = s.kind(stmt);
    if (k == Kind::kImportStatement || k == Kind::kExportStatement) {
      if (!where.any_in(stmt)) {
        continue;
      }
      if (k == Kind::kImportStatement) {
        es6_import_from(s, stmt, es6_import_source(s, imports.at(stmt)), out);
        continue;
      }
      if (es6_reexport(s, stmt, out)) {
        continue;
      }
      // The search starts one byte in to step over a candidate at `export` itself. `export const g
      // = 1;` has nothing further and is skipped; `export function f() { return import("./a"); }`
      // has a candidate inside and is walked.
      if (!ts_node_has_error(stmt) && where.goal(start_of(stmt) + 1) >= end_of(stmt)) {
        continue;
      }
    }
    traverse_candidates(
        stmt,
        [&](TSNode n, const LayoutCursor&) {
          switch (s.kind(n)) {
            case Kind::kImportStatement:
              es6_import(s, n, children, out);
              return false;
            case Kind::kExportStatement:
              // An export that is no re-export is entered, because its declaration may hold
              // dynamic imports.
              return !es6_reexport(s, n, out);
            case Kind::kJsxText: {
              std::string_view t = s.text(n);
              if (!find_word(t, "import", 0)) {
                return false;
              }
              // The optional tells "not computed yet" from "computed as false", so a second JSX
              // text does not repeat the walk over the tree.
              if (!loose) {
                loose = loose_parse_flag(tree, type);
              }
              if (*loose) {
                const std::uint64_t base = start_of(n);
                std::size_t from = 0;
                while (auto at = find_word(t, "import", from)) {
                  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
                  // The sum is made in 64 bits and then capped, since Span holds 32-bit offsets
                  // and a plain cast could wrap. For a text starting at 30 with the word at 0, the
                  // span is 30-36.
                  std::uint64_t start = std::min<std::uint64_t>(base + *at, kMax);
                  std::uint64_t end = std::min<std::uint64_t>(start + 6, kMax);
                  // JSX text names no module, so each occurrence gets the same fixed specifier.
                  out.push_back(new_found_dependency(
                      "\u2716", ModuleSystem::kEs6, {DependencyType::kImport},
                      Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)}));
                  // Continues behind the six letters of the word; without this step the loop would
                  // find the same place forever.
                  from = *at + 6;
                }
              }
              return false;
            }
            default:
              return true;
          }
        },
        [&](TSNode n) {
          // The type check needs the whole `import("./a").T`, not the call alone: the call's
          // parent is only the member expression, while the parent of the extent is the
          // annotation.
          if (!is_import_call(s, n) || in_type_position(s, import_type_extent(s, n))) {
            return;
          }
          TSNode source = first_argument(s, n);
          if (is_null(source)) {
            return;
          }
          // A string or a template without substitutions has a literal text. `import(name)` and a
          // template with `${n}` have none and leave no record.
          if (auto spec = s.literal_text(source)) {
            FoundDependency d = new_found_dependency(std::move(*spec), ModuleSystem::kEs6,
                                                     {DependencyType::kDynamicImport}, span_of(n));
            d.dynamic = true;
            out.push_back(std::move(d));
          }
        },
        where);
  }
}

namespace {

// Tells whether a function parameter makes its function a wrapper whose body amd_walk searches.
// The parameter has to be a bare name, so a destructuring pattern or a default value rules it out.
bool is_plain_require_parameter(const Syntax& s, TSNode param, const WalkContext& c) {
  TSNode name = param;
  // The parameter may be wrapped in a node with pattern and value, or be the identifier itself;
  // both forms end in `name`.
  if (s.kind(param) == Kind::kRequiredParameter) {
    if (!is_null(s.field(param, Field::kValue))) {
      return false;
    }
    name = s.field(param, Field::kPattern);
  }
  if (s.kind(name) != Kind::kIdentifier) {
    return false;
  }
  std::string_view n = s.text(name);
  if (n == "require") {
    return true;
  }
  // Names are compared whole, so a dotted entry such as `window.require` cannot match a parameter.
  for (const auto& e : c.exotic_require_strings) {
    if (e == n) {
      return true;
    }
  }
  return false;
}

// Handles one expression statement that is itself a call of `define` or `require`.
// `window.define([...])` and `x = define([...])` fail the checks on callee and statement child.
// Array strings are recorded first, then the calls in wrapper bodies.
void collect_amd_dependencies(const Syntax& s,
                              TSNode stmt,
                              const WalkContext& c,
                              const Candidates& where,
                              std::vector<FoundDependency>& out) {
  TSNode call = first_code_child(s, stmt);
  if (s.kind(call) != Kind::kCallExpression) {
    return;
  }
  TSNode callee = s.field(call, Field::kFunction);
  if (s.kind(callee) != Kind::kIdentifier) {
    return;
  }
  std::string_view name = s.text(callee);
  if (name != "define" && name != "require") {
    return;
  }
  TSNode args = s.field(call, Field::kArguments);
  if (is_null(args)) {
    return;
  }
  const std::uint32_t count = ts_node_named_child_count(args);
  // Arrays are accepted at any argument position, so `define("name", ["./a"], f)` works as well as
  // `define(["./a"], f)`.
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode arg = ts_node_named_child(args, i);
    if (s.kind(arg) != Kind::kArray) {
      continue;
    }
    const std::uint32_t elements = ts_node_named_child_count(arg);
    for (std::uint32_t e = 0; e < elements; ++e) {
      TSNode el = ts_node_named_child(arg, e);
      // In `define(["./a", "", 42, "./b"])` the number is dropped here and the empty string below.
      // The span is that of the element, 8-13 for `"./a"`, not of the call.
      if (s.kind(el) != Kind::kString) {
        continue;
      }
      std::string spec = s.string_value(el);
      if (!spec.empty()) {
        out.push_back(new_found_dependency(std::move(spec), ModuleSystem::kAmd,
                                           {DependencyType::kAmdDefine}, span_of(el)));
      }
    }
  }
  // The callback of `require([...], f)` is not searched; only `define` has wrapper functions.
  if (name != "define") {
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode fn = ts_node_named_child(args, i);
    Kind k = s.kind(fn);
    // Arrow functions are not among the accepted kinds, so `define((require) => { require("./a");
    // })` yields nothing.
    if (k != Kind::kFunctionExpression && k != Kind::kGeneratorFunction) {
      continue;
    }
    TSNode body = s.field(fn, Field::kBody);
    TSNode params = s.field(fn, Field::kParameters);
    if (is_null(body) || is_null(params)) {
      continue;
    }
    bool wrapper = false;
    const std::uint32_t pc = ts_node_named_child_count(params);
    // One matching parameter at any position is enough, and the loop ends there.
    for (std::uint32_t p = 0; p < pc && !wrapper; ++p) {
      wrapper = is_plain_require_parameter(s, ts_node_named_child(params, p), c);
    }
    if (!wrapper) {
      continue;
    }
    const std::uint32_t sc = ts_node_named_child_count(body);
    for (std::uint32_t b = 0; b < sc; ++b) {
      // The cjs search is reused for the body, with its finds labelled amd. It gets the same
      // candidate set, which therefore has to cover the require calls as well.
      cjs_walk_node(s, ts_node_named_child(body, b), c, where, ModuleSystem::kAmd, out);
    }
  }
}

}  // namespace

// Every statement level is entered, so a `define` inside a block or function is found too. `given`
// works as in es6_walk, with kAmdWords for the set built here.
void amd_walk(const ParseTree& tree,
              const WalkContext& c,
              std::vector<FoundDependency>& out,
              const Candidates* given) {
  const Syntax& s = tree.syntax();
  const Candidates own = given != nullptr ? Candidates() : walk_candidates(tree, c, kAmdWords);
  const Candidates& where = given != nullptr ? *given : own;
  for (TSNode stmt : tree.walk_roots()) {
    traverse_candidates(
        stmt, [](TSNode, const LayoutCursor&) { return true; },
        [&](TSNode n) {
          if (s.kind(n) == Kind::kExpressionStatement) {
            collect_amd_dependencies(s, n, c, where, out);
          }
        },
        where);
  }
}

// Collects the records of one statement in a single pass. Unlike es6_walk it keeps empty
// specifiers, reports import types, and makes cjs records for `import x = require(...)` and for
// require calls.
void walk_statement_for_view(const Syntax& s,
                             TSNode statement,
                             const WalkContext& c,
                             const Candidates& where,
                             std::vector<FoundDependency>& out) {
  traverse_candidates(
      statement,
      [&](TSNode n, const LayoutCursor&) {
        Kind k = s.kind(n);
        if (is_annotation_kind(k)) {
          TSNode t = first_code_child(s, n);
          // The call supplies the specifier while `t` supplies the span, so for
          // `import("./a").B.C` the span reaches to the end of `C`.
          TSNode call = import_type_call(s, t);
          if (!is_null(call)) {
            TSNode arg = first_argument(s, call);
            if (auto spec = s.literal_text(arg)) {
              out.push_back(new_found_dependency(std::move(*spec), ModuleSystem::kEs6,
                                                 {DependencyType::kTypeImport}, span_of(t)));
            }
          }
          // Annotations are not searched any deeper: `let y: Array<import("./b").T>` has a generic
          // type as its first child and leaves no record.
          return false;
        }
        switch (k) {
          case Kind::kImportStatement: {
            TSNode eq = import_equals_source(s, n);
            if (!is_null(eq)) {
              if (s.kind(eq) == Kind::kString) {
                out.push_back(new_found_dependency(s.string_value(eq), ModuleSystem::kCjs,
                                                   {DependencyType::kImportEquals}, span_of(n)));
              }
              // Returned even when the source is no string, so that an import-equals is not read
              // again as an es6 import below.
              return false;
            }
            TSNode source = s.field(n, Field::kSource);
            if (s.kind(source) == Kind::kString) {
              out.push_back(new_found_dependency(s.string_value(source), ModuleSystem::kEs6,
                                                 {DependencyType::kImport}, span_of(n)));
            }
            return false;
          }
          case Kind::kExportStatement: {
            if (!is_reexport(s, n)) {
              return true;
            }
            TSNode source = s.field(n, Field::kSource);
            if (s.kind(source) == Kind::kString) {
              out.push_back(new_found_dependency(s.string_value(source), ModuleSystem::kEs6,
                                                 {DependencyType::kExport}, span_of(n)));
            }
            return false;
          }
          case Kind::kCallExpression: {
            if (s.kind(s.field(n, Field::kFunction)) != Kind::kImport) {
              detect_require_call_in_statements(s, n, c, out);
              // The arguments are still entered, which finds both calls in `f(require("a"),
              // import("b"))`.
              return true;
            }
            // An import type outside an annotation arrives here as a call and must not be taken
            // for a dynamic import.
            if (in_type_position(s, import_type_extent(s, n))) {
              return true;
            }
            TSNode source = first_argument(s, n);
            if (auto spec = s.literal_text(source)) {
              FoundDependency d =
                  new_found_dependency(std::move(*spec), ModuleSystem::kEs6,
                                       {DependencyType::kDynamicImport}, span_of(n));
              d.dynamic = true;
              out.push_back(std::move(d));
            }
            return true;
          }
          case Kind::kJsxText:
            // Text in `<div>import x from "./r"</div>` is no code; expressions in braces are
            // separate nodes and still searched.
            return false;
          default:
            return true;
        }
      },
      [](TSNode) {}, where);
}

}  // namespace aw::ts::internal
