// The C# syntax walk: work items, dispatch on node kinds, declarations, scopes, usings,
// references and calls.
//
// Node kinds and field names are compared as grammar symbols and field ids, looked up once
// from their texts: a symbol's kind text is its name in the grammar, so comparing ids is
// comparing texts. Children are visited with cursors borrowed from a per-thread pool and
// items go straight onto the stack, so visiting a node allocates nothing; duplicates are found
// by hashing the candidate's texts as slices of the source before any record is built.
#include "extract-dotnet/source/tree_sitter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string>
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

// ---- node kinds and field names

// The node kinds the walk tells apart; every other kind is kOther.
enum class Kind : std::uint8_t {
  kOther,
  kIdentifier,
  kGenericName,
  kTypeArgumentList,
  kQualifiedName,
  kAliasQualifiedName,
  kMemberAccess,
  kConditionalAccess,
  kMemberBinding,
  kUsingDirective,
  kFileScopedNamespace,
  kGlobalStatement,
  kGlobalWord,
  kStaticWord,
  kModifier,
  kParameterList,
  kTypeParameterList,
  kTypeParameter,
  kEnumMemberList,
  kEnumMember,
  kDeclarationList,
  kFieldDeclaration,
  kVariableDeclaration,
  kVariableDeclarator,
  kMethodDeclaration,
  kParameter,
  kConstructorDeclaration,
  kLocalFunction,
  kExtensionDeclaration,
  kExtensionBody,
  kBaseList,
  kAttributeList,
  kConstraintsClause,
  kBlock,
  kArrowExpression,
  kAccessorList,
  kBracketedParameterList,
  kExplicitInterface,
  kReceiverParameter,
  kClass,
  kRecord,
  kStruct,
  kRecordStruct,
  kInterface,
  kEnum,
  kDelegate,
  kPropertyDeclaration,
  kForeach,
  kCatchDeclaration,
  kLocalDeclarationStatement,
  kStringLiteral,
  kIntegerLiteral,
  kRealLiteral,
  kBooleanLiteral,
  kCharacterLiteral,
  kObjectCreation,
  kCast,
  kAs,
  kParenthesized,
  kInvocationExpression,
  kLambdaExpression,
  kImplicitType,
  kImplicitParameter,
  kArgument,
  kArgumentList,
};

// Whether a name is recorded as written where a type stands or where a value does.
enum class NamePosition : std::uint8_t { kType, kValue };

// What a parent's kind means to an identifier below it.
enum class ParentClass : std::uint8_t {
  kPlain,
  kDeclaresName,  // its "name" child is a declared name, not a use
  kAssignment,
  kLambda,
};

enum class Rule : std::uint8_t {
  kChildren,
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

struct SymbolInfo {
  Kind kind = Kind::kOther;
  Rule rule = Rule::kChildren;
  ParentClass parent = ParentClass::kPlain;
};

struct KindName {
  std::string_view name;
  Kind kind;
};

constexpr KindName kKindNames[] = {
    {"identifier", Kind::kIdentifier},
    {"generic_name", Kind::kGenericName},
    {"type_argument_list", Kind::kTypeArgumentList},
    {"qualified_name", Kind::kQualifiedName},
    {"alias_qualified_name", Kind::kAliasQualifiedName},
    {"member_access_expression", Kind::kMemberAccess},
    {"conditional_access_expression", Kind::kConditionalAccess},
    {"member_binding_expression", Kind::kMemberBinding},
    {"using_directive", Kind::kUsingDirective},
    {"file_scoped_namespace_declaration", Kind::kFileScopedNamespace},
    {"global_statement", Kind::kGlobalStatement},
    {"global", Kind::kGlobalWord},
    {"static", Kind::kStaticWord},
    {"modifier", Kind::kModifier},
    {"parameter_list", Kind::kParameterList},
    {"type_parameter_list", Kind::kTypeParameterList},
    {"type_parameter", Kind::kTypeParameter},
    {"enum_member_declaration_list", Kind::kEnumMemberList},
    {"enum_member_declaration", Kind::kEnumMember},
    {"declaration_list", Kind::kDeclarationList},
    {"field_declaration", Kind::kFieldDeclaration},
    {"variable_declaration", Kind::kVariableDeclaration},
    {"variable_declarator", Kind::kVariableDeclarator},
    {"method_declaration", Kind::kMethodDeclaration},
    {"parameter", Kind::kParameter},
    {"constructor_declaration", Kind::kConstructorDeclaration},
    {"local_function_statement", Kind::kLocalFunction},
    {"extension_declaration", Kind::kExtensionDeclaration},
    {"extension_body", Kind::kExtensionBody},
    {"base_list", Kind::kBaseList},
    {"attribute_list", Kind::kAttributeList},
    {"type_parameter_constraints_clause", Kind::kConstraintsClause},
    {"block", Kind::kBlock},
    {"arrow_expression_clause", Kind::kArrowExpression},
    {"accessor_list", Kind::kAccessorList},
    {"bracketed_parameter_list", Kind::kBracketedParameterList},
    {"explicit_interface_specifier", Kind::kExplicitInterface},
    {"receiver_parameter", Kind::kReceiverParameter},
    {"class_declaration", Kind::kClass},
    {"record_declaration", Kind::kRecord},
    {"struct_declaration", Kind::kStruct},
    {"record_struct_declaration", Kind::kRecordStruct},
    {"interface_declaration", Kind::kInterface},
    {"enum_declaration", Kind::kEnum},
    {"delegate_declaration", Kind::kDelegate},
    {"property_declaration", Kind::kPropertyDeclaration},
    {"foreach_statement", Kind::kForeach},
    {"catch_declaration", Kind::kCatchDeclaration},
    {"local_declaration_statement", Kind::kLocalDeclarationStatement},
    {"string_literal", Kind::kStringLiteral},
    {"verbatim_string_literal", Kind::kStringLiteral},
    {"raw_string_literal", Kind::kStringLiteral},
    {"interpolated_string_expression", Kind::kStringLiteral},
    {"integer_literal", Kind::kIntegerLiteral},
    {"real_literal", Kind::kRealLiteral},
    {"boolean_literal", Kind::kBooleanLiteral},
    {"character_literal", Kind::kCharacterLiteral},
    {"object_creation_expression", Kind::kObjectCreation},
    {"cast_expression", Kind::kCast},
    {"as_expression", Kind::kAs},
    {"parenthesized_expression", Kind::kParenthesized},
    {"invocation_expression", Kind::kInvocationExpression},
    {"lambda_expression", Kind::kLambdaExpression},
    {"parenthesized_lambda_expression", Kind::kLambdaExpression},
    {"implicit_type", Kind::kImplicitType},
    {"implicit_parameter", Kind::kImplicitParameter},
    {"argument", Kind::kArgument},
    {"argument_list", Kind::kArgumentList},
};

struct RuleName {
  std::string_view name;
  Rule rule;
};

constexpr RuleName kRuleNames[] = {
    {"comment", Rule::kNothing},
    {"implicit_parameter", Rule::kNothing},
    {"name_colon", Rule::kNothing},
    {"name_equals", Rule::kNothing},
    {"goto_statement", Rule::kNothing},
    {"type_parameter_list", Rule::kNothing},
    {"type_parameter_constraints_clause_target", Rule::kNothing},
    {"preproc_if", Rule::kNothing},
    {"preproc_elif", Rule::kNothing},
    {"preproc_line", Rule::kNothing},
    {"preproc_define", Rule::kNothing},
    {"preproc_undef", Rule::kNothing},
    {"preproc_region", Rule::kNothing},
    {"preproc_endregion", Rule::kNothing},
    {"preproc_pragma", Rule::kNothing},
    {"preproc_warning", Rule::kNothing},
    {"preproc_error", Rule::kNothing},
    {"preproc_nullable", Rule::kNothing},
    {"class_declaration", Rule::kTypeDeclaration},
    {"record_declaration", Rule::kTypeDeclaration},
    {"struct_declaration", Rule::kTypeDeclaration},
    {"record_struct_declaration", Rule::kTypeDeclaration},
    {"interface_declaration", Rule::kTypeDeclaration},
    {"enum_declaration", Rule::kTypeDeclaration},
    {"delegate_declaration", Rule::kTypeDeclaration},
    {"method_declaration", Rule::kMember},
    {"constructor_declaration", Rule::kMember},
    {"destructor_declaration", Rule::kMember},
    {"operator_declaration", Rule::kMember},
    {"conversion_operator_declaration", Rule::kMember},
    {"property_declaration", Rule::kMember},
    {"indexer_declaration", Rule::kMember},
    {"event_declaration", Rule::kMember},
    {"local_function_statement", Rule::kMember},
    {"namespace_declaration", Rule::kNamespace},
    {"using_directive", Rule::kUsing},
    {"field_declaration", Rule::kField},
    {"event_field_declaration", Rule::kField},
    {"variable_declaration", Rule::kVariableDeclaration},
    {"typeof_expression", Rule::kTypeOf},
    {"type_argument_list", Rule::kTypeArgumentList},
    {"lambda_expression", Rule::kLambda},
    {"attribute", Rule::kAttribute},
    {"invocation_expression", Rule::kInvocation},
    {"member_access_expression", Rule::kMemberAccess},
    {"member_binding_expression", Rule::kMemberBinding},
    {"qualified_name", Rule::kName},
    {"alias_qualified_name", Rule::kName},
    {"generic_name", Rule::kName},
    {"identifier", Rule::kIdentifier},
    {"extension_declaration", Rule::kExtensionBlock},
};

// The kinds whose "name" child declares a name.
constexpr std::string_view kDeclaresName[] = {
    "class_declaration", "record_declaration", "struct_declaration", "record_struct_declaration",
    "interface_declaration", "enum_declaration", "delegate_declaration", "enum_member_declaration",
    "method_declaration", "constructor_declaration", "destructor_declaration",
    "local_function_statement", "property_declaration", "event_declaration", "variable_declarator",
    "parameter", "type_parameter", "catch_declaration", "declaration_expression",
    "declaration_pattern", "recursive_pattern", "tuple_element", "foreach_statement",
    "labeled_statement", "extern_alias_directive", "argument", "attribute_argument",
    "anonymous_object_member_declarator", "subpattern", "from_clause", "join_clause", "let_clause",
    "query_continuation", "join_into_clause",
    // The receiver of an extension block names a parameter, as in a parameter list.
    "receiver_parameter"};

// A field id that no cursor reports and no node holds: the id of a field name the grammar
// does not have.
constexpr TSFieldId kNoSuchField = std::numeric_limits<TSFieldId>::max();

struct Fields {
  TSFieldId name, type, parameters, returns, value, expression, function, left, qualifier, alias,
      body, right, condition;
};

struct Grammar {
  std::vector<SymbolInfo> symbols;
  Fields fields{};

