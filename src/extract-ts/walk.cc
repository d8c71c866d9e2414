// The parse of one source with its two recovery steps, the choice of walk, the top-level and
// comment passes of the TypeScript view, and the module-system filter.
//
// Terms. A walk view is one of three ways of reading dependencies off the same tree; they agree
// on most forms and differ in small fixed ways (type-only markers, empty module strings, where
// import types count). Every span indexes the file text as read: the rewrites before parsing
// (template imports, blanked broken lines) keep the length and every offset.
#include "extract-ts/walk.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "extract-ts/internal/traverse.h"
#include "extract-ts/internal/walks.h"
#include "extract-ts/jsdoc.h"

namespace aw::ts {

using model::DependencyType;
using model::ModuleSystem;

// Turns source text into a list of dependency records with byte spans. parse_and_walk_source_tree
// drives it: it rewrites template imports, parses, repairs and parses again when the first tree is
// nothing but errors, then runs the walk the mode asks for. The walks share the type-only and
// re-export tests here and build their direct records through new_found_dependency, which sets
// four fields and leaves the others at their defaults. The TypeScript and statement views drop
// unwanted module systems at the end, while the module-system view does not start the walks it has
// no use for.
FoundDependency new_found_dependency(std::string specifier,
                                     ModuleSystem module_system,
                                     std::vector<DependencyType> dependency_types,
                                     Span span) {
  FoundDependency d;
  d.specifier = std::move(specifier);
  d.dependency_types = std::move(dependency_types);
  d.span = span;
  d.module_system = module_system;
  return d;
}

// The order of module_systems does not matter, and an empty list keeps nothing, so each view then
// returns an empty result.
bool WalkContext::keeps(ModuleSystem s) const {
  return std::find(module_systems.begin(), module_systems.end(), s) != module_systems.end();
}

namespace {

// Offsets are bytes, not characters, and the end is the first byte after the node, so end minus
// start is its length.
Span span_of(TSNode n) {
  return Span{start_of(n), ts_node_end_byte(n)};
}

// The scalar at `pos` and its length.
base::Utf8Step step_at(std::string_view text, std::size_t pos) {
  // Callers move forward by the returned length, so it has to be at least 1 even for invalid
  // bytes, or the loop in repair_source would not end.
  return base::decode_utf8_step(text, pos);
}

}  // namespace

// Swaps the backticks of a plain template in an import call for single quotes, so that the parser
// sees an ordinary string: import(`./a`) becomes import('./a'). One byte replaces one byte at both
// ends, which is what lets later spans index the text as read.
std::string normalize_template_imports(std::string_view text) {
  std::string out(text);
  // Only a backtick is rewritten: a text without one (most are) stays as it is.
  if (text.find('`') == std::string_view::npos) {
    return out;
  }
  constexpr std::string_view kNeedle = "import(";
  std::size_t pos = 0;
  while ((pos = out.find(kNeedle, pos)) != std::string::npos) {
    std::size_t after = pos + kNeedle.size();
    std::size_t i = after;
    // Skips white space between the parenthesis and the argument; an invalid byte ends the skip
    // like any other character.
    while (i < out.size()) {
      auto st = step_at(out, i);
      if (!st.valid || !base::is_unicode_white_space(st.scalar)) {
        break;
      }
      i += st.length;
    }
    if (i < out.size() && out[i] == '`') {
      std::size_t close = out.find('`', i + 1);
      if (close != std::string::npos) {
        std::string_view inner(out.data() + i + 1, close - i - 1);
        // Each of these characters would change the meaning once the quotes are single: a line
        // feed cannot stand in such a string, a dollar sign may open a substitution, and a single
        // quote would end the string early.
        if (inner.find_first_of("\n$'") == std::string_view::npos) {
          out[i] = '\'';
          out[close] = '\'';
          // Searching goes on behind the closing quote, since the literal just rewritten holds
          // nothing more to change.
          pos = close + 1;
          continue;
        }
      }
    }
    // Nothing was rewritten, so the search resumes right after the parenthesis and still finds an
    // import call nested in the argument.
    pos = after;
  }
  return out;
}

// Expects exactly one decoded step in `character`. White space is copied as it is, and anything
// else becomes one space per byte, so a two-byte letter gives two spaces and the length stays the
// same.
void blank_character(std::string& out, std::string_view character) {
  auto st = step_at(character, 0);
  if (st.valid && base::is_unicode_white_space(st.scalar)) {
    out.append(character);
    return;
  }
  out.append(character.size(), ' ');
}

// Blanks the line of the first syntax error and parses again, until a statement appears, the
// errors are gone or no line is left to blank. Every round parses the whole text, so the limit of
// 32 bounds the cost on a hopeless file. The last blanking may go unparsed here; the caller parses
// the result itself. The result is as long as `text`.
std::string repair_source(std::string_view text, const SourceType& type) {
  std::string copy(text);
  for (int blanked = 0; blanked < 32;) {
    ParseTree tree = parse_source(copy, type, TreeHeap::kOwn);
    if (!tree.statements().empty() || tree.error_count() == 0) {
      break;
    }
    auto first = tree.first_error_offset();
    if (!first) {
      break;
    }
    // An error may be reported at the very end of the text; the clamp keeps the searches below
    // within the copy.
    std::size_t offset = std::min<std::size_t>(*first, copy.size());
    std::size_t line_start = 0;
    // The search starts one byte before the offset, so an error on a line feed belongs to the line
    // it ends. In "ab\n@@", offset 2 gives the line "ab" and offset 3 gives "@@". Offset 0 is left
    // out because subtracting 1 would wrap around.
    if (offset > 0) {
      std::size_t lf = copy.rfind('\n', offset - 1);
      line_start = lf == std::string::npos ? 0 : lf + 1;
    }
    std::size_t line_end = copy.find('\n', offset);
    if (line_end == std::string::npos) {
      line_end = copy.size();
    }
    std::string_view line(copy.data() + line_start, line_end - line_start);
    bool blank = true;
    for (std::size_t i = 0; i < line.size();) {
      auto st = step_at(line, i);
      if (!(st.valid && base::is_unicode_white_space(st.scalar))) {
        blank = false;
        break;
      }
      i += st.length;
    }
    // Blanking a blank line changes nothing, and the next parse would report the same place again,
    // so the remaining rounds would be wasted.
    if (blank) {
      break;
    }
    std::string replaced;
    replaced.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
      auto st = step_at(line, i);
      blank_character(replaced, line.substr(i, st.length));
      i += st.length;
    }
    // The replacement has the line's own length, so the offsets of all later lines hold.
    copy.replace(line_start, line.size(), replaced);
    ++blanked;
  }
  return copy;
}

