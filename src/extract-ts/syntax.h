// The syntax trees of JavaScript and TypeScript sources: node kinds as one enumeration shared by
// the three grammars, field lookups, texts and the cooked values of string and template literals.
#pragma once

#include <tree_sitter/api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::ts {

// The node kinds the walks tell apart. Named nodes carry their grammar name; the few anonymous
// tokens the walks look for (`type`, `typeof`, `declare`, `abstract`, ...) end in `Kw`.
enum class Kind : std::uint8_t {
  kOther,
  kProgram,
  kComment,
  kHtmlComment,
  kHashBangLine,
  kError,
  kImportStatement,
  kImportClause,
  kNamedImports,
  kImportSpecifier,
  kNamespaceImport,
  kImportRequireClause,
  kImportAlias,
  kImportAttribute,
  kExportStatement,
  kExportClause,
  kExportSpecifier,
  kNamespaceExport,
  kString,
  kStringFragment,
  kEscapeSequence,
  kTemplateString,
  kTemplateSubstitution,
  kCallExpression,
  kNewExpression,
  kImport,
  kIdentifier,
  kTypeIdentifier,
  kPropertyIdentifier,
  kShorthandPropertyIdentifier,
  kShorthandPropertyIdentifierPattern,
  kPrivatePropertyIdentifier,
  kMemberExpression,
  kSubscriptExpression,
  kParenthesizedExpression,
  kAsExpression,
  kSatisfiesExpression,
  kNonNullExpression,
  kInstantiationExpression,
  kTypeAssertion,
  kThis,
  kSuper,
  kArguments,
  kSpreadElement,
  kArray,
  kObject,
  kPair,
  kExpressionStatement,
  kFunctionExpression,
  kFunctionDeclaration,
  kGeneratorFunction,
  kGeneratorFunctionDeclaration,
  kArrowFunction,
  kMethodDefinition,
  kFormalParameters,
  kRequiredParameter,
  kOptionalParameter,
  kRestPattern,
  kObjectPattern,
  kArrayPattern,
  kAssignmentPattern,
  kObjectAssignmentPattern,
  kPairPattern,
  kStatementBlock,
  kTypeAnnotation,
  kOptingTypeAnnotation,
  kOmittingTypeAnnotation,
  kAddingTypeAnnotation,
  kAssertsAnnotation,
  kTypePredicateAnnotation,
  kTypeQuery,
  kTypeArguments,
  kTypeParameters,
  kGenericType,
  kNestedTypeIdentifier,
  kNestedIdentifier,
  kNumber,
  kAssignmentExpression,
  kAugmentedAssignmentExpression,
  kBinaryExpression,
  kPublicFieldDefinition,
  kFieldDefinition,
  kClassStaticBlock,
  kClassDeclaration,
  kClass,
  kAbstractClassDeclaration,
  kClassBody,
  kAbstractMethodSignature,
  kPropertySignature,
  kMethodSignature,
  kIndexSignature,
  kComputedPropertyName,
  kInterfaceDeclaration,
  kInterfaceBody,
  kObjectType,
  kTypeAliasDeclaration,
  kEnumDeclaration,
  kJsxText,
  kAmbientDeclaration,
  kModule,
  kInternalModule,
  kLexicalDeclaration,
  kVariableDeclaration,
  kVariableDeclarator,
  kFunctionSignature,
  kLiteralType,
  kTemplateLiteralType,
  kPredefinedType,
  kUnaryExpression,
  kAccessibilityModifier,
  kDecorator,
  kTrue,
  kFalse,
  kClassHeritage,
  kExtendsClause,
  kImplementsClause,
  kExtendsTypeClause,
  kThisType,
  kExistentialType,
  kTypeParameter,
  kMappedTypeClause,
  kInferType,
  // anonymous tokens
  kTypeKw,
  kTypeofKw,
  kDeclareKw,
  kAbstractKw,
  kAccessorKw,
  kDefaultKw,
  kStarKw,
  kAsKw,
  kEqualsKw,
  kUsingKw,
  kExportKw,
  kImportKw,
  kFromKw,
  kStaticKw,
  kGetKw,
  kSetKw,
  kReadonlyKw,
  kConstKw,
  kStringKw,
  kCount,
};

// Field names the walks read.
enum class Field : std::uint8_t {
  kFunction,
  kArguments,
  kSource,
  kObject,
  kProperty,
  kName,
  kAlias,
  kDeclaration,
  kValue,
  kBody,
  kParameters,
  kParameter,
  kPattern,
  kType,
  kReturnType,
  kLeft,
  kRight,
  kOperator,
  kKey,
  kConstructor,
  kTypeArguments,
  kTypeParameters,
  kLabel,
  kCount,
};

