// The C# syntax walk: work items, dispatch on node kinds, declarations, scopes, usings,
// references and calls.
#include "extract-dotnet/source/tree_sitter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace aw::dotnet {
namespace {

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// 1-based line and byte column, saturating at the largest 32-bit value.
std::uint32_t one_based(std::uint32_t zero_based) {
  return std::min<std::uint32_t>(zero_based, kMaxU32 - 1) + 1;
}

bool is(const char* a, std::string_view b) { return a != nullptr && std::string_view(a) == b; }

struct Child {
  TSNode node;
  const char* field;  // null when the parent holds the child under no field
};

// The cursor of the thread's current walk; every visit below collects all it needs before it
// returns, so one cursor, reset per visit, serves them all.
struct CursorSlot {
  TSTreeCursor cursor{};
  bool made = false;
  ~CursorSlot() {
    if (made) {
      ts_tree_cursor_delete(&cursor);
    }
  }
};

TSTreeCursor& cursor_at(TSNode node) {
  thread_local CursorSlot slot;
  if (!slot.made) {
    slot.cursor = ts_tree_cursor_new(node);
    slot.made = true;
  } else {
    ts_tree_cursor_reset(&slot.cursor, node);
  }
  return slot.cursor;
}

// Every child in document order, with its field name; anonymous ones only when asked.
std::vector<Child> children_of(TSNode node, bool named_only) {
  std::vector<Child> out;
  std::uint32_t count = ts_node_child_count(node);
  if (count == 0) {
    return out;
  }
  out.reserve(count);
  TSTreeCursor& c = cursor_at(node);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&c);
      if (!named_only || ts_node_is_named(child)) {
        out.push_back({child, ts_tree_cursor_current_field_name(&c)});
      }
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  return out;
}

std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out;
  std::uint32_t count = ts_node_named_child_count(node);
  if (count == 0) {
    return out;
  }
  out.reserve(count);
  TSTreeCursor& c = cursor_at(node);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&c);
      if (ts_node_is_named(child)) {
        out.push_back(child);
      }
    } while (out.size() < count && ts_tree_cursor_goto_next_sibling(&c));
  }
  return out;
}

std::optional<TSNode> field_child(TSNode node, std::string_view field) {
  TSNode c = ts_node_child_by_field_name(node, field.data(), static_cast<std::uint32_t>(field.size()));
  if (ts_node_is_null(c)) {
    return std::nullopt;
  }
  return c;
}

bool kind_is(TSNode node, std::string_view kind) { return is(ts_node_type(node), kind); }

struct WalkItem {
  std::optional<std::uint64_t> enclosing;
  std::uint64_t scope = 0;
  bool in_body = false;
  ReferenceKind kind = ReferenceKind::kBody;
  const char* parent_kind = "";
  TSNode node;
  const char* field = nullptr;
  // Set on the receiver of a member access that is no type name chain: its own chain ends
  // where the outer one does, so it is none either and need not be followed again.
  bool not_chain = false;
};

using Stack = std::vector<WalkItem>;

struct ReferenceKey {
  std::vector<NameSegment> segments;
  std::optional<std::string> qualifier;
  std::uint64_t scope;
  std::optional<std::uint64_t> enclosing;
  ReferenceKind kind;
  bool member;
  friend auto operator<=>(const ReferenceKey&, const ReferenceKey&) = default;
};

struct CallKey {
  std::string name;
  std::uint64_t scope;
  std::optional<std::uint64_t> enclosing;
  bool member;
  friend auto operator<=>(const CallKey&, const CallKey&) = default;
};

struct TypeNameParts {
  std::vector<NameSegment> segments;
  std::optional<std::string> qualifier;
  std::vector<TSNode> type_argument_lists;
};

enum class Rule : std::uint8_t {
  kNothing,
  kTypeDeclaration,
  kNamespace,
  kUsing,
  kMember,
  kField,
  kVariableDeclaration,
  kTypeOf,
  kTypeArgumentList,
  kLambda,
  kAttribute,
  kInvocation,
  kMemberAccess,
  kMemberBinding,
  kName,
  kIdentifier,
  kExtensionBlock,
};