// Takes whatever character follows the equals sign as the delimiter and returns the text up to its
// next occurrence. For <reference path="a.ts" /> and "path", the name is found at 11, the
// delimiter at 16 and its partner at 21, giving the 4 bytes a.ts. An absent name, nothing after
// the equals sign or an unclosed value gives nullopt, while path="" gives an empty string.
std::optional<std::string> read_directive_attribute(std::string_view directive,
                                                    std::string_view name) {
  std::string needle(name);
  needle.push_back('=');
  std::size_t at = directive.find(needle);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t delim = at + needle.size();
  if (delim >= directive.size()) {
    return std::nullopt;
  }
  // The delimiter is one character, which may take several bytes.
  auto st = step_at(directive, delim);
  std::string_view d = directive.substr(delim, st.length);
  std::size_t close = directive.find(d, delim + d.size());
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(directive.substr(delim + d.size(), close - delim - d.size()));
}

namespace {

// Whether any direct child is the anonymous `type` token.
bool has_type_marker(const Syntax& s, TSNode n) {
  return s.has_child(n, Kind::kTypeKw);
}

// The answer comes from the first test that applies: a `type` on the statement itself, then the
// specifiers in braces, then empty braces. An import without a clause, such as import "x", runs
// for its effects and is not type-only.
bool import_is_type_only(const Syntax& s, TSNode stmt) {
  if (has_type_marker(s, stmt)) {
    return true;
  }
  TSNode clause = s.child_of_kind(stmt, Kind::kImportClause);
  if (is_null(clause)) {
    return false;
  }
  TSNode named = s.child_of_kind(clause, Kind::kNamedImports);
  std::size_t entries = 0;
  std::size_t typed = 0;
  if (!is_null(named)) {
    const std::uint32_t count = ts_node_named_child_count(named);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode spec = ts_node_named_child(named, i);
      if (s.kind(spec) != Kind::kImportSpecifier) {
        continue;
      }
      ++entries;
      if (has_type_marker(s, spec)) {
        ++typed;
      }
    }
  }
  // One specifier without its own `type` makes the whole import a value import: { type A, b }
  // counts 2 entries and 1 typed, so the answer is false.
  if (entries > 0) {
    return typed == entries;
  }
  TSNode source = s.field(stmt, Field::kSource);
  if (is_null(source)) {
    return false;
  }
  // With no specifiers counted, a brace before the module string tells import {} from "x", which
  // counts as type-only, from a default or namespace import, which does not.
  std::string_view head = s.source().substr(start_of(stmt),
                                            start_of(source) - start_of(stmt));
  return head.find('{') != std::string_view::npos;
}

}  // namespace