// The grammar a tree was parsed with, and its tables from symbols and field ids to ours.
struct Grammar;
const Grammar& typescript_grammar();
const Grammar& tsx_grammar();
const Grammar& javascript_grammar();
const TSLanguage* grammar_language(const Grammar& g);

// What `ts_node_child_by_field_id` gives, read from the tree's own layout in one pass over the
// children up to the field's place.
TSNode child_by_field_id(TSNode n, TSFieldId id);

namespace internal {

// Where the library keeps what the walks read of nearly every node, so that those reads need no
// call (node_fields.cc checks these against the library's own definitions). A subtree is one
// word: a small leaf is kept in the word itself, its lowest bit set, its symbol in the second
// byte and its size in bytes in the last; any other word points at the subtree's data.
inline constexpr unsigned kInlineSymbolShift = 8;
inline constexpr unsigned kInlineSizeShift = 56;
inline constexpr std::size_t kHeapSizeOffset = 16;  // the size's bytes
inline constexpr std::size_t kHeapSymbolOffset = 40;

inline std::uint64_t subtree_word(TSNode n) {
  std::uint64_t word;
  std::memcpy(&word, n.id, sizeof word);
  return word;
}

template <class T>
T heap_field(std::uint64_t word, std::size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(word) + offset, sizeof value);
  return value;
}

}  // namespace internal

// The symbol a node has in the tree (its alias, or its subtree's own), before the library maps it
// to the public symbol that `ts_node_symbol` gives.
inline TSSymbol node_symbol(TSNode n) {
  const auto alias = static_cast<TSSymbol>(n.context[3]);
  if (alias != 0) {
    return alias;
  }
  const std::uint64_t word = internal::subtree_word(n);
  if ((word & 1) != 0) {
    return static_cast<TSSymbol>((word >> internal::kInlineSymbolShift) & 0xFF);
  }
  return internal::heap_field<TSSymbol>(word, internal::kHeapSymbolOffset);
}
// The public symbol of a node's own symbol, as the library maps it.
TSSymbol public_symbol(const TSLanguage* language, TSSymbol symbol);
namespace internal {

// One entry of a production's field map, as a lookup of several fields takes it: the child it
// looks at (by its index among the children that are not extras; a field's later entry looks no
// earlier than the child after its earlier one's), our field, and whether the field is
// inherited from that child's own children.
struct FieldStep {
  std::uint8_t child;
  std::uint8_t field;
  std::uint8_t inherited;
};

// Where a production's steps start, and the set of our fields it has (bit f for `Field` f).
struct ProductionSteps {
  std::uint32_t first;
  std::uint32_t fields;
};

// The steps of every production of a grammar, in the order of the children they look at; those
// of production p are steps[productions[p].first] up to steps[productions[p + 1].first].
struct FieldSteps {
  std::vector<ProductionSteps> productions;  // one more than the grammar has
  std::vector<FieldStep> steps;
};

}  // namespace internal

// The field steps of a grammar; `ids` gives the grammar's field id of each of our fields (0 for
// one it lacks).
internal::FieldSteps field_steps(const TSLanguage* language, const TSFieldId* ids);

// A node of a tree together with its grammar and the source text it indexes.
class Syntax {
 public:
  Syntax(const Grammar& grammar, std::string_view text);

  // Inline: the walks ask it of nearly every node they meet. The kind is read by the node's own
  // symbol (its alias, or its subtree's), which a table of the grammar maps to ours as the
  // library's public symbol would.
  Kind kind(TSNode n) const {
    if (n.id == nullptr) {
      return Kind::kOther;
    }
    const TSSymbol s = node_symbol(n);
    if (s < node_kind_count_) {
      return node_kinds_[s];
    }
    return s == static_cast<TSSymbol>(-1) ? Kind::kError : Kind::kOther;
  }
  TSNode field(TSNode n, Field f) const;
  // The children of `n` in several fields, found in one pass over its children: element i is
  // what `field(n, wanted[i])` gives.
  // Inline: the list is written where it is asked, so which fields it asks and where each
  // answer goes are worked out there, by the compiler.
  template <std::size_t N>
  std::array<TSNode, N> fields(TSNode n, const Field (&wanted)[N]) const {
    static_assert(N <= static_cast<std::size_t>(Field::kCount));
    std::array<TSNode, N> out{};
    fill_fields(n, wanted, N, out.data());
    return out;
  }
  // The named children of `n` (what `ts_node_named_child` gives for each index), comments
  // included, in one pass over its children into `out`.
  void named_children_into(TSNode n, std::vector<TSNode>& out) const;
  // The same for all children, named or not (what `ts_node_child` gives for each index).
  void children_into(TSNode n, std::vector<TSNode>& out) const;
  // The first named child whose kind passes `test(kind, k)`, or a null node; one pass that stops
  // there.
  using KindTest = bool (*)(Kind, Kind);
  TSNode first_named_child(TSNode n, KindTest test, Kind k) const;
  // The same over all children, named or not.
  TSNode first_any_child(TSNode n, KindTest test, Kind k) const;
  // The first named child that is not a comment (an annotation's type, say), or a null node:
  // what `first_named_child` gives with that test, in a walk that keeps no stack while no
  // hidden child of more than one child of its own comes first.
  TSNode first_code_child(TSNode n) const;
  Field field_of(TSFieldId id) const;
  // Whether a node is a node of a type (annotations, type arguments and parameters, type
  // queries, and every `*_type` kind).
  bool is_type_node(TSNode n) const;
  // The node's text; empty for a null node or one whose range lies outside the source.
  std::string_view text(TSNode n) const;
  std::string_view source() const { return text_; }
  const Grammar& grammar() const { return *grammar_; }