  Grammar() {
    const TSLanguage* lang = tree_sitter_c_sharp();
    std::uint32_t n = ts_language_symbol_count(lang);
    symbols.resize(n);
    for (std::uint32_t sym = 0; sym < n; ++sym) {
      const char* text = ts_language_symbol_name(lang, static_cast<TSSymbol>(sym));
      if (text == nullptr) {
        continue;
      }
      std::string_view name = text;
      SymbolInfo& info = symbols[sym];
      for (const KindName& k : kKindNames) {
        if (k.name == name) {
          info.kind = k.kind;
        }
      }
      for (const RuleName& r : kRuleNames) {
        if (r.name == name) {
          info.rule = r.rule;
        }
      }
      if (std::find(std::begin(kDeclaresName), std::end(kDeclaresName), name) !=
          std::end(kDeclaresName)) {
        info.parent = ParentClass::kDeclaresName;
      } else if (name == "assignment_expression") {
        info.parent = ParentClass::kAssignment;
      } else if (name == "lambda_expression" || name == "parenthesized_lambda_expression") {
        info.parent = ParentClass::kLambda;
      }
    }
    auto field = [&](std::string_view f) {
      TSFieldId id =
          ts_language_field_id_for_name(lang, f.data(), static_cast<std::uint32_t>(f.size()));
      return id == 0 ? kNoSuchField : id;
    };
    fields = Fields{field("name"),      field("type"),       field("parameters"), field("returns"),
                    field("value"),     field("expression"), field("function"),   field("left"),
                    field("qualifier"), field("alias"),      field("body"),       field("right"),
                    field("condition")};
  }

  const SymbolInfo& info(TSNode node) const {
    static const SymbolInfo other;
    TSSymbol sym = ts_node_symbol(node);
    return sym < symbols.size() ? symbols[sym] : other;
  }
};

// Made on the first C# source read, not at the start of every process: most runs read none.
const Grammar& grammar() {
  static const Grammar kGrammar;
  return kGrammar;
}

Kind kind_of(TSNode node) {
  return grammar().info(node).kind;
}

const Fields& fields() {
  return grammar().fields;
}

std::optional<TSNode> field_child(TSNode node, TSFieldId field) {
  if (field == kNoSuchField) {
    return std::nullopt;
  }
  TSNode c = ts_node_child_by_field_id(node, field);
  if (ts_node_is_null(c)) {
    return std::nullopt;
  }
  return c;
}

std::optional<DeclarationKind> declaration_kind(Kind kind) {
  switch (kind) {
    case Kind::kClass:
    case Kind::kRecord:
      return DeclarationKind::kClass;
    case Kind::kStruct:
    case Kind::kRecordStruct:
      return DeclarationKind::kStruct;
    case Kind::kInterface:
      return DeclarationKind::kInterface;
    case Kind::kEnum:
      return DeclarationKind::kEnum;
    case Kind::kDelegate:
      return DeclarationKind::kDelegate;
    default:
      return std::nullopt;
  }
}

// ---- children

// The cursors of the thread's walks. A visit borrows one for as long as it iterates a node's
// children; visits nest (a rule looks at grandchildren while it iterates children), so the
// pool holds one cursor per nesting level, each made once and reset per visit.
class CursorPool {
 public:
  CursorPool() = default;
  CursorPool(const CursorPool&) = delete;
  CursorPool& operator=(const CursorPool&) = delete;
  ~CursorPool() {
    for (TSTreeCursor& c : cursors_) {
      ts_tree_cursor_delete(&c);
    }
  }

  TSTreeCursor& acquire(TSNode node) {
    if (used_ == cursors_.size()) {
      cursors_.push_back(ts_tree_cursor_new(node));
    } else {
      ts_tree_cursor_reset(&cursors_[used_], node);
    }
    return cursors_[used_++];
  }
  void release() { --used_; }

 private:
  std::deque<TSTreeCursor> cursors_;  // a deque keeps borrowed cursors in place as it grows
  std::size_t used_ = 0;
};

CursorPool& cursor_pool() {
  thread_local CursorPool pool;
  return pool;
}

// The children of one node in document order, with the field each is held under; anonymous
// ones are skipped unless asked for.
class Children {
 public:
  enum class Which : std::uint8_t { kNamed, kAll };

  explicit Children(TSNode node, Which which = Which::kNamed)
      : cursor_(cursor_pool().acquire(node)), which_(which) {
    valid_ = ts_tree_cursor_goto_first_child(&cursor_);
    settle();
  }
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  ~Children() { cursor_pool().release(); }

  bool valid() const { return valid_; }
  TSNode node() const { return node_; }
  TSFieldId field() const {
    if (!field_read_) {
      field_ = ts_tree_cursor_current_field_id(&cursor_);
      field_read_ = true;
    }
    return field_;
  }
  void next() {
    valid_ = ts_tree_cursor_goto_next_sibling(&cursor_);
    settle();
  }

 private:
  // Moves on to the first child at or after the cursor that the visit takes.
  void settle() {
    field_read_ = false;
    while (valid_) {
      node_ = ts_tree_cursor_current_node(&cursor_);
      if (which_ == Which::kAll || ts_node_is_named(node_)) {
        return;
      }
      valid_ = ts_tree_cursor_goto_next_sibling(&cursor_);
    }
  }

  TSTreeCursor& cursor_;
  Which which_;
  bool valid_ = false;
  mutable bool field_read_ = false;
  mutable TSFieldId field_ = 0;
  TSNode node_{};
};

struct WalkItem {
  std::optional<std::uint64_t> enclosing;
  std::uint64_t scope = 0;
  bool in_body = false;
  ReferenceKind kind = ReferenceKind::kBody;
  // What the parent's kind means to an identifier; "compilation_unit", "declaration_list"
  // and "type_argument_list" are all plain.
  ParentClass parent = ParentClass::kPlain;
  // Set on the receiver of a member access that is no type name chain: its own chain ends
  // where the outer one does, so it is none either and need not be followed again.
  bool not_chain = false;
  TSFieldId field = 0;  // 0 when the parent holds the node under no field
  TSNode node;
  // The node the walk came from, which is the node's parent in the tree: every push names it.
  // Asking the tree for a parent costs a descent from the root that recurses once per level of
  // empty nodes, and unclosed brackets make thousands of those.
  TSNode up{};
};

using Stack = std::vector<WalkItem>;

// A node of one tree: its subtree and where it starts, since an empty subtree may be shared.
struct NodeKey {
  const void* id = nullptr;
  std::uint32_t start = 0;

  static NodeKey of(TSNode n) { return NodeKey{n.id, ts_node_start_byte(n)}; }
  bool operator==(const NodeKey&) const = default;
  struct Hash {
    std::size_t operator()(const NodeKey& k) const {
      return std::hash<const void*>{}(k.id) ^ (std::size_t{k.start} * 0x9e3779b97f4a7c15ULL);
    }
  };
};

// Reverses the items pushed since `from`, so that they come off the stack in document order.
void reverse_from(Stack& stack, std::size_t from) {
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
}

// One segment of a name as written: slices of the source.
struct SegmentView {
  std::string_view name;
  std::uint32_t arity = 0;
};

struct NameView {
  std::vector<SegmentView> segments;  // innermost first while read, reversed when done
  std::optional<std::string_view> qualifier;
  std::vector<TSNode> type_argument_lists;
  void clear() {
    segments.clear();
    qualifier.reset();
    type_argument_lists.clear();
  }
};

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t hash_text(std::string_view t) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : t) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return h;
}