namespace internal {

bool export_type_star(const Syntax& s, TSNode stmt) {
  // `export type * from "x"` has no node of its own: the grammar gives an ERROR child holding
  // `type` (sometimes with the `*`), and the `*` token beside it.
  const std::uint32_t count = ts_node_child_count(stmt);
  // Both halves are needed: the star alone is an ordinary export *, and the `type` error alone may
  // belong to some other broken statement.
  bool type_error = false;
  bool star = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode c = ts_node_child(stmt, i);
    Kind k = s.kind(c);
    if (k == Kind::kError) {
      std::string_view t = base::trim_unicode_white_space(s.text(c));
      if (t.substr(0, 4) == "type") {
        type_error = true;
        star = star || t.find('*') != std::string_view::npos;
      }
    } else if (k == Kind::kStarKw || k == Kind::kNamespaceExport) {
      star = true;
    }
  }
  return type_error && star;
}

// The source field alone is not enough, and neither is the shape: export { a } has a clause but no
// source, so it names no other module and is refused at the first test.
bool is_reexport(const Syntax& s, TSNode stmt) {
  if (s.kind(stmt) != Kind::kExportStatement || is_null(s.field(stmt, Field::kSource))) {
    return false;
  }
  return s.has_child(stmt, Kind::kStarKw) ||
         !is_null(s.child_of_kind(stmt, Kind::kExportClause)) ||
         !is_null(s.child_of_kind(stmt, Kind::kNamespaceExport)) ||
         export_type_star(s, stmt);
}

// Follows the same rule as import_is_type_only for marked specifiers, but differs on empty braces:
// export {} from "x" has 0 entries and is not type-only.
bool reexport_is_type_only(const Syntax& s, TSNode stmt) {
  if (export_type_star(s, stmt) || has_type_marker(s, stmt)) {
    return true;
  }
  TSNode clause = s.child_of_kind(stmt, Kind::kExportClause);
  if (is_null(clause)) {
    return false;
  }
  std::size_t entries = 0;
  std::size_t typed = 0;
  const std::uint32_t count = ts_node_named_child_count(clause);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode spec = ts_node_named_child(clause, i);
    if (s.kind(spec) != Kind::kExportSpecifier) {
      continue;
    }
    ++entries;
    if (has_type_marker(s, spec)) {
      ++typed;
    }
  }
  return entries > 0 && typed == entries;
}

