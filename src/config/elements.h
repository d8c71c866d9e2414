// The element-rule expression language: the table of 77 predicates, the expression tree of
// `select.where` and `should`, the selector `{ kind, language, where, includeReferenced }`, and
// the notes on which predicates mean something for which language and selected kind.
//
// Nothing is evaluated here; a pattern argument is kept as text and compiled by its evaluator.
// Every reading error is a kConfig error whose message is the configuration path of the
// offending value, ": ", and what to write instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"
#include "model/vocab.h"
#include "model/vocabulary.h"

namespace aw::config {

// An owned value that copies deeply, for the boxed parts of the tree.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT(implicit)
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) {
      p_ = std::make_unique<T>(*o.p_);
    }
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

 private:
  std::unique_ptr<T> p_;
};

enum class ArgumentKind : std::uint8_t {
  kFlag,
  kNames,
  kPattern,
  kTarget,
  kAttributeArguments,
  kAttributeNamedArguments,
  kAnyAttributeArguments,
  kAnyAttributeNamedArguments,
  kDiagram,
};

// One entry of the predicate table; its position is its identity.
struct PredicateEntry {
  std::string_view name;  // empty for entry 0, written `are` / `be`
  ArgumentKind kind;
  bool in_where;  // false only for `exist` and `adhereToPlantUmlDiagram`
};

inline constexpr std::size_t kPredicateCount = 77;
// The table in its fixed order.
std::span<const PredicateEntry, kPredicateCount> predicate_table();
// The position of the first entry with exactly this name.
std::optional<std::size_t> find_predicate(std::string_view name);

enum class SelectKind : std::uint8_t {
  kType,
  kClass,
  kInterface,
  kAttribute,
  kMember,
  kField,
  kMethod,
  kProperty,
  kFunction,
  kModule,
};

// Which half of an element rule an expression is: `select.where` or `should`.
enum class ExpressionMode : std::uint8_t { kSelection, kCondition };

struct ElementSelect;
struct ElementExpression;

// The target of a predicate: names as written, or a nested selector.
struct PredicateTarget {
  std::variant<std::vector<std::string>, Box<ElementSelect>> form;
  friend bool operator==(const PredicateTarget&, const PredicateTarget&) = default;
};

struct AttributeArgument {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> named;
  std::optional<PredicateTarget> attribute;
  friend bool operator==(const AttributeArgument&, const AttributeArgument&) = default;
};

struct NoArgument {
  friend bool operator==(const NoArgument&, const NoArgument&) = default;
};
struct NamesArgument {
  std::vector<std::string> names;
  friend bool operator==(const NamesArgument&, const NamesArgument&) = default;
};
struct PatternArgument {
  std::string pattern;
  friend bool operator==(const PatternArgument&, const PatternArgument&) = default;
};
struct DiagramArgument {
  std::string path;
  friend bool operator==(const DiagramArgument&, const DiagramArgument&) = default;
};

using PredicateArgument = std::variant<NoArgument, NamesArgument, PatternArgument,
                                       PredicateTarget, AttributeArgument, DiagramArgument>;

struct PredicateTerm {
  std::string key;     // as the configuration wrote it
  std::size_t entry;   // position in the predicate table
  bool negated = false;
  PredicateArgument argument;
  friend bool operator==(const PredicateTerm&, const PredicateTerm&) = default;
};

// The expression tree: All (conjunction), Any (disjunction), Not, Predicate, in this order.
struct ElementExpression {
  struct All {
    std::vector<ElementExpression> items;
    friend bool operator==(const All&, const All&) = default;
  };
  struct Any {
    std::vector<ElementExpression> items;
    friend bool operator==(const Any&, const Any&) = default;
  };
  struct Not {
    Box<ElementExpression> item;
    friend bool operator==(const Not&, const Not&) = default;
  };
  std::variant<All, Any, Not, PredicateTerm> node;
  friend bool operator==(const ElementExpression&, const ElementExpression&) = default;
};

