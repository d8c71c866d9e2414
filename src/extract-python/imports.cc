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

extern "C" const TSLanguage* tree_sitter_python(void);

namespace aw::py {
namespace {

using internal::dotted_text;
using internal::for_each_imported;
using internal::type_is;

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct FromModule {
  std::uint32_t level = 0;
  std::optional<std::string> module;
};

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

TSNode find_wildcard(TSNode statement) {
  for (const TSNode child : named_children(statement)) {
    if (type_is(child, "wildcard_import")) {
      return child;
    }
  }
  return TSNode{};
}

// Statement kinds whose children hold further statements.
bool holds_statements(TSNode node) {
  static constexpr const char* kTypes[] = {"block",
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
  for (const char* t : kTypes) {
    if (type_is(node, t)) {
      return true;
    }
  }
  return false;
}

// Pushes the node's named children onto a stack in reverse, so that popping meets them in source
// order; `make(child, field)` builds each entry. One cursor, no list per node.
template <class Entry, class Make>
void push_children(TSNode node, std::vector<Entry>& stack, TSTreeCursor& cursor, Make&& make) {
  const std::size_t first = stack.size();
  ts_tree_cursor_reset(&cursor, node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_named(child)) {
        stack.push_back(make(child, ts_tree_cursor_current_field_id(&cursor)));
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

TSFieldId consequence_field() {
  static const TSFieldId id =
      ts_language_field_id_for_name(tree_sitter_python(), "consequence", 11);
  return id;
}

// Whether a call in the text could be a dynamic import: every callee that counts is written
// `__import__`, or names `import_module` or a local alias bound by importing that name.
bool may_import_dynamically(std::string_view text) {
  return text.find("__import__") != std::string_view::npos ||
         text.find("import_module") != std::string_view::npos;
}

// Whether the aliases can matter: each one serves a test of a name `TYPE_CHECKING` or
// `import_module` written somewhere in the text.
bool may_use_aliases(std::string_view text) {
  return text.find("TYPE_CHECKING") != std::string_view::npos ||
         text.find("import_module") != std::string_view::npos;
}

class Collector {
 public:
  Collector(const PythonModule& module, const LineIndex& lines, ImportAliases aliases)
      : text_(module.text()), lines_(lines), aliases_(std::move(aliases)) {}

  void walk(TSNode statement) {
    // One cursor over the statement; the stack holds, for each open ancestor, the type-checking
    // depth inside it and whether it is a type-checking `if` (whose body is one level deeper).
    struct Open {
      std::uint32_t type_checking;
      bool checking_block;
    };
    std::vector<Open> open{{0, visit(statement, 0)}};
    TSTreeCursor cursor = ts_tree_cursor_new(statement);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      while (true) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const Open& parent = open.back();
        const char* field = ts_tree_cursor_current_field_name(&cursor);
        const bool body =
            parent.checking_block && field != nullptr && std::strcmp(field, "consequence") == 0;
        const std::uint32_t depth = parent.type_checking + (body ? 1U : 0U);
        const bool checking = ts_node_is_named(node) && visit(node, depth);
        if (ts_tree_cursor_goto_first_child(&cursor)) {
          open.push_back({depth, checking});
          continue;
        }
        bool more = ts_tree_cursor_goto_next_sibling(&cursor);
        while (!more) {
          if (!ts_tree_cursor_goto_parent(&cursor)) {
            break;
          }
          open.pop_back();
          if (open.empty()) {
            break;
          }
          more = ts_tree_cursor_goto_next_sibling(&cursor);
        }
        if (!more) {
          break;
        }
      }
    }
    ts_tree_cursor_delete(&cursor);
  }

  // The same over the statements alone, for a text in which no call can import: import
  // statements stand only among statements, so the expressions need not be entered. The
  // statements are met in the same order as by `walk`.
  void walk_statements(TSNode statement, TSTreeCursor& cursor) {
    struct Pending {
      TSNode node;
      std::uint32_t type_checking;
    };
    std::vector<Pending> stack{{statement, 0}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      const bool checking = visit(p.node, p.type_checking);
      if (!holds_statements(p.node)) {
        continue;
      }
      push_children(p.node, stack, cursor, [&](TSNode child, TSFieldId field) {
        const bool body = checking && field == consequence_field();
        return Pending{child, p.type_checking + (body ? 1U : 0U)};
      });
    }
  }

  // Records what one node imports; true when it is a type-checking `if`.
  bool visit(TSNode node, std::uint32_t depth) {
    depth_ = depth;
    const char* type = ts_node_type(node);
    if (std::strcmp(type, "import_statement") == 0) {
      record_import(node);
    } else if (std::strcmp(type, "import_from_statement") == 0 ||
               std::strcmp(type, "future_import_statement") == 0) {
      record_from_import(node);
    } else if (std::strcmp(type, "call") == 0) {
      record_dynamic_call(node);
    } else if (std::strcmp(type, "if_statement") == 0) {
      return is_type_checking_test(node);
    }
    return false;
  }

  void collect_all_exports(const std::vector<TSNode>& statements) {
    for (const TSNode statement : statements) {
      if (!type_is(statement, "expression_statement")) {
        continue;
      }
      const TSNode inner = ts_node_named_child(statement, 0);
      TSNode value{};
      if (type_is(inner, "assignment")) {
        const TSNode left = ts_node_child_by_field_name(inner, "left", 4);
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
      if (!type_is(value, "list") && !type_is(value, "tuple")) {
        continue;
      }
      for (const TSNode element : named_children(value)) {
        const TSNode literal = unwrap_parentheses(element);
        const auto text = string_literal_value(literal, text_);
        if (!text || !is_python_identifier(*text)) {
          continue;
        }
        PythonImport entry;
        entry.name = *text;
        entry.level = 1;
        place(entry, literal);
        entry.origin = ImportOrigin::kAllExport;
        entry.type_checking = false;
        imports_.push_back(std::move(entry));
      }
    }
  }

  std::vector<PythonImport> take() { return std::move(imports_); }

 private:
  void place(PythonImport& entry, TSNode at) const {
    const auto pos = lines_.position(ts_node_start_byte(at));
    entry.line = pos.line;
    entry.column = pos.column;
    entry.type_checking = depth_ > 0;
  }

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
      add(std::nullopt, star);
      return;
    }
    for_each_imported(statement, [&](TSNode name, TSNode) {
      if (!ts_node_is_null(name)) {
        add(dotted_text(name, text_), name);
      }
    });
  }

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
  std::uint32_t depth_ = 0;
  std::vector<PythonImport> imports_;
};

}  // namespace

ImportAliases collect_import_aliases(const PythonModule& module) {
  const std::string_view text = module.text();
  ImportAliases aliases;
  std::vector<TSNode> stack(module.statements().rbegin(), module.statements().rend());
  TSTreeCursor cursor = ts_tree_cursor_new(module.root());
  while (!stack.empty()) {
    const TSNode node = stack.back();
    stack.pop_back();
    if (type_is(node, "import_statement")) {
      for_each_imported(node, [&](TSNode name, TSNode alias) {
        const std::string dotted = dotted_text(name, text);
        const std::string local =
            ts_node_is_null(alias) ? dotted : std::string(node_text(alias, text));
        if (dotted == "typing" || dotted == "typing_extensions") {
          aliases.typing_modules.push_back(local);
        } else if (dotted == "importlib") {
          aliases.importlib_modules.push_back(local);
        }
      });
      continue;
    }
    if (type_is(node, "import_from_statement")) {
      const FromModule from = read_from_module(node, text);
      if (from.level != 0 || !from.module) {
        continue;
      }
      const bool typing = *from.module == "typing" || *from.module == "typing_extensions";
      const bool importlib = *from.module == "importlib";
      if (!typing && !importlib) {
        continue;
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
      continue;
    }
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
  Collector collector(module, lines,
                      may_use_aliases(text) ? collect_import_aliases(module) : ImportAliases{});
  if (may_import_dynamically(text)) {
    for (const TSNode statement : module.statements()) {
      collector.walk(statement);
    }
  } else {
    TSTreeCursor cursor = ts_tree_cursor_new(module.root());
    for (const TSNode statement : module.statements()) {
      collector.walk_statements(statement, cursor);
    }
    ts_tree_cursor_delete(&cursor);
  }
  if (package_init == PackageInit::kYes) {
    collector.collect_all_exports(module.statements());
  }
  return collector.take();
}

}  // namespace aw::py