const std::unordered_map<std::string_view, Rule>& rules() {
  static const std::unordered_map<std::string_view, Rule> table = [] {
    std::unordered_map<std::string_view, Rule> t;
    for (std::string_view k :
         {"comment", "implicit_parameter", "name_colon", "name_equals", "goto_statement",
          "type_parameter_list", "type_parameter_constraints_clause_target", "preproc_if",
          "preproc_elif", "preproc_line", "preproc_define", "preproc_undef", "preproc_region",
          "preproc_endregion", "preproc_pragma", "preproc_warning", "preproc_error",
          "preproc_nullable"}) {
      t.emplace(k, Rule::kNothing);
    }
    for (std::string_view k :
         {"class_declaration", "record_declaration", "struct_declaration",
          "record_struct_declaration", "interface_declaration", "enum_declaration",
          "delegate_declaration"}) {
      t.emplace(k, Rule::kTypeDeclaration);
    }
    for (std::string_view k :
         {"method_declaration", "constructor_declaration", "destructor_declaration",
          "operator_declaration", "conversion_operator_declaration", "property_declaration",
          "indexer_declaration", "event_declaration", "local_function_statement"}) {
      t.emplace(k, Rule::kMember);
    }
    t.emplace("namespace_declaration", Rule::kNamespace);
    t.emplace("using_directive", Rule::kUsing);
    t.emplace("field_declaration", Rule::kField);
    t.emplace("event_field_declaration", Rule::kField);
    t.emplace("variable_declaration", Rule::kVariableDeclaration);
    t.emplace("typeof_expression", Rule::kTypeOf);
    t.emplace("type_argument_list", Rule::kTypeArgumentList);
    t.emplace("lambda_expression", Rule::kLambda);
    t.emplace("attribute", Rule::kAttribute);
    t.emplace("invocation_expression", Rule::kInvocation);
    t.emplace("member_access_expression", Rule::kMemberAccess);
    t.emplace("member_binding_expression", Rule::kMemberBinding);
    t.emplace("qualified_name", Rule::kName);
    t.emplace("alias_qualified_name", Rule::kName);
    t.emplace("generic_name", Rule::kName);
    t.emplace("identifier", Rule::kIdentifier);
    t.emplace("extension_declaration", Rule::kExtensionBlock);
    return t;
  }();
  return table;
}

// The rule of a node's kind, by grammar symbol: a symbol's kind text is its name in the
// grammar, so the table is that of the texts, looked up once per symbol.
constexpr std::uint8_t kChildRule = 0xFF;

const std::vector<std::uint8_t>& rules_by_symbol() {
  static const std::vector<std::uint8_t> table = [] {
    const TSLanguage* lang = tree_sitter_c_sharp();
    std::uint32_t n = ts_language_symbol_count(lang);
    std::vector<std::uint8_t> t(n, kChildRule);
    for (std::uint32_t sym = 0; sym < n; ++sym) {
      const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(sym));
      if (name == nullptr) {
        continue;
      }
      auto found = rules().find(name);
      if (found != rules().end()) {
        t[sym] = static_cast<std::uint8_t>(found->second);
      }
    }
    return t;
  }();
  return table;
}

std::optional<DeclarationKind> declaration_kind(std::string_view kind) {
  if (kind == "class_declaration" || kind == "record_declaration") {
    return DeclarationKind::kClass;
  }
  if (kind == "struct_declaration" || kind == "record_struct_declaration") {
    return DeclarationKind::kStruct;
  }
  if (kind == "interface_declaration") {
    return DeclarationKind::kInterface;
  }
  if (kind == "enum_declaration") {
    return DeclarationKind::kEnum;
  }
  if (kind == "delegate_declaration") {
    return DeclarationKind::kDelegate;
  }
  return std::nullopt;
}

