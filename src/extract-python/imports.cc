// Import collection: a first pass over the statements for the helper aliases, then a walk over
// every statement and expression in source order.
#include "extract-python/imports.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "extract-python/internal/syntax_helpers.h"
#include "extract-python/literals.h"
#include "extract-python/names.h"

// Entry point of the Python grammar, with C linkage. The symbol table and the field id below are
// both looked up in the language it returns, so they hold only for trees parsed with this same
// grammar.
extern "C" const TSLanguage* tree_sitter_python(void);

namespace aw::py {
namespace {

using internal::dotted_text;
using internal::for_each_imported;
using internal::type_is;

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The source part of a from-import. `from . import x` has level 1 and no module, while `from m
// import n` has level 0 and module m, so an absent module is not the same as an empty one.
struct FromModule {
  std::uint32_t level = 0;
  std::optional<std::string> module;
};

// Splits the source of a from-import into its dots and its dotted name: `from ..pkg import *`
// gives level 2 and module pkg. The future import is a node type of its own, so its module name is
// filled in here and not read from a field.
FromModule read_from_module(TSNode statement, std::string_view text) {
  FromModule out;
  if (type_is(statement, "future_import_statement")) {
    out.module = "__future__";
    return out;
  }
  const TSNode module = ts_node_child_by_field_name(statement, "module_name", 11);
  if (type_is(module, "relative_import")) {
    for (const TSNode part : named_children(module)) {
      if (type_is(part, "import_prefix")) {
        const auto dots = node_text(part, text);
        // Dots are counted one by one because the prefix's text may hold more than dots, such as
        // spaces between them. The count is capped before the cast so that it cannot wrap.
        const auto n = static_cast<std::size_t>(std::count(dots.begin(), dots.end(), '.'));
        out.level = static_cast<std::uint32_t>(
            std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
      } else if (type_is(part, "dotted_name")) {
        out.module = dotted_text(part, text);
      }
    }
  } else if (!ts_node_is_null(module)) {
    out.module = dotted_text(module, text);
  }
  return out;
}

// Gives a null node when the statement has no star; callers must test for that before using the
// result.
TSNode find_wildcard(TSNode statement) {
  for (const TSNode child : named_children(statement)) {
    if (type_is(child, "wildcard_import")) {
      return child;
    }
  }
  return TSNode{};
}

// What the walks need to know of a node type, worked out once per grammar symbol.
enum class Role : std::uint8_t { kOther, kImport, kFromImport, kCall, kIf };

// The two fields are independent. An `if` statement has a role and also holds statements, a `for`
// statement only holds them, and a call has only a role.
struct SymbolRole {
  Role role = Role::kOther;
  bool holds_statements = false;  // a statement kind whose children hold further statements
};

// Built on first use and indexed by grammar symbol, so a walk does one array lookup per node where
// it would otherwise compare strings. The loop goes through every symbol id, as a grammar may give
// several ids the same name.
const std::vector<SymbolRole>& symbol_roles() {
  static const std::vector<SymbolRole> roles = [] {
    static constexpr const char* kHolders[] = {"block",
                                               "if_statement",
                                               "elif_clause",
                                               "else_clause",
                                               "for_statement",
                                               "while_statement",
                                               "try_statement",
                                               "except_clause",
                                               "except_group_clause",
                                               "finally_clause",
                                               "with_statement",
                                               "match_statement",
                                               "case_clause",
                                               "function_definition",
                                               "class_definition",
                                               "decorated_definition"};
    const TSLanguage* language = tree_sitter_python();
    const auto count = ts_language_symbol_count(language);
    std::vector<SymbolRole> out(count);
    for (TSSymbol id = 0; id < count; ++id) {
      const char* name = ts_language_symbol_name(language, id);
      auto& r = out[id];
      if (std::strcmp(name, "import_statement") == 0) {
        r.role = Role::kImport;
      } else if (std::strcmp(name, "import_from_statement") == 0 ||
                 std::strcmp(name, "future_import_statement") == 0) {
        r.role = Role::kFromImport;
      } else if (std::strcmp(name, "call") == 0) {
        r.role = Role::kCall;
      } else if (std::strcmp(name, "if_statement") == 0) {
        r.role = Role::kIf;
      }
      for (const char* holder : kHolders) {
        r.holds_statements = r.holds_statements || std::strcmp(name, holder) == 0;
      }
    }
    return out;
  }();
  return roles;
}

const SymbolRole& role_of(TSNode node) {
  static const SymbolRole kNone;
  const auto& roles = symbol_roles();
  const TSSymbol symbol = ts_node_symbol(node);
  // The bound matters for nodes outside the table: tree-sitter marks a syntax error with the
  // highest symbol value. Such a node gets the empty role and counts as holding no statements.
  return symbol < roles.size() ? roles[symbol] : kNone;
}

bool holds_statements(TSNode node) {
  return role_of(node).holds_statements;
}

// Pushes the node's named children onto a stack in reverse, so that popping meets them in source
// order; `make(child, field)` builds each entry. One cursor, no list per node.
template <class Entry, class Make>
void push_children(TSNode node, std::vector<Entry>& stack, TSTreeCursor& cursor, Make&& make) {
  // Remembers where this node's children begin, so that the reversal below leaves entries already
  // waiting on the stack in place.
  const std::size_t first = stack.size();
  // Resetting makes the node the cursor's root, so stepping through siblings cannot leave it, and
  // one cursor's memory serves the whole walk.
  ts_tree_cursor_reset(&cursor, node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_named(child)) {
        // The field id must be read from the cursor here, because the child node does not carry
        // the field it fills in its parent.
        stack.push_back(make(child, ts_tree_cursor_current_field_id(&cursor)));
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

TSFieldId consequence_field() {
  // Looked up once, then compared as a number for each child of an `if`. The 11 is the length of
  // the field name.
  static const TSFieldId id =
      ts_language_field_id_for_name(tree_sitter_python(), "consequence", 11);
  return id;
}

// Whether the aliases can matter: each one serves a test of a name `TYPE_CHECKING` or
// `import_module` written somewhere in the text.
bool may_use_aliases(std::string_view text) {
  return text.find("TYPE_CHECKING") != std::string_view::npos ||
         text.find("import_module") != std::string_view::npos;
}

// Notes the local names an import or from-import statement binds to the helpers.
void note_aliases(TSNode node, Role role, std::string_view text, ImportAliases& aliases) {
  if (role == Role::kImport) {
    for_each_imported(node, [&](TSNode name, TSNode alias) {
      const std::string dotted = dotted_text(name, text);
      // `import typing as t` notes t, and a plain `import typing` notes typing itself. Only the
      // exact module names count, so `import typing.x` notes nothing.
      const std::string local =
          ts_node_is_null(alias) ? dotted : std::string(node_text(alias, text));
      if (dotted == "typing" || dotted == "typing_extensions") {
        aliases.typing_modules.push_back(local);
      } else if (dotted == "importlib") {
        aliases.importlib_modules.push_back(local);
      }
    });
    return;
  }
  if (type_is(node, "future_import_statement")) {
    return;
  }
  const FromModule from = read_from_module(node, text);
  // A relative import such as `from .typing import TYPE_CHECKING` names a module of the package,
  // not the standard one, so it binds no helper.
  if (from.level != 0 || !from.module) {
    return;
  }
  const bool typing = *from.module == "typing" || *from.module == "typing_extensions";
  const bool importlib = *from.module == "importlib";
  if (!typing && !importlib) {
    return;
  }
  for_each_imported(node, [&](TSNode name, TSNode alias) {
    const std::string imported = dotted_text(name, text);
    const std::string local =
        ts_node_is_null(alias) ? imported : std::string(node_text(alias, text));
    if (typing && imported == "TYPE_CHECKING") {
      aliases.type_checking_names.push_back(local);
    } else if (importlib && imported == "import_module") {
      aliases.import_module_names.push_back(local);
    }
  });
}

// Works in two stages, because an alias may be bound below the place that uses it. First gather()
// runs for each top-level statement in order, then finish() once, then collect_all_exports() if
// wanted, and take() last. It keeps a view of the text, a reference to the line index and nodes of
// the syntax tree, so the module and the index must outlive it.
class Collector {
 public:
  Collector(const PythonModule& module, const LineIndex& lines, ImportAliases aliases)
      : text_(module.text()), lines_(lines), aliases_(std::move(aliases)) {}

  // Meets, in source order, the statement and every node below it that may import: the
  // statements, through the blocks that hold them, and the nodes whose span holds one of the
  // `callee_words`, which every call that imports names in its callee. Nothing else can import.
  // Only the imports, calls and `if` statements are kept, each with the `if` bodies it lies in;
  // with `note` set, the imports' aliases are noted on the way.
  void gather(TSNode statement,
              TSTreeCursor& cursor,
              const internal::WordStarts& callee_words,
              bool note) {
    struct Pending {
      TSNode node;
      std::int32_t body;  // the innermost `if` body the node lies in, or -1
    };
    // An explicit stack replaces recursion, so deeply nested source cannot exhaust the call stack.
    std::vector<Pending> stack{{statement, -1}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      const SymbolRole& r = role_of(p.node);
      // Taken before the node is stored, so it is the node's own slot in `met_` if it is kept. It
      // is used below only for an `if`, which always is.
      const auto index = static_cast<std::int32_t>(met_.size());
      if (r.role != Role::kOther) {
        met_.push_back({p.node, r.role, p.body});
        if (note && (r.role == Role::kImport || r.role == Role::kFromImport)) {
          note_aliases(p.node, r.role, text_, aliases_);
        }
      }
      // This is where most of the tree is skipped. For `x = 1` no callee word starts inside the
      // span, so its children are never visited. Statement holders are always entered, since an
      // import inside them need not contain any of the words.
      if (!r.holds_statements &&
          !callee_words.starts_within(ts_node_start_byte(p.node), ts_node_end_byte(p.node))) {
        continue;
      }
      const bool is_if = r.role == Role::kIf;
      std::int32_t own_body = -1;
      push_children(p.node, stack, cursor, [&](TSNode child, TSFieldId field) {
        // The condition, the `elif` clauses and the `else` clause stay in the outer body, as they
        // do not run under this test being true. An `elif` clause has no role, so imports below
        // `elif TYPE_CHECKING:` are not marked either.
        if (!is_if || field != consequence_field()) {
          return Pending{child, p.body};
        }
        // The body is created with the first child that belongs to it, and any further ones share
        // it, so an `if` adds at most one body.
        if (own_body < 0) {
          own_body = static_cast<std::int32_t>(bodies_.size());
          // The outer body is already in the list at this point, so its index is smaller than the
          // new one. finish() depends on that to compute depths in a single forward pass.
          bodies_.push_back({index, p.body});
        }
        return Pending{child, own_body};
      });
    }
  }

  // Records what the gathered nodes import, now that every alias is known: a node stands as
  // many type-checking levels deep as it lies in bodies of `if` statements that test for it.
  void finish() {
    // Runs parallel to `met_`. Tests are judged here and not while gathering, because `if TC:` may
    // stand above the import that binds TC.
    std::vector<char> checking(met_.size(), 0);
    for (std::size_t i = 0; i < met_.size(); ++i) {
      if (met_[i].role == Role::kIf) {
        checking[i] = is_type_checking_test(met_[i].node) ? 1 : 0;
      }
    }
    // Each body is noted after the body it lies in.
    std::vector<std::uint32_t> depth(bodies_.size(), 0);
    for (std::size_t b = 0; b < bodies_.size(); ++b) {
      const Body& body = bodies_[b];
      // With `if TYPE_CHECKING:` around `if x:` around another `if TYPE_CHECKING:`, the three
      // bodies get the depths 1, 1 and 2.
      depth[b] = (checking[static_cast<std::size_t>(body.statement)] != 0 ? 1U : 0U) +
                 (body.outer < 0 ? 0U : depth[static_cast<std::size_t>(body.outer)]);
    }
    for (const Met& m : met_) {
      // Set before each record call, since place() reads it to mark the entry.
      depth_ = m.body < 0 ? 0 : depth[static_cast<std::size_t>(m.body)];
      switch (m.role) {
        case Role::kImport:
          record_import(m.node);
          break;
        case Role::kFromImport:
          record_from_import(m.node);
          break;
        case Role::kCall:
          record_dynamic_call(m.node);
          break;
        // An `if` was stored only for its test, and nodes without a role are not stored at all.
        case Role::kIf:
        case Role::kOther:
          break;
      }
    }
  }

  // Looks only at the statements it is given, without entering blocks, so an `__all__` assigned
  // inside an `if` is ignored when the top-level statements are passed. Plain, annotated and `+=`
  // assignments all add entries; a later plain assignment does not remove earlier ones.
  void collect_all_exports(const std::vector<TSNode>& statements) {
    for (const TSNode statement : statements) {
      if (!type_is(statement, "expression_statement")) {
        continue;
      }
      const TSNode inner = ts_node_named_child(statement, 0);
      TSNode value{};
      if (type_is(inner, "assignment")) {
        const TSNode left = ts_node_child_by_field_name(inner, "left", 4);
        // The target must be the bare name, so `mod.__all__ = [...]` does not count.
        if (!type_is(left, "identifier") || node_text(left, text_) != "__all__") {
          continue;
        }
        value = ts_node_child_by_field_name(inner, "right", 5);
      } else if (type_is(inner, "augmented_assignment")) {
        const TSNode left = ts_node_child_by_field_name(inner, "left", 4);
        if (!type_is(left, "identifier") || node_text(left, text_) != "__all__") {
          continue;
        }
        value = ts_node_child_by_field_name(inner, "right", 5);
      } else {
        continue;
      }
      value = unwrap_parentheses(value);
      // Only a literal list or tuple can be read without running the code; `__all__ = names` adds
      // nothing.
      if (!type_is(value, "list") && !type_is(value, "tuple")) {
        continue;
      }
      for (const TSNode element : named_children(value)) {
        const TSNode literal = unwrap_parentheses(element);
        const auto text = string_literal_value(literal, text_);
        // Elements that are not string literals or not valid identifiers are dropped singly: ['a',
        // 'b-c', 3] yields just a.
        if (!text || !is_python_identifier(*text)) {
          continue;
        }
        PythonImport entry;
        entry.name = *text;
        // The entry takes the shape of `from . import a`, with level 1 and no module, as the name
        // is looked for in the package itself.
        entry.level = 1;
        place(entry, literal);
        entry.origin = ImportOrigin::kAllExport;
        // Must follow place(), which sets the flag from `depth_`. After finish() that still holds
        // the depth of the last gathered node, so a module ending in a type-checking import would
        // otherwise mark these entries too.
        entry.type_checking = false;
        imports_.push_back(std::move(entry));
      }
    }
  }

  // Moves the list out, so it is meant to be the last call on the collector.
  std::vector<PythonImport> take() { return std::move(imports_); }

 private:
  // Turns the node's start byte into a line and column and copies the current type-checking state.
  // The caller chooses the node, which is the imported name or literal and not the whole
  // statement.
  void place(PythonImport& entry, TSNode at) const {
    const auto pos = lines_.position(ts_node_start_byte(at));
    entry.line = pos.line;
    entry.column = pos.column;
    entry.type_checking = depth_ > 0;
  }

  // `import a.b as c, d` gives two entries, a.b and d, each at its own name. The local alias is
  // not recorded.
  void record_import(TSNode statement) {
    for_each_imported(statement, [&](TSNode name, TSNode) {
      if (ts_node_is_null(name)) {
        return;
      }
      PythonImport entry;
      entry.module = dotted_text(name, text_);
      place(entry, name);
      imports_.push_back(std::move(entry));
    });
  }

  void record_from_import(TSNode statement) {
    const FromModule from = read_from_module(statement, text_);
    // Every imported name becomes an entry with its own copy of the module and level, so `from pkg
    // import (a, b)` gives two.
    const auto add = [&](std::optional<std::string> name, TSNode at) {
      PythonImport entry;
      entry.module = from.module;
      entry.name = std::move(name);
      entry.level = from.level;
      place(entry, at);
      imports_.push_back(std::move(entry));
    };
    const TSNode star = find_wildcard(statement);
    if (!ts_node_is_null(star)) {
      // A star import has no name, so its entry is placed at the star and its name stays unset.
      add(std::nullopt, star);
      return;
    }
    for_each_imported(statement, [&](TSNode name, TSNode) {
      if (!ts_node_is_null(name)) {
        add(dotted_text(name, text_), name);
      }
    });
  }

  // Tests whether the node, parentheses aside, is an identifier equal to a, to b or to a noted
  // alias. An empty b means there is no second name, and the check keeps it from matching an
  // identifier with empty text.
  bool is_plain_name(TSNode node,
                     std::string_view a,
                     std::string_view b,
                     const std::vector<std::string>& more) const {
    node = unwrap_parentheses(node);
    if (!type_is(node, "identifier")) {
      return false;
    }
    const auto name = node_text(node, text_);
    return name == a || (!b.empty() && name == b) || contains(more, name);
  }

  // Accepts only the bare flag, as a name or as an attribute of a typing module. `not
  // TYPE_CHECKING` and `TYPE_CHECKING and x` are other node types and give false. The usual
  // spellings count even if the module never imports them.
  bool is_type_checking_test(TSNode if_statement) const {
    const TSNode test =
        unwrap_parentheses(ts_node_child_by_field_name(if_statement, "condition", 9));
    if (type_is(test, "identifier")) {
      const auto name = node_text(test, text_);
      return name == "TYPE_CHECKING" || contains(aliases_.type_checking_names, name);
    }
    if (type_is(test, "attribute")) {
      const TSNode attr = ts_node_child_by_field_name(test, "attribute", 9);
      if (node_text(attr, text_) != "TYPE_CHECKING") {
        return false;
      }
      return is_plain_name(ts_node_child_by_field_name(test, "object", 6), "typing",
                           "typing_extensions", aliases_.typing_modules);
    }
    return false;
  }

  // A bare `import_module` counts only when an import from importlib bound it, since any module
  // may define a function of that name. `__import__` is a builtin and `importlib.import_module` is
  // unambiguous enough to need no noted import.
  bool is_dynamic_import_callee(TSNode callee) const {
    callee = unwrap_parentheses(callee);
    if (type_is(callee, "identifier")) {
      const auto name = node_text(callee, text_);
      return name == "__import__" || contains(aliases_.import_module_names, name);
    }
    if (type_is(callee, "attribute")) {
      const TSNode attr = ts_node_child_by_field_name(callee, "attribute", 9);
      if (node_text(attr, text_) != "import_module") {
        return false;
      }
      return is_plain_name(ts_node_child_by_field_name(callee, "object", 6), "importlib", {},
                           aliases_.importlib_modules);
    }
    return false;
  }

  // Records a call only when its first argument is a string literal whose value can be read; a
  // variable or an f-string gives no entry. Later arguments, such as the package a relative name
  // is resolved against, are not looked at.
  void record_dynamic_call(TSNode call) {
    if (!is_dynamic_import_callee(ts_node_child_by_field_name(call, "function", 8))) {
      return;
    }
    const TSNode arguments = ts_node_child_by_field_name(call, "arguments", 9);
    if (!type_is(arguments, "argument_list")) {
      return;
    }
    const auto args = named_children(arguments);
    if (args.empty()) {
      return;
    }
    const TSNode first = unwrap_parentheses(args.front());
    const auto value = string_literal_value(first, text_);
    if (!value || value->empty()) {
      return;
    }
    // Splits leading dots from the name: '..x' has its first other character at 2, giving level 2
    // and module x. For '..' nothing else is found, so the whole length counts as level and the
    // module stays unset.
    const auto dots = value->find_first_not_of('.');
    const std::size_t count = dots == std::string::npos ? value->size() : dots;
    PythonImport entry;
    entry.level = static_cast<std::uint32_t>(
        std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
    if (count < value->size()) {
      entry.module = value->substr(count);
    }
    entry.origin = ImportOrigin::kDynamicCall;
    place(entry, first);
    imports_.push_back(std::move(entry));
  }

  std::string_view text_;
  const LineIndex& lines_;
  ImportAliases aliases_;
  // A kept node with the index in `bodies_` of the innermost `if` body around it, or -1 at the
  // outside. Indexes are used because both vectors grow during the walk, which would invalidate
  // pointers.
  struct Met {
    TSNode node;
    Role role;
    std::int32_t body;
  };
  struct Body {
    std::int32_t statement;  // the `if` in `met_`
    std::int32_t outer;      // the body it lies in, or -1
  };
  // The type-checking depth of the node finish() is recording; it reaches place() through this
  // field and not as an argument.
  std::uint32_t depth_ = 0;
  std::vector<Met> met_;
  std::vector<Body> bodies_;
  std::vector<PythonImport> imports_;
};

}  // namespace

ImportAliases collect_import_aliases(const PythonModule& module) {
  ImportAliases aliases;
  // Filled back to front so that popping from the end meets the statements in source order.
  std::vector<TSNode> stack(module.statements().rbegin(), module.statements().rend());
  TSTreeCursor cursor = ts_tree_cursor_new(module.root());
  while (!stack.empty()) {
    const TSNode node = stack.back();
    stack.pop_back();
    const Role role = role_of(node).role;
    if (role == Role::kImport || role == Role::kFromImport) {
      note_aliases(node, role, module.text(), aliases);
      // An import holds no further statements, so its children need no visit.
      continue;
    }
    // Expressions are skipped whole, because Python does not allow an import statement inside one.
    if (!holds_statements(node)) {
      continue;
    }
    push_children(node, stack, cursor, [](TSNode child, TSFieldId) { return child; });
  }
  ts_tree_cursor_delete(&cursor);
  return aliases;
}

std::vector<PythonImport> collect_python_imports(const PythonModule& module,
                                                 const LineIndex& lines,
                                                 PackageInit package_init) {
  const std::string_view text = module.text();
  // A call imports only through `__import__`, `import_module` or a local name bound to
  // `import_module`; without that name in the text, the aliases can be noted on the one walk.
  const bool import_module = text.find("import_module") != std::string_view::npos;
  ImportAliases aliases = import_module ? collect_import_aliases(module) : ImportAliases{};
  // The aliases must be known before the walk starts: with `import_module as im`, a call `im('x')`
  // is reached only if im is among these words.
  std::vector<std::string_view> callee_words{"__import__", "import_module"};
  callee_words.insert(callee_words.end(), aliases.import_module_names.begin(),
                      aliases.import_module_names.end());
  const internal::WordStarts starts(text, callee_words);
  // The word list views strings owned by the aliases. Moving their vectors hands over the buffers
  // without relocating the strings, so those views stay valid.
  Collector collector(module, lines, std::move(aliases));
  // Off when the aliases were collected up front, as noting them again would store each one twice.
  const bool note = !import_module && may_use_aliases(text);
  TSTreeCursor cursor = ts_tree_cursor_new(module.root());
  for (const TSNode statement : module.statements()) {
    collector.gather(statement, cursor, starts, note);
  }
  ts_tree_cursor_delete(&cursor);
  // Has to come after the last gather(), when all aliases are noted, and before the exports, which
  // are to follow the imports in the result.
  collector.finish();
  if (package_init == PackageInit::kYes) {
    collector.collect_all_exports(module.statements());
  }
  return collector.take();
}

}  // namespace aw::py