// Gives the source node of import a = require("x"), and a null node for every other statement.
// Callers have to test with is_null, and walk_typescript_view takes null to mean an ordinary
// import.
TSNode import_equals_source(const Syntax& s, TSNode stmt) {
  if (s.kind(stmt) != Kind::kImportStatement) {
    return TSNode{};
  }
  TSNode clause = s.child_of_kind(stmt, Kind::kImportRequireClause);
  if (is_null(clause)) {
    return TSNode{};
  }
  return s.field(clause, Field::kSource);
}

}  // namespace internal

namespace {

// One list for each kind of directive, because the view puts out all file references, then all
// type references, then the AMD ones, wherever they stood relative to each other.
struct TripleSlash {
  std::vector<FoundDependency> files;
  std::vector<FoundDependency> types;
  std::vector<FoundDependency> amd;
};

Comment comment_of(const Syntax& s, TSNode n) {
  std::string_view t = s.text(n);
  return Comment{start_of(n), ts_node_end_byte(n), t.size() >= 2 && t[1] == '/'};
}

// The comments before the first statement: children of the program (every comment of the tree
// when there is no statement).
std::vector<Comment> leading_comments(const ParseTree& tree) {
  if (tree.statements().empty()) {
    return tree.comments();
  }
  std::vector<Comment> out;
  const Syntax& s = tree.syntax();
  TSNode root = tree.root();
  const std::uint32_t limit = start_of(tree.statements().front());
  const std::uint32_t count = ts_node_child_count(root);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode c = ts_node_child(root, i);
    // Children come in source order, so the first one at or past the statement ends the search.
    if (start_of(c) >= limit) {
      break;
    }
    Kind k = s.kind(c);
    if (k == Kind::kComment || k == Kind::kHtmlComment) {
      out.push_back(comment_of(s, c));
    }
  }
  return out;
}

// The block comments that open with `/**`, found by walking only the subtrees that hold that
// text somewhere.
std::vector<Comment> doc_comments(const ParseTree& tree) {
  std::vector<std::uint32_t> at;
  std::string_view text = tree.text();
  // The text search also hits the same characters inside strings; the walk below settles it, since
  // only comment nodes are taken.
  for (std::size_t p = text.find("/**"); p != std::string_view::npos; p = text.find("/**", p + 1)) {
    at.push_back(static_cast<std::uint32_t>(p));
  }
  std::vector<Comment> out;
  if (at.empty()) {
    return out;
  }
  const internal::Candidates where(std::move(at));
  const Syntax& s = tree.syntax();
  internal::traverse_candidates(
      tree.root(),
      [&](TSNode n, const LayoutCursor&) {
        if (s.kind(n) == Kind::kComment) {
          out.push_back(comment_of(s, n));
          return false;
        }
        return true;
      },
      [](TSNode) {}, where);
  return out;
}