std::uint64_t hash_optional_index(const std::optional<std::uint64_t>& i) {
  return i ? *i + 1 : 0;
}

// A set of positions in a record list, found by a hash of the record's key; the caller
// compares keys, so the set never holds a copy of one.
class IndexSet {
 public:
  // The position of a record whose key has hash `h` and for which `same` holds, or, when there
  // is none, `index` is added and none returned.
  template <class Same>
  std::optional<std::uint32_t> find_or_add(std::uint64_t h, std::uint32_t index, Same same) {
    if ((count_ + 1) * 2 > slots_.size()) {
      grow();
    }
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      Slot& s = slots_[at];
      if (s.index == kEmpty) {
        s = Slot{h, index};
        ++count_;
        return std::nullopt;
      }
      if (s.hash == h && same(s.index)) {
        return s.index;
      }
    }
  }

  // Empties the set; a table grown far beyond what the last file needed is made smaller, so
  // that one large file does not make clearing dear for every file after it.
  void clear() {
    if (slots_.size() > 1024 && count_ * 8 < slots_.size()) {
      slots_.assign(std::max<std::size_t>(64, std::bit_ceil(count_ * 4)), Slot{});
    } else {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    }
    count_ = 0;
  }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t index = kEmpty;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.index == kEmpty) {
        continue;
      }
      std::size_t at = s.hash & mask;
      while (slots_[at].index != kEmpty) {
        at = (at + 1) & mask;
      }
      slots_[at] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

std::size_t namespace_parts(std::string_view ns) {
  return ns.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(ns.begin(), ns.end(), '.'));
}