bool declared_name_parent(std::string_view kind) {
  static const std::set<std::string_view> kinds = {
      "class_declaration", "record_declaration", "struct_declaration",
      "record_struct_declaration", "interface_declaration", "enum_declaration",
      "delegate_declaration", "enum_member_declaration", "method_declaration",
      "constructor_declaration", "destructor_declaration", "local_function_statement",
      "property_declaration", "event_declaration", "variable_declarator", "parameter",
      "type_parameter", "catch_declaration", "declaration_expression", "declaration_pattern",
      "recursive_pattern", "tuple_element", "foreach_statement", "labeled_statement",
      "extern_alias_directive", "argument", "attribute_argument",
      "anonymous_object_member_declarator", "subpattern", "from_clause", "join_clause",
      "let_clause", "query_continuation", "join_into_clause",
      // The receiver of an extension block names a parameter, as in a parameter list.
      "receiver_parameter"};
  return kinds.contains(kind);
}

std::size_t namespace_parts(std::string_view ns) {
  return ns.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(ns.begin(), ns.end(), '.'));
}

class FactsWalker {
 public:
  explicit FactsWalker(std::string_view source) : source_(source) {}

  FileFacts facts;
  bool too_deep = false;

  std::string_view text(TSNode node) const {
    std::uint32_t start = ts_node_start_byte(node);
    std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source_.size()) {
      return {};
    }
    std::string_view t = source_.substr(start, end - start);
    return base::is_valid_utf8(t) ? t : std::string_view();
  }

  std::uint64_t push_scope(std::uint64_t parent, std::string_view name) {
    const std::string& pns = facts.scopes[parent].namespace_name;
    std::string ns;
    if (pns.empty()) {
      ns = std::string(name);
    } else if (name.empty()) {
      ns = pns;
    } else {
      ns = pns + "." + std::string(name);
    }
    if (namespace_parts(ns) > kMaxNesting) {
      too_deep = true;
    }
    facts.scopes.push_back(Scope{std::move(ns), parent, {}});
    return facts.scopes.size() - 1;
  }

  // ---- names

  NameSegment read_name_segment(TSNode node, std::vector<TSNode>& lists) const {
    NameSegment seg;
    if (!kind_is(node, "generic_name")) {
      seg.name = std::string(text(node));
      return seg;
    }
    for (TSNode c : named_children(node)) {
      if (kind_is(c, "identifier")) {
        seg.name = std::string(text(c));
      } else if (kind_is(c, "type_argument_list")) {
        lists.push_back(c);
        std::uint32_t n = ts_node_named_child_count(c);
        if (n > 0) {
          seg.arity = n;
        } else {
          std::string_view t = text(c);
          std::uint64_t slots = 1 + static_cast<std::uint64_t>(std::count(t.begin(), t.end(), ','));
          seg.arity = static_cast<std::uint32_t>(std::min<std::uint64_t>(slots, kMaxU32));
        }
      }
    }
    return seg;
  }

  TypeNameParts read_type_name(TSNode node) const {
    TypeNameParts parts;
    TSNode cur = node;
    while (true) {
      const char* k = ts_node_type(cur);
      if (is(k, "qualified_name") || is(k, "member_access_expression")) {
        if (auto n = field_child(cur, "name")) {
          parts.segments.push_back(read_name_segment(*n, parts.type_argument_lists));
        }
        auto next = field_child(cur, is(k, "qualified_name") ? "qualifier" : "expression");
        if (!next) {
          break;
        }
        cur = *next;
      } else if (is(k, "alias_qualified_name")) {
        if (auto n = field_child(cur, "name")) {
          parts.segments.push_back(read_name_segment(*n, parts.type_argument_lists));
        }
        if (auto a = field_child(cur, "alias")) {
          parts.qualifier = std::string(text(*a));
        }
        break;
      } else if (is(k, "identifier") || is(k, "generic_name")) {
        parts.segments.push_back(read_name_segment(cur, parts.type_argument_lists));
        break;
      } else {
        break;
      }
    }
    std::reverse(parts.segments.begin(), parts.segments.end());
    return parts;
  }

  std::string dotted_name_text(TSNode node) const {
    std::string out;
    for (const NameSegment& s : read_type_name(node).segments) {
      if (!out.empty()) {
        out += '.';
      }
      out += s.name;
    }
    return out;
  }

  std::vector<TSNode> record_type_reference(TSNode node, const WalkItem& ctx) {
    TypeNameParts parts = read_type_name(node);
    if (parts.segments.empty() ||
        std::any_of(parts.segments.begin(), parts.segments.end(),
                    [](const NameSegment& s) { return s.name.empty(); })) {
      return std::move(parts.type_argument_lists);
    }
    ReferenceKey key{parts.segments, parts.qualifier, ctx.scope, ctx.enclosing, ctx.kind,
                     !ctx.in_body};
    if (reference_keys_.insert(key).second) {
      TSPoint p = ts_node_start_point(node);
      facts.references.push_back(Reference{std::move(parts.segments), std::move(parts.qualifier),
                                           ctx.scope, ctx.enclosing, ctx.kind, !ctx.in_body,
                                           one_based(p.row), one_based(p.column)});
    }
    return std::move(parts.type_argument_lists);
  }

  void record_call(TSNode name_node, TSNode position, const WalkItem& ctx) {
    std::string name;
    if (kind_is(name_node, "generic_name")) {
      bool found = false;
      for (TSNode c : named_children(name_node)) {
        if (kind_is(c, "identifier")) {
          name = std::string(text(c));
          found = true;
          break;
        }
      }
      if (!found) {
        return;
      }
    } else {
      name = std::string(text(name_node));
    }
    if (name.empty()) {
      return;
    }
    CallKey key{name, ctx.scope, ctx.enclosing, !ctx.in_body};
    if (call_keys_.insert(std::move(key)).second) {
      TSPoint p = ts_node_start_point(position);
      facts.calls.push_back(Call{std::move(name), ctx.scope, ctx.enclosing, !ctx.in_body,
                                 one_based(p.row), one_based(p.column)});
    }
  }

  static void push_reversed(Stack& stack, std::vector<WalkItem>& items) {
    stack.insert(stack.end(), std::make_move_iterator(items.rbegin()),
                 std::make_move_iterator(items.rend()));
  }

  static WalkItem derive(const WalkItem& item, TSNode child, const char* field,
                         ReferenceKind kind, bool in_body) {
    return WalkItem{item.enclosing, item.scope, in_body, kind, ts_node_type(item.node), child,
                    field};
  }

  static void push_type_arguments(Stack& stack, const std::vector<TSNode>& lists,
                                  const WalkItem& ctx) {
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
      std::vector<WalkItem> items;
      for (const Child& c : children_of(*it, true)) {
        items.push_back(WalkItem{ctx.enclosing, ctx.scope, ctx.in_body,
                                 ReferenceKind::kGenericArgument, ts_node_type(*it), c.node,
                                 c.field});
      }
      push_reversed(stack, items);
    }
  }

  void push_member_name_type_arguments(TSNode node, Stack& stack, const WalkItem& ctx) const {
    auto name = field_child(node, "name");
    if (name && kind_is(*name, "generic_name")) {
      std::vector<TSNode> lists;
      read_name_segment(*name, lists);
      push_type_arguments(stack, lists, ctx);
    }
  }

  static bool is_type_name_chain(TSNode node) {
    TSNode cur = node;
    while (true) {
      auto e = field_child(cur, "expression");
      if (!e) {
        return false;
      }
      const char* k = ts_node_type(*e);
      if (is(k, "member_access_expression")) {
        cur = *e;
        continue;
      }
      return is(k, "identifier") || is(k, "generic_name") || is(k, "qualified_name") ||
             is(k, "alias_qualified_name");
    }
  }

  // ---- declarations, scopes, usings

  void record_using(TSNode node, std::uint64_t scope) {
    auto alias = field_child(node, "name");
    bool global = false;
    bool is_static = false;
    std::optional<TSNode> target;
    for (const Child& c : children_of(node, false)) {
      const char* k = ts_node_type(c.node);
      if (is(k, "global")) {
        global = true;
      } else if (is(k, "static")) {
        is_static = true;
      }
      if (ts_node_is_named(c.node) && !(alias && ts_node_eq(*alias, c.node))) {
        target = c.node;
      }
    }
    if (!target) {
      return;
    }
    Using u;
    for (NameSegment& s : read_type_name(*target).segments) {
      u.target.push_back(std::move(s.name));
    }
    if (alias) {
      u.alias = std::string(text(*alias));
    }
    u.is_static = is_static;
    u.global = global;
    TSPoint p = ts_node_start_point(node);
    u.line = one_based(p.row);
    u.column = one_based(p.column);
    facts.scopes[scope].usings.push_back(std::move(u));
  }

  static bool has_this_modifier(TSNode parameter, const FactsWalker& w) {
    for (TSNode c : named_children(parameter)) {
      if (kind_is(c, "modifier") && w.text(c) == "this") {
        return true;
      }
    }
    return false;
  }

  void type_declaration(const WalkItem& item, DeclarationKind kind, bool container,
                        Stack& stack) {
    Declaration d;
    if (auto n = field_child(item.node, "name")) {
      d.name = std::string(text(*n));
    }
    for (TSNode c : named_children(item.node)) {
      const char* k = ts_node_type(c);
      if (is(k, "parameter_list")) {
        if (container) {
          d.constructor = true;
        }
      } else if (is(k, "type_parameter_list")) {
        std::uint32_t n = 0;
        for (TSNode p : named_children(c)) {
          if (kind_is(p, "type_parameter")) {
            ++n;
          }
        }
        d.arity = n;
      } else if (is(k, "enum_member_declaration_list")) {
        for (TSNode m : named_children(c)) {
          if (kind_is(m, "enum_member_declaration")) {
            if (auto n = field_child(m, "name")) {
              d.constants.emplace_back(text(*n));
            }
          }
        }
      } else if (is(k, "declaration_list")) {
        first_pass_members(c, d);
      }
    }
    d.namespace_name = facts.scopes[item.scope].namespace_name;
    if (item.enclosing && *item.enclosing < facts.declarations.size()) {
      const Declaration& e = facts.declarations[*item.enclosing];
      if (e.outer.size() + 1 >= kMaxNesting) {
        too_deep = true;
        return;
      }
      d.outer = e.outer;
      d.outer.push_back(NameSegment{e.name, e.arity});
    }
    d.kind = kind;
    d.line = one_based(ts_node_start_point(item.node).row);
    facts.declarations.push_back(std::move(d));
    std::uint64_t index = facts.declarations.size() - 1;

    std::vector<WalkItem> items;
    for (const Child& c : children_of(item.node, true)) {
      if (is(c.field, "name")) {
        continue;
      }
      const char* k = ts_node_type(c.node);
      ReferenceKind rk = ReferenceKind::kBody;
      if (is(k, "base_list")) {
        rk = ReferenceKind::kBase;
      } else if (is(k, "attribute_list")) {
        rk = ReferenceKind::kAttribute;
      } else if (is(k, "parameter_list") || is(k, "type_parameter_constraints_clause") ||
                 is(c.field, "type") || is(c.field, "parameters")) {
        rk = ReferenceKind::kSignature;
      }
      items.push_back(WalkItem{index, item.scope, false, rk, ts_node_type(item.node), c.node,
                               c.field});
    }
    push_reversed(stack, items);
  }

  void first_pass_members(TSNode list, Declaration& d) const {
    for (TSNode m : named_children(list)) {
      const char* k = ts_node_type(m);
      if (is(k, "field_declaration")) {
        auto kids = named_children(m);
        bool is_const = std::any_of(kids.begin(), kids.end(), [&](TSNode c) {
          return kind_is(c, "modifier") && text(c) == "const";
        });
        if (!is_const) {
          continue;
        }
        for (TSNode v : kids) {
          if (!kind_is(v, "variable_declaration")) {
            continue;
          }
          for (TSNode decl : named_children(v)) {
            if (kind_is(decl, "variable_declarator")) {
              if (auto n = field_child(decl, "name")) {
                d.constants.emplace_back(text(*n));
              }
            }
          }
        }
      } else if (is(k, "method_declaration")) {
        auto params = field_child(m, "parameters");
        if (!params) {
          continue;
        }
        for (TSNode p : named_children(*params)) {
          if (kind_is(p, "parameter")) {
            if (has_this_modifier(p, *this)) {
              if (auto n = field_child(m, "name")) {
                d.extensions.emplace_back(text(*n));
              }
            }
            break;
          }
        }
      } else if (is(k, "constructor_declaration")) {
        auto n = field_child(m, "name");
        if (n && text(*n) == "extension" && d.name != "extension") {
          if (auto body = field_child(m, "body")) {
            for (TSNode f : named_children(*body)) {
              if (kind_is(f, "local_function_statement")) {
                if (auto fname = field_child(f, "name")) {
                  d.extensions.emplace_back(text(*fname));
                }
              }
            }
          }
        } else {
          d.constructor = true;
        }
      } else if (is(k, "extension_declaration")) {
        // The grammar's own node for an extension block: its methods extend the receiver,
        // and the block gives the type no constructor.
        for (TSNode b : named_children(m)) {
          if (!kind_is(b, "extension_body")) {
            continue;
          }
          for (TSNode f : named_children(b)) {
            if (kind_is(f, "method_declaration")) {
              if (auto fname = field_child(f, "name")) {
                d.extensions.emplace_back(text(*fname));
              }
            }
          }
        }
      }
    }
  }

  void namespace_rule(const WalkItem& item, Stack& stack) {
    std::string name;
    if (auto n = field_child(item.node, "name")) {
      name = dotted_name_text(*n);
    }
    std::uint64_t ns = push_scope(item.scope, name);
    auto body = field_child(item.node, "body");
    if (!body || too_deep) {
      return;
    }
    std::vector<WalkItem> items;
    for (TSNode c : named_children(*body)) {
      if (kind_is(c, "using_directive")) {
        record_using(c, ns);
      } else {
        items.push_back(WalkItem{std::nullopt, ns, false, ReferenceKind::kBody,
                                 "declaration_list", c, nullptr});
      }
    }
    push_reversed(stack, items);
  }

  void member_rule(const WalkItem& item, Stack& stack) {
    bool has_body = false;
    for (TSNode c : named_children(item.node)) {
      const char* k = ts_node_type(c);
      if (is(k, "block") || is(k, "arrow_expression_clause")) {
        has_body = true;
      } else if (is(k, "accessor_list")) {
        for (TSNode a : named_children(c)) {
          if (field_child(a, "body")) {
            has_body = true;
          }
        }
      }
    }
    if (has_body && item.enclosing && *item.enclosing < facts.declarations.size()) {
      facts.declarations[*item.enclosing].bodies = true;
    }
    std::vector<WalkItem> items;
    for (const Child& c : children_of(item.node, true)) {
      if (is(c.field, "name")) {
        continue;
      }
      const char* k = ts_node_type(c.node);
      ReferenceKind rk = ReferenceKind::kBody;
      bool in_body = item.in_body;
      if (is(k, "attribute_list")) {
        rk = ReferenceKind::kAttribute;
      } else if (is(c.field, "type") || is(c.field, "returns") || is(c.field, "parameters") ||
                 is(k, "parameter_list") || is(k, "bracketed_parameter_list") ||
                 is(k, "explicit_interface_specifier") ||
                 is(k, "type_parameter_constraints_clause")) {
        rk = ReferenceKind::kSignature;
      } else if (is(c.field, "value") && !is(k, "arrow_expression_clause")) {
        rk = ReferenceKind::kBody;
      } else {
        in_body = true;
      }
      items.push_back(derive(item, c.node, c.field, rk, in_body));
    }
    push_reversed(stack, items);
  }

  // The child builders: every named child of the node, some left out, with a kind each.
  template <class Decide>
  static void push_children(const WalkItem& item, Stack& stack, Decide decide) {
    std::vector<WalkItem> items;
    for (const Child& c : children_of(item.node, true)) {
      std::optional<ReferenceKind> kind = decide(c);
      if (kind) {
        items.push_back(derive(item, c.node, c.field, *kind, item.in_body));
      }
    }
    push_reversed(stack, items);
  }

  void walk_item(const WalkItem& item, Stack& stack) {
    const char* kind_text = ts_node_type(item.node);
    std::string_view kind = kind_text == nullptr ? std::string_view() : kind_text;
    TSSymbol sym = ts_node_symbol(item.node);
    const auto& table = rules_by_symbol();
    std::uint8_t rule = sym < table.size() ? table[sym] : kChildRule;
    if (rule == kChildRule) {
      push_children(item, stack, [&](const Child&) { return std::optional(item.kind); });
      return;
    }
    switch (static_cast<Rule>(rule)) {
      case Rule::kNothing:
        return;
      case Rule::kTypeDeclaration: {
        auto dk = declaration_kind(kind);
        type_declaration(item, *dk, *dk != DeclarationKind::kDelegate, stack);
        return;
      }
      case Rule::kNamespace:
        namespace_rule(item, stack);
        return;
      case Rule::kUsing:
        record_using(item.node, item.scope);
        return;
      case Rule::kMember:
        member_rule(item, stack);
        return;
      case Rule::kField:
        push_children(item, stack, [](const Child& c) {
          return std::optional(kind_is(c.node, "attribute_list") ? ReferenceKind::kAttribute
                                                                 : ReferenceKind::kField);
        });
        return;
      case Rule::kVariableDeclaration:
        push_children(item, stack, [&](const Child& c) {
          return std::optional(is(c.field, "type") ? item.kind : ReferenceKind::kBody);
        });
        return;
      case Rule::kTypeOf:
        push_children(item, stack,
                      [](const Child&) { return std::optional(ReferenceKind::kTypeOf); });
        return;
      case Rule::kTypeArgumentList:
        push_children(item, stack, [](const Child&) {
          return std::optional(ReferenceKind::kGenericArgument);
        });
        return;
      case Rule::kLambda:
        push_children(item, stack, [&](const Child& c) -> std::optional<ReferenceKind> {
          if (is(c.field, "parameters") && kind_is(c.node, "identifier")) {
            return std::nullopt;
          }
          return item.kind;
        });
        return;
      case Rule::kAttribute: {
        std::vector<TSNode> lists;
        if (auto name = field_child(item.node, "name")) {
          WalkItem ctx = item;
          ctx.kind = ReferenceKind::kAttribute;
          lists = record_type_reference(*name, ctx);
          push_type_arguments(stack, lists, item);
        }
        push_children(item, stack, [](const Child& c) -> std::optional<ReferenceKind> {
          if (is(c.field, "name")) {
            return std::nullopt;
          }
          return ReferenceKind::kBody;
        });
        return;
      }
      case Rule::kInvocation:
        invocation(item, stack);
        return;
      case Rule::kMemberAccess:
        if (!item.not_chain && is_type_name_chain(item.node)) {
          push_type_arguments(stack, record_type_reference(item.node, item), item);
        } else {
          std::size_t before = stack.size();
          push_children(item, stack, [&](const Child& c) -> std::optional<ReferenceKind> {
            if (is(c.field, "name")) {
              return std::nullopt;
            }
            return item.kind;
          });
          for (std::size_t i = before; i < stack.size(); ++i) {
            if (is(stack[i].field, "expression") &&
                kind_is(stack[i].node, "member_access_expression")) {
              stack[i].not_chain = true;
            }
          }
          push_member_name_type_arguments(item.node, stack, item);
        }
        return;
      case Rule::kMemberBinding:
        push_member_name_type_arguments(item.node, stack, item);
        return;
      case Rule::kName:
        push_type_arguments(stack, record_type_reference(item.node, item), item);
        return;
      case Rule::kIdentifier:
        identifier(item);
        return;
      case Rule::kExtensionBlock:
        // Read as the constructor-shaped block it replaces: the receiver and the constraints
        // are its signature, the methods are walked by the member rule.
        push_children(item, stack, [](const Child& c) {
          const char* k = ts_node_type(c.node);
          if (is(k, "attribute_list")) {
            return std::optional(ReferenceKind::kAttribute);
          }
          if (is(k, "receiver_parameter") || is(k, "type_parameter_constraints_clause")) {
            return std::optional(ReferenceKind::kSignature);
          }
          return std::optional(ReferenceKind::kBody);
        });
        return;
    }
  }

  void identifier(const WalkItem& item) {
    std::string_view parent = item.parent_kind;
    if (is(item.field, "name") && declared_name_parent(parent)) {
      return;
    }
    if (is(item.field, "left") && parent == "assignment_expression") {
      return;
    }
    if (parent == "lambda_expression" || parent == "parenthesized_lambda_expression") {
      return;
    }
    std::string_view t = text(item.node);
    if (t == "_" || t == "var" || t == "nint" || t == "nuint" || t == "dynamic") {
      return;
    }
    record_type_reference(item.node, item);
  }

  std::optional<TSNode> invocation_member_name_node(TSNode function) const {
    if (kind_is(function, "member_access_expression")) {
      return field_child(function, "name");
    }
    if (kind_is(function, "conditional_access_expression")) {
      for (TSNode c : named_children(function)) {
        if (kind_is(c, "member_binding_expression")) {
          return field_child(c, "name");
        }
      }
    }
    return std::nullopt;
  }

  void invocation(const WalkItem& item, Stack& stack) {
    auto function = field_child(item.node, "function");
    auto push_rest = [&] {
      push_children(item, stack, [&](const Child& c) -> std::optional<ReferenceKind> {
        if (is(c.field, "function") &&
            (kind_is(c.node, "identifier") || kind_is(c.node, "generic_name"))) {
          return std::nullopt;
        }
        return item.kind;
      });
    };
    if (!function) {
      push_rest();
      return;
    }
    if (kind_is(*function, "identifier") && text(*function) == "nameof") {
      return;
    }
    if (auto name = invocation_member_name_node(*function)) {
      record_call(*name, item.node, item);
    }
    push_rest();
    if (kind_is(*function, "generic_name")) {
      std::vector<TSNode> lists;
      read_name_segment(*function, lists);
      push_type_arguments(stack, lists, item);
    }
  }

 private:
  std::string_view source_;
  std::set<ReferenceKey> reference_keys_;
  std::set<CallKey> call_keys_;
};