// Directives count only in line comments that start before the first statement. In a file without
// statements the limit is the largest 32-bit value, so no comment is cut off by it. A record's
// span covers the whole comment, not just the directive.
TripleSlash read_triple_slash(const ParseTree& tree) {
  TripleSlash out;
  const auto& stmts = tree.statements();
  const std::uint32_t limit = stmts.empty() ? 0xFFFFFFFFu : start_of(stmts.front());
  std::string_view text = tree.text();
  for (const Comment& c : leading_comments(tree)) {
    if (c.start >= limit) {
      break;
    }
    if (!c.line) {
      continue;
    }
    // The two slashes are dropped here, and a third one must come next: an ordinary // comment
    // holding a directive is ignored.
    std::string_view body = text.substr(c.start + 2, c.end - c.start - 2);
    if (body.empty() || body.front() != '/') {
      continue;
    }
    std::string_view d = base::trim_unicode_white_space(body.substr(1));
    // The shortest directive opening, <reference, has 10 characters, so shorter text cannot match
    // either form.
    if (d.size() < 10) {
      continue;
    }
    Span span{c.start, c.end};
    if (d.substr(0, 10) == "<reference") {
      // A directive gives at most one record, and `path` wins when `types` is there too. A
      // reference with neither attribute gives none.
      if (auto p = read_directive_attribute(d, "path")) {
        out.files.push_back(new_found_dependency(
            std::move(*p), ModuleSystem::kTsd,
            {DependencyType::kTripleSlashDirective, DependencyType::kTripleSlashFileReference},
            span));
      } else if (auto t = read_directive_attribute(d, "types")) {
        out.types.push_back(new_found_dependency(
            std::move(*t), ModuleSystem::kTsd,
            {DependencyType::kTripleSlashDirective, DependencyType::kTripleSlashTypeReference},
            span));
      }
    } else if (d.size() >= 15 && d.substr(0, 15) == "<amd-dependency") {
      if (auto p = read_directive_attribute(d, "path")) {
        out.amd.push_back(new_found_dependency(
            std::move(*p), ModuleSystem::kTsd,
            {DependencyType::kTripleSlashDirective, DependencyType::kTripleSlashAmdDependency},
            span));
      }
    }
  }
  return out;
}

// Whether code stands before the comment on its line.
bool is_trailing_comment(std::string_view text, const Comment& c) {
  // Walks back over blanks until a line end or the start of the text, either of which means
  // nothing precedes the comment. Another comment earlier on the line counts as code here, since
  // its closing slash is not a blank.
  std::size_t i = c.start;
  while (i > 0) {
    char ch = text[i - 1];
    if (ch == '\n' || ch == '\r') {
      return false;
    }
    if (ch != ' ' && ch != '\t' && ch != '\v' && ch != '\f') {
      return true;
    }
    --i;
  }
  return false;
}

std::vector<FoundDependency> jsdoc_finds(const ParseTree& tree) {
  std::vector<FoundDependency> out;
  std::string_view text = tree.text();
  for (const Comment& c : doc_comments(tree)) {
    if (c.line || c.end - c.start < 5) {
      continue;
    }
    std::string_view t = text.substr(c.start, c.end - c.start);
    if (t.substr(0, 3) != "/**" || t == "/**/" || t.substr(t.size() - 2) != "*/") {
      continue;
    }
    // A doc comment with something before it on its line contributes no imports.
    if (is_trailing_comment(text, c)) {
      continue;
    }
    for (auto& [spec, types] : extract_jsdoc_imports(t.substr(2, t.size() - 4))) {
      out.push_back(new_found_dependency(std::move(spec), ModuleSystem::kEs6, std::move(types),
                                         Span{c.start, c.end}));
    }
  }
  return out;
}

// The records that stay keep their relative order, which the views rely on for their grouped
// output.
void keep_module_systems(std::vector<FoundDependency>& list, const WalkContext& c) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const FoundDependency& d) { return !c.keeps(d.module_system); }),
             list.end());
}

}  // namespace