// The simple name that stands for a type written as `type` when calls and extension receivers
// are compared: no namespace, alias, type arguments or nullable mark, "[]" kept for an array,
// C# keywords as the System names they stand for ("String" of "string?", "Int32[]" of
// "int[]", "List" of "System.Collections.Generic.List<Order>"). Empty for what names no one
// type: `var`, `dynamic`, a tuple, a pointer.
std::string receiver_type_key(std::string_view type) {
  auto trim = [](std::string_view t) {
    while (!t.empty() &&
           (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) {
      t.remove_prefix(1);
    }
    while (!t.empty() &&
           (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) {
      t.remove_suffix(1);
    }
    return t;
  };
  type = trim(type);
  if (type.empty() || type.front() == '(' || type.find('*') != std::string_view::npos) {
    return {};
  }
  // The array brackets and type arguments: the first '[' or '<' outside type arguments.
  bool array = false;
  std::size_t depth = 0;
  std::size_t cut = type.size();
  for (std::size_t i = 0; i < type.size(); ++i) {
    char c = type[i];
    if (c == '<') {
      if (depth == 0 && cut == type.size()) {
        cut = i;
      }
      ++depth;
    } else if (c == '>') {
      depth = depth == 0 ? 0 : depth - 1;
    } else if (c == '[' && depth == 0) {
      array = true;
      cut = std::min(cut, i);
      break;
    }
  }
  std::string_view base = trim(type.substr(0, cut));
  while (!base.empty() && base.back() == '?') {
    base = trim(base.substr(0, base.size() - 1));
  }
  std::size_t dot = base.find_last_of(".:");
  if (dot != std::string_view::npos) {
    base = base.substr(dot + 1);
  }
  base = trim(base);
  if (base.empty() || base == "var" || base == "dynamic") {
    return {};
  }
  static constexpr std::pair<std::string_view, std::string_view> kKeywords[] = {
      {"string", "String"}, {"object", "Object"}, {"bool", "Boolean"},    {"char", "Char"},
      {"byte", "Byte"},     {"sbyte", "SByte"},   {"short", "Int16"},     {"ushort", "UInt16"},
      {"int", "Int32"},     {"uint", "UInt32"},   {"long", "Int64"},      {"ulong", "UInt64"},
      {"float", "Single"},  {"double", "Double"}, {"decimal", "Decimal"}, {"nint", "IntPtr"},
      {"nuint", "UIntPtr"},
  };
  std::string out(base);
  for (const auto& [keyword, system] : kKeywords) {
    if (base == keyword) {
      out = std::string(system);
      break;
    }
  }
  if (array) {
    out += "[]";
  }
  return out;
}

// The element type of a collection written as `type`, keyed as receiver_type_key keys it:
// "Order" of "Order[]", "IEnumerable<Order>" or "System.Collections.Generic.List<Order>?";
// empty for any other type.
std::string element_type_key(std::string_view type) {
  while (!type.empty() && (type.back() == ' ' || type.back() == '?')) {
    type.remove_suffix(1);
  }
  if (type.ends_with("[]")) {
    return receiver_type_key(type.substr(0, type.size() - 2));
  }
  std::size_t open = type.find('<');
  if (open == std::string_view::npos || type.back() != '>') {
    return {};
  }
  static constexpr std::string_view kCollections[] = {
      "IEnumerable",
      "ICollection",
      "IList",
      "IReadOnlyCollection",
      "IReadOnlyList",
      "List",
      "HashSet",
      "ISet",
      "IReadOnlySet",
      "SortedSet",
      "Queue",
      "Stack",
      "LinkedList",
      "IQueryable",
      "IOrderedEnumerable",
      "IOrderedQueryable",
      "ImmutableArray",
      "ImmutableList",
      "ImmutableHashSet",
      "Collection",
      "ReadOnlyCollection",
      "ObservableCollection",
      "ConcurrentBag",
      "ConcurrentQueue",
      "ConcurrentStack",
      "BlockingCollection",
  };
  std::string name = receiver_type_key(type.substr(0, open));
  if (std::find(std::begin(kCollections), std::end(kCollections), name) == std::end(kCollections)) {
    return {};
  }
  std::string_view inner = type.substr(open + 1, type.size() - open - 2);
  std::size_t depth = 0;
  for (char c : inner) {
    if (c == '<' || c == '(' || c == '[') {
      ++depth;
    } else if (c == '>' || c == ')' || c == ']') {
      depth = depth == 0 ? 0 : depth - 1;
    } else if (c == ',' && depth == 0) {
      return {};
    }
  }
  return receiver_type_key(inner);
}

// A name the file declares with a type, seen from byte `start` to byte `end`: a local (from
// its declarator to the end of its block), a parameter (its member, lambda or type), a field or
// property (its type's body), a foreach or catch variable.
struct Binding {
  std::string_view name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string type;     // receiver_type_key of the declared type; empty where it is not known
  std::string element;  // element_type_key of the declared type
};

// What a method of a declaration of the file returns, as receiver_type_key gives it; empty
// where overloads disagree, it is generic in its return or returns nothing.
struct MethodReturn {
  std::uint64_t declaration = 0;
  std::string_view name;
  std::string type;
};

// The working lists of the thread's walks, kept from file to file so that a walk allocates
// only what its facts keep: references and calls are gathered here and moved, in record
// order, into lists of their exact size.
struct Scratch {
  Stack stack;
  IndexSet reference_keys;
  IndexSet call_keys;
  NameView name;
  std::vector<TSNode> lists;
  std::vector<Reference> references;
  std::vector<Call> calls;
  std::vector<std::uint32_t> order;
  std::vector<Binding> bindings;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> binding_names;
  std::vector<MethodReturn> methods;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> method_names;
  std::unordered_map<NodeKey, TSNode, NodeKey::Hash> parents;

  void clear() {
    parents.clear();
    bindings.clear();
    binding_names.clear();
    methods.clear();
    method_names.clear();
    stack.clear();
    reference_keys.clear();
    call_keys.clear();
    name.clear();
    lists.clear();
    references.clear();
    calls.clear();
  }
};

Scratch& thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

// Moves `from` into `to` in record order; records with equal keys keep their order.
template <class Record>
void move_sorted(std::vector<Record>& from,
                 std::vector<std::uint32_t>& order,
                 std::vector<Record>& to) {
  order.resize(from.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    auto c = from[a] <=> from[b];
    return c < 0 || (c == 0 && a < b);
  });
  to.reserve(from.size());
  for (std::uint32_t i : order) {
    to.push_back(std::move(from[i]));
  }
  from.clear();
}

class FactsWalker {
 public:
  FactsWalker(std::string_view source, Scratch& scratch)
      : source_(source),
        reference_keys_(scratch.reference_keys),
        call_keys_(scratch.call_keys),
        name_(scratch.name),
        lists_(scratch.lists),
        references_(scratch.references),
        calls_(scratch.calls),
        bindings_(scratch.bindings),
        binding_names_(scratch.binding_names),
        methods_(scratch.methods),
        method_names_(scratch.method_names),
        parents_(scratch.parents) {}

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
      ns.reserve(pns.size() + 1 + name.size());
      ns.append(pns).append(".").append(name);
    }
    if (namespace_parts(ns) > kMaxNesting) {
      too_deep = true;
    }
    facts.scopes.push_back(Scope{std::move(ns), parent, {}});
    return facts.scopes.size() - 1;
  }

  // ---- names

  // The segment a name node writes; a generic name's type-argument lists are appended to
  // `lists`.
  SegmentView read_name_segment(TSNode node, std::vector<TSNode>& lists) const {
    SegmentView seg;
    if (kind_of(node) != Kind::kGenericName) {
      seg.name = text(node);
      return seg;
    }
    for (Children c(node); c.valid(); c.next()) {
      Kind k = kind_of(c.node());
      if (k == Kind::kIdentifier) {
        seg.name = text(c.node());
      } else if (k == Kind::kTypeArgumentList) {
        lists.push_back(c.node());
        std::uint32_t n = ts_node_named_child_count(c.node());
        if (n > 0) {
          seg.arity = n;
        } else {
          std::string_view t = text(c.node());
          std::uint64_t slots = 1 + static_cast<std::uint64_t>(std::count(t.begin(), t.end(), ','));
          seg.arity = static_cast<std::uint32_t>(std::min<std::uint64_t>(slots, kMaxU32));
        }
      }
    }
    return seg;
  }

  // Reads the name chain at `node` into `out`, outermost segment first.
  void read_type_name(TSNode node, NameView& out) const {
    out.clear();
    const Fields& f = fields();
    TSNode cur = node;
    while (true) {
      Kind k = kind_of(cur);
      if (k == Kind::kQualifiedName || k == Kind::kMemberAccess) {
        if (auto n = field_child(cur, f.name)) {
          out.segments.push_back(read_name_segment(*n, out.type_argument_lists));
        }
        auto next = field_child(cur, k == Kind::kQualifiedName ? f.qualifier : f.expression);
        if (!next) {
          break;
        }
        cur = *next;
      } else if (k == Kind::kAliasQualifiedName) {
        if (auto n = field_child(cur, f.name)) {
          out.segments.push_back(read_name_segment(*n, out.type_argument_lists));
        }
        if (auto a = field_child(cur, f.alias)) {
          out.qualifier = text(*a);
        }
        break;
      } else if (k == Kind::kIdentifier || k == Kind::kGenericName) {
        out.segments.push_back(read_name_segment(cur, out.type_argument_lists));
        break;
      } else {
        break;
      }
    }
    std::reverse(out.segments.begin(), out.segments.end());
  }

  std::string dotted_name_text(TSNode node) {
    read_type_name(node, name_);
    std::string out;
    for (const SegmentView& s : name_.segments) {
      if (!out.empty()) {
        out += '.';
      }
      out += s.name;
    }
    return out;
  }

  // Records the reference that the name at `node` makes in the context of `ctx`, unless an
  // equal one is recorded already; the name's type-argument lists are left in `name_`.
  void record_type_reference(TSNode node,
                             const WalkItem& ctx,
                             NamePosition position = NamePosition::kType) {
    read_type_name(node, name_);
    const NameView& n = name_;
    if (n.segments.empty() || std::any_of(n.segments.begin(), n.segments.end(),
                                          [](const SegmentView& s) { return s.name.empty(); })) {
      return;
    }
    bool member = !ctx.in_body;
    const bool value = position == NamePosition::kValue;
    std::uint64_t h = mix(hash_optional_index(ctx.enclosing), ctx.scope);
    h = mix(h, static_cast<std::uint64_t>(ctx.kind) * 4 + (member ? 1 : 0) + (value ? 2 : 0));
    h = mix(h, n.qualifier ? hash_text(*n.qualifier) + 1 : 0);
    for (const SegmentView& s : n.segments) {
      h = mix(mix(h, hash_text(s.name)), s.arity);
    }
    auto same = [&](std::uint32_t i) {
      const Reference& r = references_[i];
      if (r.scope != ctx.scope || r.enclosing != ctx.enclosing || r.kind != ctx.kind ||
          r.member != member || r.value != value || r.segments.size() != n.segments.size() ||
          r.qualifier.has_value() != n.qualifier.has_value() ||
          (n.qualifier && *r.qualifier != *n.qualifier)) {
        return false;
      }
      for (std::size_t s = 0; s < n.segments.size(); ++s) {
        if (r.segments[s].arity != n.segments[s].arity ||
            r.segments[s].name != n.segments[s].name) {
          return false;
        }
      }
      return true;
    };
    auto index = static_cast<std::uint32_t>(references_.size());
    if (reference_keys_.find_or_add(h, index, same)) {
      return;
    }
    Reference r;
    r.segments.reserve(n.segments.size());
    for (const SegmentView& s : n.segments) {
      r.segments.push_back(NameSegment{std::string(s.name), s.arity});
    }
    if (n.qualifier) {
      r.qualifier = std::string(*n.qualifier);
    }
    r.scope = ctx.scope;
    r.enclosing = ctx.enclosing;
    r.kind = ctx.kind;
    r.member = member;
    r.value = value;
    TSPoint p = ts_node_start_point(node);
    r.line = one_based(p.row);
    r.column = one_based(p.column);
    references_.push_back(std::move(r));
  }

  // ---- the types of receivers

  void add_binding(TSNode name,
                   std::uint32_t start,
                   std::uint32_t end,
                   std::string type,
                   std::string element = {}) {
    std::string_view n = text(name);
    if (n.empty()) {
      return;
    }
    auto index = static_cast<std::uint32_t>(bindings_.size());
    bindings_.push_back(Binding{n, start, end, std::move(type), std::move(element)});
    binding_names_[n].push_back(index);
  }

  void add_typed_binding(TSNode name,
                         std::uint32_t start,
                         std::uint32_t end,
                         std::optional<TSNode> type) {
    std::string element;
    if (type && kind_of(*type) != Kind::kImplicitType) {
      element = element_type_key(text(*type));
    }
    add_binding(name, start, end, declared_type_key(type), std::move(element));
  }

  // The innermost binding of the name seen at `at`. Bindings are added as the walk reaches
  // them, an enclosing scope's before the scopes inside it, so the last one added that holds
  // `at` is the innermost.
  const Binding* binding_at(std::string_view name, std::uint32_t at) const {
    auto it = binding_names_.find(name);
    if (it == binding_names_.end()) {
      return nullptr;
    }
    for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) {
      const Binding& b = bindings_[*i];
      if (b.start <= at && at < b.end) {
        return &b;
      }
    }
    return nullptr;
  }

  // The element type of a collection expression: a name declared as a collection, a new
  // collection, or a query operator that keeps its source's elements.
  std::string expression_element(TSNode expr) const {
    static constexpr std::string_view kKeepElements[] = {
        "Where",
        "OrderBy",
        "OrderByDescending",
        "ThenBy",
        "ThenByDescending",
        "Skip",
        "Take",
        "SkipWhile",
        "TakeWhile",
        "Distinct",
        "Reverse",
        "AsEnumerable",
        "ToList",
        "ToArray",
        "ToHashSet",
        "Concat",
        "Union",
        "Intersect",
        "Except",
        "DistinctBy",
    };
    const Fields& f = fields();
    for (int step = 0; step < 64; ++step) {
      Kind k = kind_of(expr);
      if (k == Kind::kIdentifier) {
        const Binding* b = binding_at(text(expr), ts_node_start_byte(expr));
        return b != nullptr ? b->element : std::string();
      }
      if (k == Kind::kObjectCreation) {
        auto type = field_child(expr, f.type);
        return type ? element_type_key(text(*type)) : std::string();
      }
      if (k != Kind::kInvocationExpression) {
        return {};
      }
      auto function = field_child(expr, f.function);
      if (!function || kind_of(*function) != Kind::kMemberAccess) {
        return {};
      }
      auto name = field_child(*function, f.name);
      auto receiver = field_child(*function, f.expression);
      if (!name || !receiver) {
        return {};
      }
      std::string_view n = text(*name);
      if (kind_of(*name) == Kind::kGenericName) {
        n = n.substr(0, n.find('<'));
      }
      if (std::find(std::begin(kKeepElements), std::end(kKeepElements), n) ==
          std::end(kKeepElements)) {
        return {};
      }
      expr = *receiver;
    }
    return {};
  }

  // The one untyped parameter of a lambda that is the first lambda among the arguments of a
  // call on a collection (`orders.Select(o => ...)`, `orders.Where(o => ...).Select(...)`):
  // an element of that collection, as every query operator and collection method has it.
  void bind_lambda_element(const WalkItem& item, TSNode parameter) {
    TSNode lambda = item.node;
    TSNode argument = up_of(item);
    if (ts_node_is_null(argument) || kind_of(argument) != Kind::kArgument) {
      return;
    }
    TSNode list = parent_of(argument);
    if (ts_node_is_null(list) || kind_of(list) != Kind::kArgumentList) {
      return;
    }
    for (Children a(list); a.valid(); a.next()) {
      if (kind_of(a.node()) != Kind::kArgument) {
        continue;
      }
      bool is_lambda = false;
      for (Children e(a.node()); e.valid(); e.next()) {
        is_lambda = is_lambda || kind_of(e.node()) == Kind::kLambdaExpression;
      }
      if (is_lambda) {
        if (!ts_node_eq(a.node(), argument)) {
          return;
        }
        break;
      }
    }
    TSNode call = parent_of(list);
    if (ts_node_is_null(call) || kind_of(call) != Kind::kInvocationExpression) {
      return;
    }
    auto function = field_child(call, fields().function);
    if (!function || kind_of(*function) != Kind::kMemberAccess) {
      return;
    }
    auto receiver = field_child(*function, fields().expression);
    if (!receiver) {
      return;
    }
    std::string element = expression_element(*receiver);
    if (!element.empty()) {
      add_binding(parameter, ts_node_start_byte(lambda), ts_node_end_byte(lambda),
                  std::move(element));
    }
  }

  std::string declared_type_key(std::optional<TSNode> type) const {
    if (!type || kind_of(*type) == Kind::kImplicitType) {
      return {};
    }
    return receiver_type_key(text(*type));
  }

  // The typed parameters of a parameter list, seen over `scope`.
  void bind_parameters(TSNode list, TSNode scope) {
    const Fields& f = fields();
    for (Children p(list); p.valid(); p.next()) {
      if (kind_of(p.node()) != Kind::kParameter) {
        continue;
      }
      if (auto name = field_child(p.node(), f.name)) {
        add_typed_binding(*name, ts_node_start_byte(scope), ts_node_end_byte(scope),
                          field_child(p.node(), f.type));
      }
    }
  }

  // The names of a local declaration (`T x = ...`, `var x = new T()`), seen from each
  // declarator to the end of the block, statement or clause that holds it.
  void bind_locals(const WalkItem& item) {
    const Fields& f = fields();
    TSNode scope = up_of(item);
    if (ts_node_is_null(scope)) {
      return;
    }
    if (kind_of(scope) == Kind::kLocalDeclarationStatement) {
      TSNode outer = parent_of(scope);
      if (!ts_node_is_null(outer)) {
        scope = outer;
      }
    }
    std::optional<TSNode> type = field_child(item.node, f.type);
    bool implicit = !type || kind_of(*type) == Kind::kImplicitType || text(*type) == "var";
    std::string declared = implicit ? std::string() : declared_type_key(type);
    for (Children d(item.node); d.valid(); d.next()) {
      if (kind_of(d.node()) != Kind::kVariableDeclarator) {
        continue;
      }
      auto name = field_child(d.node(), f.name);
      if (!name) {
        continue;
      }
      std::string key = declared;
      std::string element = implicit || !type ? std::string() : element_type_key(text(*type));
      if (implicit) {
        std::optional<TSNode> value;
        for (Children v(d.node()); v.valid(); v.next()) {
          if (!ts_node_eq(v.node(), *name)) {
            value = v.node();
          }
        }
        if (value) {
          key = expression_type(*value, item);
          element = expression_element(*value);
        }
      }
      add_binding(*name, ts_node_start_byte(d.node()), ts_node_end_byte(scope), std::move(key),
                  std::move(element));
    }
  }

  // A foreach variable over its statement, a catch variable over its clause.
  void bind_statement_variable(const WalkItem& item, Kind kind) {
    const Fields& f = fields();
    if (kind == Kind::kForeach) {
      auto left = field_child(item.node, f.left);
      if (left && kind_of(*left) == Kind::kIdentifier) {
        add_typed_binding(*left, ts_node_start_byte(item.node), ts_node_end_byte(item.node),
                          field_child(item.node, f.type));
      }
      return;
    }
    auto name = field_child(item.node, f.name);
    TSNode clause = up_of(item);
    if (name && !ts_node_is_null(clause)) {
      add_binding(*name, ts_node_start_byte(clause), ts_node_end_byte(clause),
                  declared_type_key(field_child(item.node, f.type)));
    }
  }

  // The parent of a walked node: the node the walk came from.
  static TSNode up_of(const WalkItem& item) { return item.up; }

  // The parent of an argument, an argument list or a local declaration the walk passed on its
  // way down; a null node for any other.
  TSNode parent_of(TSNode node) const {
    if (ts_node_is_null(node)) {
      return node;
    }
    auto it = parents_.find(NodeKey::of(node));
    return it != parents_.end() ? it->second : TSNode{};
  }

  std::string binding_type(std::string_view name, std::uint32_t at) const {
    const Binding* b = binding_at(name, at);
    return b != nullptr ? b->type : std::string();
  }

  // The return type of `M(...)` or `this.M(...)`, M a method of the enclosing declaration.
  std::string called_method_type(TSNode invocation, const WalkItem& ctx) const {
    const Fields& f = fields();
    auto function = field_child(invocation, f.function);
    if (!function || !ctx.enclosing) {
      return {};
    }
    std::optional<TSNode> name;
    Kind k = kind_of(*function);
    if (k == Kind::kIdentifier) {
      name = function;
    } else if (k == Kind::kMemberAccess) {
      auto e = field_child(*function, f.expression);
      if (e && text(*e) == "this") {
        name = field_child(*function, f.name);
      }
    }
    if (!name || kind_of(*name) != Kind::kIdentifier) {
      return {};
    }
    auto named = method_names_.find(text(*name));
    if (named == method_names_.end()) {
      return {};
    }
    std::optional<std::string> found;
    for (std::uint32_t i : named->second) {
      const MethodReturn& m = methods_[i];
      if (m.declaration == *ctx.enclosing) {
        if (found && *found != m.type) {
          return {};
        }
        found = m.type;
      }
    }
    return found.value_or(std::string());
  }

  // The type of an expression where its own syntax, or a name the file declared with a type,
  // says it; empty otherwise.
  std::string expression_type(TSNode expr, const WalkItem& ctx) const {
    const Fields& f = fields();
    for (int unwrap = 0; unwrap < 64; ++unwrap) {
      switch (kind_of(expr)) {
        case Kind::kParenthesized: {
          std::optional<TSNode> inner;
          for (Children c(expr); c.valid() && !inner; c.next()) {
            inner = c.node();
          }
          if (!inner) {
            return {};
          }
          expr = *inner;
          continue;
        }
        case Kind::kStringLiteral:
          return "String";
        case Kind::kBooleanLiteral:
          return "Boolean";
        case Kind::kCharacterLiteral:
          return "Char";
        case Kind::kIntegerLiteral: {
          std::string_view t = text(expr);
          bool is_unsigned = t.find_first_of("uU") != std::string_view::npos &&
                             !(t.starts_with("0x") || t.starts_with("0X"));
          bool is_long =
              !t.empty() && (t.back() == 'l' || t.back() == 'L' ||
                             (t.size() > 1 && (t[t.size() - 2] == 'l' || t[t.size() - 2] == 'L')));
          if (t.starts_with("0x") || t.starts_with("0X")) {
            std::string_view tail = t.substr(std::min<std::size_t>(t.size(), 2));
            is_unsigned = tail.find_first_of("uU") != std::string_view::npos;
          }
          return is_long ? (is_unsigned ? "UInt64" : "Int64") : (is_unsigned ? "UInt32" : "Int32");
        }
        case Kind::kRealLiteral: {
          std::string_view t = text(expr);
          char last = t.empty() ? 'd' : t.back();
          return last == 'f' || last == 'F'   ? "Single"
                 : last == 'm' || last == 'M' ? "Decimal"
                                              : "Double";
        }
        case Kind::kObjectCreation:
        case Kind::kCast:
          return declared_type_key(field_child(expr, f.type));
        case Kind::kAs:
          return declared_type_key(field_child(expr, f.right));
        case Kind::kIdentifier:
          return binding_type(text(expr), ts_node_start_byte(expr));
        case Kind::kInvocationExpression:
          return called_method_type(expr, ctx);
        default:
          if (text(expr) == "this" && ctx.enclosing && *ctx.enclosing < facts.declarations.size()) {
            return receiver_type_key(facts.declarations[*ctx.enclosing].name);
          }
          return {};
      }
    }
    return {};
  }

  void record_call(TSNode name_node, TSNode position, const WalkItem& ctx, std::string receiver) {
    std::string_view name;
    if (kind_of(name_node) == Kind::kGenericName) {
      bool found = false;
      for (Children c(name_node); c.valid(); c.next()) {
        if (kind_of(c.node()) == Kind::kIdentifier) {
          name = text(c.node());
          found = true;
          break;
        }
      }
      if (!found) {
        return;
      }
    } else {
      name = text(name_node);
    }
    if (name.empty()) {
      return;
    }
    bool member = !ctx.in_body;
    std::uint64_t h = mix(mix(hash_text(name), ctx.scope), hash_optional_index(ctx.enclosing));
    h = mix(mix(h, member ? 1 : 0), hash_text(receiver));
    auto same = [&](std::uint32_t i) {
      const Call& c = calls_[i];
      return c.scope == ctx.scope && c.enclosing == ctx.enclosing && c.member == member &&
             c.name == name && c.receiver == receiver;
    };
    auto index = static_cast<std::uint32_t>(calls_.size());
    if (call_keys_.find_or_add(h, index, same)) {
      return;
    }
    TSPoint p = ts_node_start_point(position);
    calls_.push_back(Call{std::string(name), ctx.scope, ctx.enclosing, member, one_based(p.row),
                          one_based(p.column), std::move(receiver)});
  }

  static WalkItem derive(const WalkItem& item,
                         ParentClass parent,
                         const Children& c,
                         ReferenceKind kind,
                         bool in_body) {
    WalkItem next{item.enclosing, item.scope, in_body, kind, parent, false, c.field(), c.node()};
    next.up = item.node;
    return next;
  }

  // Pushes the children of the type-argument lists so that the first list's first child is
  // walked next.
  static void push_type_arguments(Stack& stack,
                                  const std::vector<TSNode>& lists,
                                  const WalkItem& ctx) {
    std::size_t from = stack.size();
    for (TSNode list : lists) {
      for (Children c(list); c.valid(); c.next()) {
        stack.push_back(WalkItem{ctx.enclosing, ctx.scope, ctx.in_body,
                                 ReferenceKind::kGenericArgument, ParentClass::kPlain, false,
                                 c.field(), c.node(), list});
      }
    }
    reverse_from(stack, from);
  }

  void push_member_name_type_arguments(TSNode node, Stack& stack, const WalkItem& ctx) {
    auto name = field_child(node, fields().name);
    if (name && kind_of(*name) == Kind::kGenericName) {
      lists_.clear();
      read_name_segment(*name, lists_);
      push_type_arguments(stack, lists_, ctx);
    }
  }

  static bool is_type_name_chain(TSNode node) {
    TSNode cur = node;
    while (true) {
      auto e = field_child(cur, fields().expression);
      if (!e) {
        return false;
      }
      Kind k = kind_of(*e);
      if (k == Kind::kMemberAccess) {
        cur = *e;
        continue;
      }
      return k == Kind::kIdentifier || k == Kind::kGenericName || k == Kind::kQualifiedName ||
             k == Kind::kAliasQualifiedName;
    }
  }

  // The identifier a name chain starts with (`a` of `a.B.C`); none when it starts otherwise.
  static std::optional<TSNode> chain_head(TSNode node) {
    TSNode cur = node;
    while (kind_of(cur) == Kind::kMemberAccess) {
      auto e = field_child(cur, fields().expression);
      if (!e) {
        return std::nullopt;
      }
      cur = *e;
    }
    if (kind_of(cur) != Kind::kIdentifier) {
      return std::nullopt;
    }
    return cur;
  }

  // A name chain written as an expression (`Namespace.Length`, `Namespace.Trim()`). Its first
  // name is looked up as a simple name written as a value is: a local, a parameter, or a field
  // or property of the type around it makes the chain a member access on that value, not a use
  // of a type or namespace of the name. A first name that no binding of this file holds is
  // marked, for the resolution to try the members of partial parts and bases declared elsewhere.
  void chain_reference(const WalkItem& item, Stack& stack) {
    NamePosition position = NamePosition::kType;
    if (std::optional<TSNode> head = chain_head(item.node)) {
      std::string_view t = text(*head);
      const Binding* b = binding_at(t, ts_node_start_byte(*head));
      if (b == nullptr) {
        position = NamePosition::kValue;
      } else if (b->type != t) {
        read_type_name(item.node, name_);
        push_type_arguments(stack, name_.type_argument_lists, item);
        return;
      }
    }
    record_type_reference(item.node, item, position);
    push_type_arguments(stack, name_.type_argument_lists, item);
  }

  // ---- declarations, scopes, usings

  void record_using(TSNode node, std::uint64_t scope) {
    auto alias = field_child(node, fields().name);
    bool global = false;
    bool is_static = false;
    std::optional<TSNode> target;
    for (Children c(node, Children::Which::kAll); c.valid(); c.next()) {
      Kind k = kind_of(c.node());
      if (k == Kind::kGlobalWord) {
        global = true;
      } else if (k == Kind::kStaticWord) {
        is_static = true;
      }
      if (ts_node_is_named(c.node()) && !(alias && ts_node_eq(*alias, c.node()))) {
        target = c.node();
      }
    }
    if (!target) {
      return;
    }
    Using u;
    read_type_name(*target, name_);
    u.target.reserve(name_.segments.size());
    for (const SegmentView& s : name_.segments) {
      u.target.emplace_back(s.name);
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

  // The key of an extension's receiver type ("Order" of "Shop.Order?", "IEnumerable" of
  // "IEnumerable<Order>"); empty when it is a type parameter of `generic` (the method, or the
  // extension block) or object, which every receiver fits.
  std::string extension_receiver_key(std::optional<TSNode> type, TSNode generic) const {
    std::string key = declared_type_key(type);
    if (key == "Object") {
      return {};
    }
    for (Children c(generic); c.valid(); c.next()) {
      if (kind_of(c.node()) != Kind::kTypeParameterList) {
        continue;
      }
      for (Children p(c.node()); p.valid(); p.next()) {
        if (kind_of(p.node()) == Kind::kTypeParameter) {
          auto n = field_child(p.node(), fields().name);
          if (n && text(*n) == key) {
            return {};
          }
        }
      }
    }
    return key;
  }

  bool has_this_modifier(TSNode parameter) const {
    for (Children c(parameter); c.valid(); c.next()) {
      if (kind_of(c.node()) == Kind::kModifier && text(c.node()) == "this") {
        return true;
      }
    }
    return false;
  }

  void type_declaration(const WalkItem& item, DeclarationKind kind, bool container, Stack& stack) {
    const Fields& f = fields();
    Declaration d;
    if (auto n = field_child(item.node, f.name)) {
      d.name = std::string(text(*n));
    }
    for (Children c(item.node); c.valid(); c.next()) {
      Kind k = kind_of(c.node());
      if (k == Kind::kParameterList) {
        if (container) {
          d.constructor = true;
        }
        bind_parameters(c.node(), item.node);
      } else if (k == Kind::kTypeParameterList) {
        std::uint32_t n = 0;
        for (Children p(c.node()); p.valid(); p.next()) {
          if (kind_of(p.node()) == Kind::kTypeParameter) {
            ++n;
          }
        }
        d.arity = n;
      } else if (k == Kind::kEnumMemberList) {
        for (Children m(c.node()); m.valid(); m.next()) {
          if (kind_of(m.node()) == Kind::kEnumMember) {
            if (auto n = field_child(m.node(), f.name)) {
              d.constants.emplace_back(text(*n));
            }
          }
        }
      } else if (k == Kind::kDeclarationList) {
        first_pass_members(c.node(), d, facts.declarations.size());
      }
    }
    d.namespace_name = facts.scopes[item.scope].namespace_name;
    if (item.enclosing && *item.enclosing < facts.declarations.size()) {
      const Declaration& e = facts.declarations[*item.enclosing];
      if (e.outer.size() + 1 >= kMaxNesting) {
        too_deep = true;
        return;
      }
      d.outer.reserve(e.outer.size() + 1);
      d.outer = e.outer;
      d.outer.push_back(NameSegment{e.name, e.arity});
    }
    d.kind = kind;
    d.line = one_based(ts_node_start_point(item.node).row);
    facts.declarations.push_back(std::move(d));
    std::uint64_t index = facts.declarations.size() - 1;

    ParentClass parent = grammar().info(item.node).parent;
    std::size_t from = stack.size();
    for (Children c(item.node); c.valid(); c.next()) {
      TSFieldId field = c.field();
      if (field == f.name) {
        continue;
      }
      Kind k = kind_of(c.node());
      ReferenceKind rk = ReferenceKind::kBody;
      if (k == Kind::kBaseList) {
        rk = ReferenceKind::kBase;
      } else if (k == Kind::kAttributeList) {
        rk = ReferenceKind::kAttribute;
      } else if (k == Kind::kParameterList || k == Kind::kConstraintsClause || field == f.type ||
                 field == f.parameters) {
        rk = ReferenceKind::kSignature;
      }
      stack.push_back(
          WalkItem{index, item.scope, false, rk, parent, false, field, c.node(), item.node});
    }
    reverse_from(stack, from);
  }

  // A field or property of `d`, kept unless its declared type is its own name.
  void add_member(Declaration& d, TSNode name, std::optional<TSNode> type) const {
    std::string_view n = text(name);
    if (n.empty() || declared_type_key(type) == n ||
        std::find(d.members.begin(), d.members.end(), n) != d.members.end()) {
      return;
    }
    d.members.emplace_back(n);
  }

  // The constants and extension methods of a type body, and for the types of receivers its
  // fields, properties (seen over the body) and what its methods return.
  void first_pass_members(TSNode list, Declaration& d, std::uint64_t declaration) {
    const Fields& f = fields();
    const std::uint32_t start = ts_node_start_byte(list);
    const std::uint32_t end = ts_node_end_byte(list);
    for (Children m(list); m.valid(); m.next()) {
      Kind k = kind_of(m.node());
      if (k == Kind::kPropertyDeclaration) {
        if (auto n = field_child(m.node(), f.name)) {
          add_typed_binding(*n, start, end, field_child(m.node(), f.type));
          add_member(d, *n, field_child(m.node(), f.type));
        }
      } else if (k == Kind::kFieldDeclaration) {
        for (Children v(m.node()); v.valid(); v.next()) {
          if (kind_of(v.node()) != Kind::kVariableDeclaration) {
            continue;
          }
          std::optional<TSNode> type = field_child(v.node(), f.type);
          for (Children decl(v.node()); decl.valid(); decl.next()) {
            if (kind_of(decl.node()) == Kind::kVariableDeclarator) {
              if (auto n = field_child(decl.node(), f.name)) {
                add_typed_binding(*n, start, end, type);
                add_member(d, *n, type);
              }
            }
          }
        }
      }
      if (k == Kind::kFieldDeclaration) {
        bool is_const = false;
        for (Children c(m.node()); c.valid() && !is_const; c.next()) {
          is_const = kind_of(c.node()) == Kind::kModifier && text(c.node()) == "const";
        }
        if (!is_const) {
          continue;
        }
        for (Children v(m.node()); v.valid(); v.next()) {
          if (kind_of(v.node()) != Kind::kVariableDeclaration) {
            continue;
          }
          for (Children decl(v.node()); decl.valid(); decl.next()) {
            if (kind_of(decl.node()) == Kind::kVariableDeclarator) {
              if (auto n = field_child(decl.node(), f.name)) {
                d.constants.emplace_back(text(*n));
              }
            }
          }
        }
      } else if (k == Kind::kMethodDeclaration) {
        if (auto n = field_child(m.node(), f.name)) {
          method_names_[text(*n)].push_back(static_cast<std::uint32_t>(methods_.size()));
          methods_.push_back(
              MethodReturn{declaration, text(*n),
                           extension_receiver_key(field_child(m.node(), f.returns), m.node())});
          if (methods_.back().type == "Void") {
            methods_.back().type.clear();
          }
        }
        auto params = field_child(m.node(), f.parameters);
        if (!params) {
          continue;
        }
        for (Children p(*params); p.valid(); p.next()) {
          if (kind_of(p.node()) == Kind::kParameter) {
            if (has_this_modifier(p.node())) {
              if (auto n = field_child(m.node(), f.name)) {
                d.extensions.emplace_back(text(*n));
                d.extension_receivers.push_back(
                    extension_receiver_key(field_child(p.node(), f.type), m.node()));
              }
            }
            break;
          }
        }
      } else if (k == Kind::kConstructorDeclaration) {
        auto n = field_child(m.node(), f.name);
        if (n && text(*n) == "extension" && d.name != "extension") {
          std::optional<TSNode> receiver;
          if (auto params = field_child(m.node(), f.parameters)) {
            for (Children p(*params); p.valid() && !receiver; p.next()) {
              if (kind_of(p.node()) == Kind::kParameter) {
                receiver = field_child(p.node(), f.type);
              }
            }
          }
          std::string key = extension_receiver_key(receiver, m.node());
          if (auto body = field_child(m.node(), f.body)) {
            for (Children fn(*body); fn.valid(); fn.next()) {
              if (kind_of(fn.node()) == Kind::kLocalFunction) {
                if (auto fname = field_child(fn.node(), f.name)) {
                  d.extensions.emplace_back(text(*fname));
                  d.extension_receivers.push_back(key);
                }
              }
            }
          }
        } else {
          d.constructor = true;
        }
      } else if (k == Kind::kExtensionDeclaration) {
        // The grammar's own node for an extension block: its methods extend the receiver,
        // and the block gives the type no constructor.
        std::optional<TSNode> receiver;
        for (Children b(m.node()); b.valid() && !receiver; b.next()) {
          if (kind_of(b.node()) == Kind::kReceiverParameter) {
            receiver = field_child(b.node(), f.type);
          }
        }
        std::string key = extension_receiver_key(receiver, m.node());
        for (Children b(m.node()); b.valid(); b.next()) {
          if (kind_of(b.node()) != Kind::kExtensionBody) {
            continue;
          }
          for (Children fn(b.node()); fn.valid(); fn.next()) {
            if (kind_of(fn.node()) == Kind::kMethodDeclaration) {
              if (auto fname = field_child(fn.node(), f.name)) {
                d.extensions.emplace_back(text(*fname));
                d.extension_receivers.push_back(key);
              }
            }
          }
        }
      }
    }
  }

  void namespace_rule(const WalkItem& item, Stack& stack) {
    std::string name;
    if (auto n = field_child(item.node, fields().name)) {
      name = dotted_name_text(*n);
    }
    std::uint64_t ns = push_scope(item.scope, name);
    auto body = field_child(item.node, fields().body);
    if (!body || too_deep) {
      return;
    }
    std::size_t from = stack.size();
    for (Children c(*body); c.valid(); c.next()) {
      if (kind_of(c.node()) == Kind::kUsingDirective) {
        record_using(c.node(), ns);
      } else {
        stack.push_back(WalkItem{std::nullopt, ns, false, ReferenceKind::kBody, ParentClass::kPlain,
                                 false, 0, c.node(), *body});
      }
    }
    reverse_from(stack, from);
  }

  void member_rule(const WalkItem& item, Stack& stack) {
    const Fields& f = fields();
    bool has_body = false;
    for (Children c(item.node); c.valid(); c.next()) {
      Kind k = kind_of(c.node());
      if (k == Kind::kParameterList || k == Kind::kBracketedParameterList) {
        bind_parameters(c.node(), item.node);
      } else if (k == Kind::kBlock || k == Kind::kArrowExpression) {
        has_body = true;
      } else if (k == Kind::kAccessorList) {
        for (Children a(c.node()); a.valid(); a.next()) {
          if (field_child(a.node(), f.body)) {
            has_body = true;
          }
        }
      }
    }
    if (has_body && item.enclosing && *item.enclosing < facts.declarations.size()) {
      facts.declarations[*item.enclosing].bodies = true;
    }
    ParentClass parent = grammar().info(item.node).parent;
    std::size_t from = stack.size();
    for (Children c(item.node); c.valid(); c.next()) {
      TSFieldId field = c.field();
      if (field == f.name) {
        continue;
      }
      Kind k = kind_of(c.node());
      ReferenceKind rk = ReferenceKind::kBody;
      bool in_body = item.in_body;
      if (k == Kind::kAttributeList) {
        rk = ReferenceKind::kAttribute;
      } else if (field == f.type || field == f.returns || field == f.parameters ||
                 k == Kind::kParameterList || k == Kind::kBracketedParameterList ||
                 k == Kind::kExplicitInterface || k == Kind::kConstraintsClause) {
        rk = ReferenceKind::kSignature;
      } else if (field == f.value && k != Kind::kArrowExpression) {
        rk = ReferenceKind::kBody;
      } else {
        in_body = true;
      }
      stack.push_back(derive(item, parent, c, rk, in_body));
    }
    reverse_from(stack, from);
  }

  // The child builders: every named child of the node, some left out, with a kind each.
  template <class Decide>
  static void push_children(const WalkItem& item, Stack& stack, Decide decide) {
    ParentClass parent = grammar().info(item.node).parent;
    std::size_t from = stack.size();
    for (Children c(item.node); c.valid(); c.next()) {
      std::optional<ReferenceKind> kind = decide(c);
      if (kind) {
        stack.push_back(derive(item, parent, c, *kind, item.in_body));
      }
    }
    reverse_from(stack, from);
  }

  void walk_item(const WalkItem& item, Stack& stack) {
    const SymbolInfo& info = grammar().info(item.node);
    const Fields& f = fields();
    // The nodes whose own parents the bindings ask for.
    if ((info.kind == Kind::kArgument || info.kind == Kind::kArgumentList ||
         info.kind == Kind::kLocalDeclarationStatement) &&
        !ts_node_is_null(item.up)) {
      parents_.insert_or_assign(NodeKey::of(item.node), item.up);
    }
    if (info.kind == Kind::kForeach || info.kind == Kind::kCatchDeclaration) {
      bind_statement_variable(item, info.kind);
    } else if (info.kind == Kind::kLambdaExpression) {
      if (auto params = field_child(item.node, f.parameters)) {
        if (kind_of(*params) == Kind::kImplicitParameter) {
          bind_lambda_element(item, *params);
        } else if (kind_of(*params) == Kind::kParameterList) {
          std::optional<TSNode> only;
          std::size_t count = 0;
          for (Children p(*params); p.valid(); p.next()) {
            if (kind_of(p.node()) == Kind::kParameter) {
              ++count;
              if (!field_child(p.node(), f.type)) {
                only = field_child(p.node(), f.name);
              }
            }
          }
          if (count == 1 && only) {
            bind_lambda_element(item, *only);
          } else {
            bind_parameters(*params, item.node);
          }
        }
      }
    }
    switch (info.rule) {
      case Rule::kChildren:
        push_children(item, stack, [&](const Children&) { return std::optional(item.kind); });
        return;
      case Rule::kNothing:
        return;
      case Rule::kTypeDeclaration: {
        auto dk = declaration_kind(info.kind);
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
        push_children(item, stack, [](const Children& c) {
          return std::optional(kind_of(c.node()) == Kind::kAttributeList ? ReferenceKind::kAttribute
                                                                         : ReferenceKind::kField);
        });
        return;
      case Rule::kVariableDeclaration:
        if (item.kind != ReferenceKind::kField) {
          bind_locals(item);
        }
        push_children(item, stack, [&](const Children& c) {
          return std::optional(c.field() == f.type ? item.kind : ReferenceKind::kBody);
        });
        return;
      case Rule::kTypeOf:
        push_children(item, stack,
                      [](const Children&) { return std::optional(ReferenceKind::kTypeOf); });
        return;
      case Rule::kTypeArgumentList:
        push_children(item, stack, [](const Children&) {
          return std::optional(ReferenceKind::kGenericArgument);
        });
        return;
      case Rule::kLambda:
        push_children(item, stack, [&](const Children& c) -> std::optional<ReferenceKind> {
          if (c.field() == f.parameters && kind_of(c.node()) == Kind::kIdentifier) {
            return std::nullopt;
          }
          return item.kind;
        });
        return;
      case Rule::kAttribute: {
        if (auto name = field_child(item.node, f.name)) {
          WalkItem ctx = item;
          ctx.kind = ReferenceKind::kAttribute;
          record_type_reference(*name, ctx);
          push_type_arguments(stack, name_.type_argument_lists, item);
        }
        push_children(item, stack, [&](const Children& c) -> std::optional<ReferenceKind> {
          if (c.field() == f.name) {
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
          chain_reference(item, stack);
        } else {
          std::size_t before = stack.size();
          push_children(item, stack, [&](const Children& c) -> std::optional<ReferenceKind> {
            if (c.field() == f.name) {
              return std::nullopt;
            }
            return item.kind;
          });
          for (std::size_t i = before; i < stack.size(); ++i) {
            if (stack[i].field == f.expression && kind_of(stack[i].node) == Kind::kMemberAccess) {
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
        record_type_reference(item.node, item);
        push_type_arguments(stack, name_.type_argument_lists, item);
        return;
      case Rule::kIdentifier:
        identifier(item);
        return;
      case Rule::kExtensionBlock:
        for (Children c(item.node); c.valid(); c.next()) {
          if (kind_of(c.node()) == Kind::kReceiverParameter) {
            if (auto name = field_child(c.node(), f.name)) {
              add_binding(*name, ts_node_start_byte(item.node), ts_node_end_byte(item.node),
                          declared_type_key(field_child(c.node(), f.type)));
            }
          }
        }
        // Read as the constructor-shaped block it replaces: the receiver and the constraints
        // are its signature, the methods are walked by the member rule.
        push_children(item, stack, [](const Children& c) {
          Kind k = kind_of(c.node());
          if (k == Kind::kAttributeList) {
            return std::optional(ReferenceKind::kAttribute);
          }
          if (k == Kind::kReceiverParameter || k == Kind::kConstraintsClause) {
            return std::optional(ReferenceKind::kSignature);
          }
          return std::optional(ReferenceKind::kBody);
        });
        return;
    }
  }

  void identifier(const WalkItem& item) {
    const Fields& f = fields();
    if (item.field == f.name && item.parent == ParentClass::kDeclaresName) {
      return;
    }
    if (item.field == f.left && item.parent == ParentClass::kAssignment) {
      return;
    }
    if (item.parent == ParentClass::kLambda) {
      return;
    }
    std::string_view t = text(item.node);
    if (t == "_" || t == "var" || t == "nint" || t == "nuint" || t == "dynamic") {
      return;
    }
    // A local, a parameter, or a field or property of the type around it comes before a type
    // in the lookup of a simple name written as a value, so a property `Namespace` hides a type
    // of that name in `Namespace != null`. A name whose declared type is its own name (`Color
    // Color`) may still mean the type, and is kept. A name no binding of this file holds may
    // still be a member of a partial part or a base declared elsewhere: it is marked for the
    // resolution, which knows every file's members.
    if (!in_value_position(item)) {
      record_type_reference(item.node, item);
      return;
    }
    const Binding* b = binding_at(t, ts_node_start_byte(item.node));
    if (b == nullptr) {
      record_type_reference(item.node, item, NamePosition::kValue);
    } else if (b->type == t) {
      record_type_reference(item.node, item);
    }
  }

  // Whether a simple name stands where the grammar wants a value.
  bool in_value_position(const WalkItem& item) const {
    if (item.field == fields().type) {
      return false;
    }
    TSNode parent = up_of(item);
    if (ts_node_is_null(parent)) {
      return false;
    }
    // Only where the grammar wants a value: a type may stand after `is` or `as`, or in a pattern.
    static constexpr std::array<std::string_view, 14> kValueParents = {"binary_expression",
                                                                       "assignment_expression",
                                                                       "argument",
                                                                       "return_statement",
                                                                       "equals_value_clause",
                                                                       "arrow_expression_clause",
                                                                       "conditional_expression",
                                                                       "parenthesized_expression",
                                                                       "prefix_unary_expression",
                                                                       "postfix_unary_expression",
                                                                       "interpolation",
                                                                       "element_access_expression",
                                                                       "initializer_expression",
                                                                       "expression_statement"};
    std::string_view kind = ts_node_type(parent);
    return std::find(kValueParents.begin(), kValueParents.end(), kind) != kValueParents.end();
  }

  std::optional<TSNode> invocation_member_name_node(TSNode function) const {
    Kind k = kind_of(function);
    if (k == Kind::kMemberAccess) {
      return field_child(function, fields().name);
    }
    if (k == Kind::kConditionalAccess) {
      for (Children c(function); c.valid(); c.next()) {
        if (kind_of(c.node()) == Kind::kMemberBinding) {
          return field_child(c.node(), fields().name);
        }
      }
    }
    return std::nullopt;
  }

  void invocation(const WalkItem& item, Stack& stack) {
    const Fields& f = fields();
    auto function = field_child(item.node, f.function);
    auto push_rest = [&] {
      push_children(item, stack, [&](const Children& c) -> std::optional<ReferenceKind> {
        if (c.field() == f.function) {
          Kind k = kind_of(c.node());
          if (k == Kind::kIdentifier || k == Kind::kGenericName) {
            return std::nullopt;
          }
        }
        return item.kind;
      });
    };
    if (!function) {
      push_rest();
      return;
    }
    Kind fk = kind_of(*function);
    if (fk == Kind::kIdentifier && text(*function) == "nameof") {
      return;
    }
    if (auto name = invocation_member_name_node(*function)) {
      std::optional<TSNode> receiver;
      if (fk == Kind::kMemberAccess) {
        receiver = field_child(*function, f.expression);
      } else if (fk == Kind::kConditionalAccess) {
        receiver = field_child(*function, f.condition);
      }
      record_call(*name, item.node, item,
                  receiver ? expression_type(*receiver, item) : std::string());
    }
    push_rest();
    if (fk == Kind::kGenericName) {
      lists_.clear();
      read_name_segment(*function, lists_);
      push_type_arguments(stack, lists_, item);
    }
  }

 private:
  std::string_view source_;
  IndexSet& reference_keys_;
  IndexSet& call_keys_;
  // The name being read, and a generic name's type-argument lists.
  NameView& name_;
  std::vector<TSNode>& lists_;
  // The references and calls recorded so far, in walk order.
  std::vector<Reference>& references_;
  std::vector<Call>& calls_;
  // The typed names declared so far, by name, and the methods of the file's declarations.
  std::vector<Binding>& bindings_;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>>& binding_names_;
  std::vector<MethodReturn>& methods_;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>>& method_names_;
  // The parents of the nodes walked that bindings look above (arguments, argument lists, local
  // declarations), as the walk met them.
  std::unordered_map<NodeKey, TSNode, NodeKey::Hash>& parents_;
};

struct SourceInput {
  std::string_view text;
};

const char* read_source(void* payload,
                        std::uint32_t byte_index,
                        TSPoint,
                        std::uint32_t* bytes_read) {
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
  Scratch& scratch = thread_scratch();
  scratch.clear();
  FactsWalker w(source, scratch);
  w.facts.scopes.push_back(Scope{"", std::nullopt, {}});
  w.facts.syntax_errors = ts_node_has_error(root);
  std::uint64_t current = 0;
  Stack& stack = scratch.stack;
  for (Children c(root); c.valid(); c.next()) {
    if (w.too_deep) {
      break;
    }
    TSNode child = c.node();
    Kind k = kind_of(child);
    if (k == Kind::kUsingDirective) {
      w.record_using(child, current);
      continue;
    }
    if (k == Kind::kFileScopedNamespace) {
      std::string name;
      if (auto n = field_child(child, fields().name)) {
        name = w.dotted_name_text(*n);
      }
      current = w.push_scope(0, name);
      continue;
    }
    bool in_body = false;
    if (k == Kind::kGlobalStatement) {
      w.facts.top_level = true;
      in_body = true;
    }
    stack.push_back(WalkItem{std::nullopt, current, in_body, ReferenceKind::kBody,
                             ParentClass::kPlain, false, 0, child, root});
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
  move_sorted(scratch.references, scratch.order, w.facts.references);
  move_sorted(scratch.calls, scratch.order, w.facts.calls);
  return std::move(w.facts);
}

}  // namespace aw::dotnet