struct SourceInput {
  std::string_view text;
};

const char* read_source(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read) {
  const auto* in = static_cast<const SourceInput*>(payload);
  if (byte_index >= in->text.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<std::uint32_t>(in->text.size() - byte_index);
  return in->text.data() + byte_index;
}

}  // namespace

WalkOutcome walk_cs_file(TSParser* parser, std::string_view source) {
  SourceInput payload{source};
  TSInput input{&payload, read_source, TSInputEncodingUTF8, nullptr};
  TSParseOptions options{};
  TSTree* tree = ts_parser_parse_with_options(parser, nullptr, input, options);
  if (tree == nullptr) {
    return WalkFailure::kNoTree;
  }
  TSNode root = ts_tree_root_node(tree);
  FactsWalker w(source);
  w.facts.scopes.push_back(Scope{"", std::nullopt, {}});
  w.facts.syntax_errors = ts_node_has_error(root);
  std::uint64_t current = 0;
  Stack stack;
  for (TSNode child : named_children(root)) {
    if (w.too_deep) {
      break;
    }
    const char* k = ts_node_type(child);
    if (is(k, "using_directive")) {
      w.record_using(child, current);
      continue;
    }
    if (is(k, "file_scoped_namespace_declaration")) {
      std::string name;
      if (auto n = field_child(child, "name")) {
        name = w.dotted_name_text(*n);
      }
      current = w.push_scope(0, name);
      continue;
    }
    bool in_body = false;
    if (is(k, "global_statement")) {
      w.facts.top_level = true;
      in_body = true;
    }
    stack.push_back(WalkItem{std::nullopt, current, in_body, ReferenceKind::kBody,
                             "compilation_unit", child, nullptr});
    while (!stack.empty() && !w.too_deep) {
      WalkItem item = stack.back();
      stack.pop_back();
      w.walk_item(item, stack);
    }
    stack.clear();
  }
  ts_tree_delete(tree);
  if (w.too_deep) {
    return WalkFailure::kTooDeep;
  }
  std::stable_sort(w.facts.references.begin(), w.facts.references.end());
  std::stable_sort(w.facts.calls.begin(), w.facts.calls.end());
  return std::move(w.facts);
}

}  // namespace aw::dotnet