struct ElementSelect {
  SelectKind kind = SelectKind::kType;
  std::vector<model::Language> language;  // empty: every language
  std::optional<ElementExpression> where;
  bool include_referenced = false;
  friend bool operator==(const ElementSelect&, const ElementSelect&) = default;
};

// Deep copies (the records copy deeply anyway; these name the operation).
ElementExpression clone_element_expression(const ElementExpression& e);
PredicateArgument clone_predicate_argument(const PredicateArgument& a);

// Reads an expression at `path` ("rules.elements[x].should", ...).
Result<ElementExpression> parse_element_expression(const model::JsonValue& value,
                                                   ExpressionMode mode,
                                                   std::string_view path);
// Reads a selector at `path`.
Result<ElementSelect> read_element_select(const model::JsonValue& value, std::string_view path);

// A written key reduced to its table name: prefixes (`be`, `notBe`, `not` / `are`, `areNot`,
// `doNot`), a selector suffix (`That`, `TypesThat`) and the aliases. Never fails.
struct PredicateName {
  std::string name;
  bool negated = false;
  bool selector_suffix = false;
  friend bool operator==(const PredicateName&, const PredicateName&) = default;
};
PredicateName parse_predicate_name(std::string_view word, ExpressionMode mode);

// The listed keys of a mode, in order: 156 in the selection mode, 159 in the condition mode.
const std::vector<std::string>& predicate_names(ExpressionMode mode);

Result<PredicateArgument> read_predicate_argument(ArgumentKind kind,
                                                  const model::JsonValue& value,
                                                  std::string_view path);
Result<PredicateTarget> read_predicate_target(const model::JsonValue& value, std::string_view path);
Result<std::vector<std::pair<std::string, std::string>>> read_named_arguments(
    const model::JsonValue& value,
    std::string_view path);
Result<std::vector<std::string>> read_string_or_list(const model::JsonValue& value,
                                                     std::string_view path);
// "null", "True", "False", a number's JSON text, a string unchanged; nothing for a list or mapping.
std::optional<std::string> scalar_text(const model::JsonValue& value);
// The compact JSON text of a value.
std::string json_text(const model::JsonValue& value);

// Refuses the first key of `mapping` (in its order) that is not allowed:
// "{path}: `{key}` is not a key here; use {allowed joined by ", "}".
Status check_rule_keys(const model::JsonObject& mapping,
                       std::span<const std::string_view> allowed,
                       std::string_view path);

// A configuration error: "{path}: {message}".
Failure config_error(std::string_view path, std::string_view message);

// The applicability notes. Class 1 is a remark on how the language answers the predicate,
// class 2 says it has no meaning there.
struct LanguageNote {
  int note_class = 1;
  std::string_view text;
  friend bool operator==(const LanguageNote&, const LanguageNote&) = default;
};
std::optional<LanguageNote> explain_predicate_for_language(std::size_t entry,
                                                           model::Language language);
std::optional<std::string_view> explain_predicate_for_kind(std::size_t entry, SelectKind kind);

}  // namespace aw::config

namespace aw::model {
template <>
struct Vocabulary<config::SelectKind> {
  static constexpr std::string_view kName = "select kind";
  static constexpr std::array<WordEntry<config::SelectKind>, 10> kWords{{
      {config::SelectKind::kType, "type"},
      {config::SelectKind::kClass, "class"},
      {config::SelectKind::kInterface, "interface"},
      {config::SelectKind::kAttribute, "attribute"},
      {config::SelectKind::kMember, "member"},
      {config::SelectKind::kField, "field"},
      {config::SelectKind::kMethod, "method"},
      {config::SelectKind::kProperty, "property"},
      {config::SelectKind::kFunction, "function"},
      {config::SelectKind::kModule, "module"},
  }};
};
}  // namespace aw::model