// Records come out in groups rather than in plain source order: imports, re-exports,
// import-equals, triple-slash directives, and last the calls, import types and JSDoc imports. Code
// that adds a new form has to choose its group, as the position is part of the result.
std::vector<FoundDependency> walk_typescript_view(const ParseTree& tree, const WalkContext& c) {
  const Syntax& s = tree.syntax();
  std::vector<FoundDependency> imports;
  std::vector<FoundDependency> reexports;
  std::vector<FoundDependency> equals;
  for (TSNode stmt : tree.statements()) {
    Kind k = s.kind(stmt);
    if (k == Kind::kImportStatement) {
      TSNode eq = internal::import_equals_source(s, stmt);
      if (!is_null(eq)) {
        if (s.kind(eq) == Kind::kString) {
          equals.push_back(new_found_dependency(s.string_value(eq), ModuleSystem::kCjs,
                                                {DependencyType::kImportEquals}, span_of(stmt)));
        }
        // An import-equals statement is finished here even when its source is not a string; it
        // must not go on to be read as an ordinary import.
        continue;
      }
      TSNode source = s.field(stmt, Field::kSource);
      if (s.kind(source) != Kind::kString) {
        continue;
      }
      std::vector<DependencyType> types{DependencyType::kImport};
      if (import_is_type_only(s, stmt)) {
        // The marker goes in front, so a type-only import reads kTypeOnly, kImport in that order.
        types.insert(types.begin(), DependencyType::kTypeOnly);
      }
      imports.push_back(
          new_found_dependency(s.string_value(source), ModuleSystem::kEs6, types, span_of(stmt)));
    } else if (internal::is_reexport(s, stmt)) {
      TSNode source = s.field(stmt, Field::kSource);
      if (s.kind(source) != Kind::kString) {
        continue;
      }
      std::vector<DependencyType> types{DependencyType::kExport};
      if (internal::reexport_is_type_only(s, stmt)) {
        types.insert(types.begin(), DependencyType::kTypeOnly);
      }
      reexports.push_back(
          new_found_dependency(s.string_value(source), ModuleSystem::kEs6, types, span_of(stmt)));
    }
  }
  // The first group's storage becomes the result, and the others are moved in behind it in a fixed
  // order.
  std::vector<FoundDependency> out = std::move(imports);
  for (auto* group : {&reexports, &equals}) {
    for (auto& d : *group) {
      out.push_back(std::move(d));
    }
  }
  TripleSlash ts = read_triple_slash(tree);
  for (auto* group : {&ts.files, &ts.types, &ts.amd}) {
    for (auto& d : *group) {
      out.push_back(std::move(d));
    }
  }
  std::vector<FoundDependency> fifth;
  const internal::Candidates where =
      internal::walk_candidates(tree, c,
                                internal::kWordRequire | internal::kWordImport |
                                    internal::kWordBuiltin | internal::kWordExotic);
  for (TSNode stmt : tree.walk_roots()) {
    internal::visit_calls_and_import_types(s, stmt, c, where, fifth);
  }
  if (c.detect_jsdoc_imports) {
    for (auto& d : jsdoc_finds(tree)) {
      fifth.push_back(std::move(d));
    }
    // JSDoc finds were appended behind all the calls, so sorting by start puts them among each
    // other by position. The sort has to be stable because finds of one comment share a start and
    // would otherwise lose their order.
    std::stable_sort(fifth.begin(), fifth.end(),
                     [](const FoundDependency& a, const FoundDependency& b) {
                       return a.span.start < b.span.start;
                     });
  }
  for (auto& d : fifth) {
    out.push_back(std::move(d));
  }
  // Triple-slash records carry kTsd, so they survive only when the context lists that system.
  keep_module_systems(out, c);
  return out;
}

// Fills a single list root by root, without the groups of the TypeScript view, and filters it by
// module system only once all roots are walked.
std::vector<FoundDependency> walk_statement_view(const ParseTree& tree, const WalkContext& c) {
  std::vector<FoundDependency> out;
  const internal::Candidates where =
      internal::walk_candidates(tree, c,
                                internal::kWordRequire | internal::kWordImport |
                                    internal::kWordExport | internal::kWordExotic);
  for (TSNode stmt : tree.walk_roots()) {
    internal::walk_statement_for_view(tree.syntax(), stmt, c, where, out);
  }
  keep_module_systems(out, c);
  return out;
}

std::vector<FoundDependency> walk_module_system_view(const ParseTree& tree,
                                                     const SourceType& type,
                                                     const WalkContext& c) {
  // For callers that do not need to know which walk found a record; the bounds are computed and
  // dropped.
  std::array<std::size_t, 3> ends{};
  return walk_module_system_view(tree, type, c, ends);
}

