// The translation of an evaluated ArchUnitNET or NetArchTest chain into an element rule or a
// slice rule of the configuration, and of ArchUnitNET's predicate calls into element predicates.
// Every rule produced is read back with the configuration's own rule readers before it is given
// out; whatever cannot be translated comes back as a one-sentence reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/commands/import/archunit_value.h"
#include "cli/commands/import/yaml.h"
#include "config/elements.h"

namespace aw::cli {

// Where a predicate call stands: in the selection (are, areNot, doNot words) or in the
// condition after `Should()` (be, notBe, not, have words).
using PredicateForm = config::ExpressionMode;

// Whether a written key says the opposite of its bare predicate.
enum class Negated : bool { kNo, kYes };

// The kinds of value the element predicates take.
enum class PredicateValueKind : std::uint8_t {
  kFlag,
  kNames,
  kPattern,
  kTypes,
  kAttributeWithArguments,
  kAttributeWithNamedArguments,
  kAnyAttributeArguments,
  kAnyAttributeNamedArguments,
  kDiagramPath,
};

// One bare predicate key (the empty key stands for the types themselves) and its value kind.
struct ElementPredicateRow {
  std::string_view key;
  PredicateValueKind kind;
};

// The element predicate vocabulary, grouped by value kind.
std::span<const ElementPredicateRow> element_predicate_vocabulary();
// The row of exactly this bare key.
std::optional<ElementPredicateRow> find_element_predicate(std::string_view key);

// What one predicate call becomes: a one-entry mapping, the start of a nested selection (the
// call's name; ArchUnitNET calls ending in `That` without arguments), or a reason.
struct PredicateTranslation {
  enum class Kind : std::uint8_t { kPredicate, kNestedSelection, kReason };
  Kind kind = Kind::kReason;
  YamlNode node;     // kPredicate
  std::string text;  // kNestedSelection: the call's name; kReason: the reason

  static PredicateTranslation predicate(YamlNode node);
  static PredicateTranslation nested_selection(std::string name);
  static PredicateTranslation reason(std::string text);
};

// What one chain becomes. Rules hold the ordered entries of their mapping.
struct ChainTranslation {
  enum class Kind : std::uint8_t { kElementRule, kSliceRule, kCustomPredicate, kNotTranslated };
  Kind kind = Kind::kNotTranslated;
  std::vector<YamlPair> entries;  // kElementRule, kSliceRule
  std::string reason;             // kNotTranslated
};

// What the translation reads of the import run.
struct ChainTranslationContext {
  // The test project references NetArchTest.eNhancedEdition.
  bool uses_enhanced_netarchtest = false;
};

enum class Connective : std::uint8_t { kAll, kAny };
// "all" or "any".
std::string_view connective_word(Connective connective);

// The predicates of one part of a chain. The tree form combines strictly from left to right;
// the term form keeps a list of terms (any of them), each a list of nodes (all of them).
struct PredicateGroup {
  enum class Form : std::uint8_t { kTree, kTerms };
  Form form = Form::kTree;
  std::optional<YamlNode> node;              // kTree
  std::optional<Connective> built;           // kTree: the connective of the node this group built
  std::vector<std::vector<YamlNode>> terms;  // kTerms
  std::optional<Connective> pending;         // set by `And()` / `Or()` since the last predicate
};

// A selection opened by a call such as `DependOnAnyTypesThat()`.
struct NestedSelection {
  std::string key;
  std::string kind;
  PredicateGroup group;
};

// The state of the translation of one chain.
struct ChainState {
  std::vector<std::pair<Connective, const ChainValue*>> combined;  // rules given to And / Or
  PredicateGroup select_group;
  PredicateGroup should_group;
  std::optional<NestedSelection> nested;
  std::optional<std::string> because;
  bool net_arch_test = false;
  bool in_should = false;
  bool allow_empty = false;
  bool negated = false;
  // How many chains enclose this one (rules given to And / Or, selections given as arguments).
  std::size_t nesting = 0;
};

// The rule of one evaluated chain, or why there is none.
ChainTranslation translate_rule_chain(const ChainTranslationContext& context,
                                      const ChainValue& chain);
// Applies one call to the state; a failure's message is the reason that ends the translation.
Status apply_chain_step(ChainState& state, const ChainCall& call);
// Adds a predicate node with the group's pending connective, which is then cleared.
void push_predicate(PredicateGroup& group, YamlNode node);
// The group as one node, or none when it holds nothing.
std::optional<YamlNode> finish_predicate_group(PredicateGroup group);
// Closes an open nested selection into a predicate of the condition (after `Should()`) or of
// the selection.
void close_nested_selection(ChainState& state);
// The selection mapping: `kind`, `includeReferenced` when set, then `where`, which joins the
// base predicate and the node.
YamlNode build_selection_node(std::string_view kind,
                              bool include_referenced,
                              std::optional<YamlNode> base,
                              std::optional<YamlNode> where);
// Inserts `language: dotnet` right after the `kind` entry (at the front without one).
void add_dotnet_language(YamlNode& selection);
YamlNode build_all_node(std::vector<YamlNode> nodes);
YamlNode build_any_node(std::vector<YamlNode> nodes);
YamlNode build_not_node(YamlNode node);
// A one-entry mapping.
YamlNode build_predicate_node(std::string key, YamlNode value);
// The name with an ASCII capital first letter made small.
std::string lower_first_letter(std::string_view name);
// One argument of a NetArchTest predicate call, with the names of a NetArchTest selection's
// types translated into a `SelectionTypeNamesValue`.
Result<CsValue> convert_netarchtest_argument(const EvalResult& argument, std::size_t nesting);
// Whether the call is `MeetCustomRule`, `FollowCustomPredicate` or `FollowCustomCondition`, or
// any chain among its arguments (inside lists too, at any depth) has such a call.
bool chain_uses_custom_predicate(const ChainCall& call);
// A deep copy of a node.
YamlNode clone_yaml_node(const YamlNode& node);

// One ArchUnitNET predicate call: its key is its own name with the first letter lowered.
PredicateTranslation translate_archunit_predicate(std::string_view name,
                                                  std::span<const EvalResult> arguments,
                                                  PredicateForm form,
                                                  std::size_t nesting = 0);
// Types named by `typeof`, or one ArchUnitNET selection: a sequence of full names, or the
// selection mapping.
Result<YamlNode> translate_type_argument(std::string_view name,
                                         std::span<const EvalResult> arguments,
                                         std::size_t nesting = 0);
// Attribute arguments as YAML scalars, a sequence and a mapping.
Result<YamlNode> attribute_argument_value(const CsValue& value);
Result<YamlNode> positional_attribute_arguments(std::span<const CsValue* const> values);
Result<YamlNode> named_attribute_arguments(std::span<const CsValue* const> values);
// The arguments with every list replaced by its elements, in order; the first failed
// evaluation is the failure.
Result<std::vector<const CsValue*>> flatten_arguments(std::span<const EvalResult> arguments);

}  // namespace aw::cli