  // The first named child of the given kind, or a null node.
  TSNode child_of_kind(TSNode n, Kind k) const;
  // Whether some direct child (named or not) has the given kind.
  bool has_child(TSNode n, Kind k) const;

  // The value of a string literal with its escapes resolved.
  std::string string_value(TSNode string) const;
  // The cooked text of a template literal with no substitution; none when it has a
  // substitution or an invalid escape.
  std::optional<std::string> plain_template_value(TSNode tmpl) const;
  // A string literal's value, or a plain template literal's cooked text; none for anything else.
  std::optional<std::string> literal_text(TSNode n) const;

 private:
  // The fields a list asks (bit f for `Field` f), each one's first place in the list, and
  // whether some field stands in it more than once.
  struct FieldSlots {
    std::uint32_t want = 0;
    bool repeated = false;
    std::uint8_t slot[static_cast<std::size_t>(Field::kCount)];
  };
  static FieldSlots field_slots(const Field* wanted, std::size_t count) {
    FieldSlots out;
    for (std::size_t i = 0; i < count; ++i) {
      const auto f = static_cast<unsigned>(wanted[i]);
      if ((out.want & (1u << f)) != 0) {
        out.repeated = true;
        continue;
      }
      out.want |= 1u << f;
      out.slot[f] = static_cast<std::uint8_t>(i);
    }
    return out;
  }
  // out[slots.slot[f]] becomes `field(n, f)` for each field f asked where that is a node; the
  // other places are left as they are.
  void fields_by_slot(TSNode n, const FieldSlots& slots, TSNode* out) const;
  // out[i] becomes `field(n, wanted[i])` where that is a node; the other places are left as they
  // are. Each field's answer goes to its first place in the list, and is copied to any later one.
  void fill_fields(TSNode n, const Field* wanted, std::size_t count, TSNode* out) const {
    const FieldSlots slots = field_slots(wanted, count);
    fields_by_slot(n, slots, out);
    if (slots.repeated) {
      for (std::size_t i = 0; i < count; ++i) {
        out[i] = out[slots.slot[static_cast<std::size_t>(wanted[i])]];
      }
    }
  }

  const Grammar* grammar_;
  const Kind* node_kinds_;  // the grammar's kinds by a node's own symbol (see `node_symbol`)
  std::uint32_t node_kind_count_;
  const internal::ProductionSteps* productions_;  // see `field_steps`
  const internal::FieldStep* steps_;
  const TSFieldId* field_ids_;  // the grammar's id of each of our fields
  std::string_view text_;
};

// Resolves the escapes of the text between a literal's quotes (`\n`, `\xHH`, `\uHHHH`,
// `\u{...}`, surrogate pairs, line continuations, legacy octal). `template_rules` refuses the
// escapes a template literal may not cook (octal, malformed hex or unicode) and then gives none.
std::optional<std::string> cook_literal(std::string_view raw, bool template_rules);

// What `ts_node_is_null`, `ts_node_start_byte` and `ts_node_end_byte` give, read from the node
// itself: the walks ask them of nearly every node.
inline bool is_null(TSNode n) {
  return n.id == nullptr;
}
inline std::uint32_t start_of(TSNode n) {
  return n.context[0];
}
inline std::uint32_t end_of(TSNode n) {
  const std::uint64_t word = internal::subtree_word(n);
  if ((word & 1) != 0) {
    return n.context[0] + static_cast<std::uint32_t>(word >> internal::kInlineSizeShift);
  }
  return n.context[0] + internal::heap_field<std::uint32_t>(word, internal::kHeapSizeOffset);
}

inline std::string_view Syntax::text(TSNode n) const {
  if (is_null(n)) {
    return {};
  }
  const std::uint32_t s = start_of(n);
  const std::uint32_t e = end_of(n);
  if (s > text_.size() || e > text_.size() || e < s) {
    return {};
  }
  return text_.substr(s, e - s);
}

}  // namespace aw::ts