// `walk_ends` receives the list's length after each walk, so CJS records lie before the first
// bound, ES6 records up to the second and AMD records up to the third. Finding 2 CJS and 3 ES6
// records with AMD unwanted gives 2, 5, 5. A skipped walk repeats the bound before it, and all
// three are written on every call.
std::vector<FoundDependency> walk_module_system_view(const ParseTree& tree,
                                                     const SourceType& type,
                                                     const WalkContext& c,
                                                     std::array<std::size_t, 3>& walk_ends) {
  std::vector<FoundDependency> out;
  // The three walks look at the places of their own words, all found in one pass.
  const bool cjs = c.keeps(ModuleSystem::kCjs);
  const bool es6 = c.keeps(ModuleSystem::kEs6);
  const bool amd = c.keeps(ModuleSystem::kAmd);
  // An unwanted system passes an empty word set but keeps its slot, so indexes 0, 1 and 2 below
  // match CJS, ES6 and AMD whichever are on.
  std::vector<internal::Candidates> where =
      internal::walk_candidate_sets(tree, c,
                                    {cjs ? internal::kCjsWords : 0u, es6 ? internal::kEs6Words : 0u,
                                     amd ? internal::kAmdWords : 0u});
  // A dependency is found at one of its walk's words: the most words of one walk is room for
  // what a file of a million imports finds, without the list doubling past it on the way.
  std::size_t most = 0;
  for (const internal::Candidates& w : where) {
    most = std::max(most, w.size());
  }
  out.reserve(most);
  if (cjs) {
    internal::cjs_walk(tree, c, out, &where[0]);
  }
  walk_ends[0] = out.size();
  if (es6) {
    internal::es6_walk(tree, type, out, &where[1]);
  }
  walk_ends[1] = out.size();
  if (amd) {
    internal::amd_walk(tree, c, out, &where[2]);
  }
  walk_ends[2] = out.size();
  return out;
}

// The returned text is the rewritten one, not `input`, but of equal length, so spans fit both.
WalkedSource parse_and_walk_source_tree(std::string_view input,
                                        const SourceType& type,
                                        WalkMode mode,
                                        const WalkContext& context) {
  WalkedSource out;
  // The string lives on the heap, so moving the WalkedSource does not move the characters.
  out.text = std::make_unique<std::string>(normalize_template_imports(input));
  ParseTree tree = parse_source(*out.text, type, TreeHeap::kOwn);
  // Repair is for a tree with errors and no statement at all. If even one statement was read, the
  // tree is walked as it is, errors included.
  if (tree.statements().empty() && tree.error_count() > 0) {
    std::string repaired = repair_source(*out.text, type);
    // Unchanged text would parse to the same tree, so the second parse is skipped.
    if (repaired != *out.text) {
      // The old tree is replaced before anything reads it again.
      *out.text = std::move(repaired);
      tree = parse_source(*out.text, type, TreeHeap::kOwn);
    }
  }
  // A script retry of a JavaScript module would parse with the same grammar, which accepts
  // script and module forms alike, and give the same tree: the module tree stands.
  switch (mode) {
    case WalkMode::kTypeScriptView:
      out.dependencies = walk_typescript_view(tree, context);
      break;
    case WalkMode::kStatementView:
      out.dependencies = walk_statement_view(tree, context);
      break;
    case WalkMode::kModuleSystemView:
      out.dependencies = walk_module_system_view(tree, type, context);
      break;
  }
  // The walk needs the tree first, so it is handed over only after the dependencies are collected.
  out.tree.emplace(std::move(tree));
  return out;
}

ParsedSource parse_and_walk_source(std::string_view text,
                                   const SourceType& type,
                                   WalkMode mode,
                                   const WalkContext& context) {
  // The text and tree are released on return; the records stay usable because they hold their own
  // specifier strings and plain offsets.
  WalkedSource w = parse_and_walk_source_tree(text, type, mode, context);
  return ParsedSource{std::move(w.dependencies)};
}

}  // namespace aw::ts
