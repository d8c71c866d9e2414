// Element and slice rules from evaluated chains, and ArchUnitNET's predicates.
//
// A chain is walked call by call. Calls before `Should()` fill the selection group, calls after
// it the condition group; `And()` and `Or()` set the connective of the next predicate. ArchUnitNET
// chains combine strictly from left to right (a tree); NetArchTest binds `And` tighter than `Or`
// (a list of terms). A call such as `DependOnAnyTypesThat()` opens a nested selection that the
// next predicate calls fill. The rule is then read back with the configuration's rule readers, so
// whatever is given out loads.
#include "cli/commands/import/archunit_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "cli/commands/import/netarchtest.h"
#include "cli/utilities.h"
#include "config/configuration_error.h"
#include "config/elements_rules.h"
#include "config/pattern.h"

namespace aw::cli {
namespace {

using VK = PredicateValueKind;

constexpr std::array<ElementPredicateRow, 77> kVocabulary{{
    {"exist", VK::kFlag},
    {"public", VK::kFlag},
    {"private", VK::kFlag},
    {"protected", VK::kFlag},
    {"internal", VK::kFlag},
    {"protectedInternal", VK::kFlag},
    {"privateProtected", VK::kFlag},
    {"enums", VK::kFlag},
    {"structs", VK::kFlag},
    {"valueTypes", VK::kFlag},
    {"nested", VK::kFlag},
    {"abstract", VK::kFlag},
    {"sealed", VK::kFlag},
    {"record", VK::kFlag},
    {"immutable", VK::kFlag},
    {"generic", VK::kFlag},
    {"static", VK::kFlag},
    {"readOnly", VK::kFlag},
    {"constructor", VK::kFlag},
    {"virtual", VK::kFlag},
    {"haveGetter", VK::kFlag},
    {"haveSetter", VK::kFlag},
    {"haveInitOnlySetter", VK::kFlag},
    {"havePublicGetter", VK::kFlag},
    {"haveProtectedGetter", VK::kFlag},
    {"haveInternalGetter", VK::kFlag},
    {"haveProtectedInternalGetter", VK::kFlag},
    {"havePrivateGetter", VK::kFlag},
    {"havePrivateProtectedGetter", VK::kFlag},
    {"havePublicSetter", VK::kFlag},
    {"haveProtectedSetter", VK::kFlag},
    {"haveInternalSetter", VK::kFlag},
    {"haveProtectedInternalSetter", VK::kFlag},
    {"havePrivateSetter", VK::kFlag},
    {"havePrivateProtectedSetter", VK::kFlag},
    {"haveName", VK::kNames},
    {"haveNameStartingWith", VK::kNames},
    {"haveNameEndingWith", VK::kNames},
    {"haveNameContaining", VK::kNames},
    {"haveFullName", VK::kNames},
    {"haveFullNameStartingWith", VK::kNames},
    {"haveFullNameEndingWith", VK::kNames},
    {"haveFullNameContaining", VK::kNames},
    {"haveAssemblyQualifiedName", VK::kNames},
    {"haveAssemblyQualifiedNameStartingWith", VK::kNames},
    {"haveAssemblyQualifiedNameEndingWith", VK::kNames},
    {"haveAssemblyQualifiedNameContaining", VK::kNames},
    {"resideInNamespace", VK::kNames},
    {"resideInAssembly", VK::kNames},
    {"haveMemberWithName", VK::kNames},
    {"haveFieldMemberWithName", VK::kNames},
    {"haveMethodMemberWithName", VK::kNames},
    {"havePropertyMemberWithName", VK::kNames},
    {"haveNameMatching", VK::kPattern},
    {"haveFullNameMatching", VK::kPattern},
    {"haveAssemblyQualifiedNameMatching", VK::kPattern},
    {"resideInNamespaceMatching", VK::kPattern},
    {"resideInAssemblyMatching", VK::kPattern},
    {"", VK::kTypes},
    {"dependOnAny", VK::kTypes},
    {"onlyDependOn", VK::kTypes},
    {"callAny", VK::kTypes},
    {"haveAnyAttributes", VK::kTypes},
    {"onlyHaveAttributes", VK::kTypes},
    {"assignableTo", VK::kTypes},
    {"implementInterface", VK::kTypes},
    {"implementAnyInterfaces", VK::kTypes},
    {"nestedIn", VK::kTypes},
    {"declaredIn", VK::kTypes},
    {"haveReturnType", VK::kTypes},
    {"haveDependencyInMethodBodyTo", VK::kTypes},
    {"calledBy", VK::kTypes},
    {"haveAttributeWithArguments", VK::kAttributeWithArguments},
    {"haveAttributeWithNamedArguments", VK::kAttributeWithNamedArguments},
    {"haveAnyAttributesWithArguments", VK::kAnyAttributeArguments},
    {"haveAnyAttributesWithNamedArguments", VK::kAnyAttributeNamedArguments},
    {"adhereToPlantUmlDiagram", VK::kDiagramPath},
}};

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool is_connective_of(const YamlNode& node, Connective connective) {
  return node.kind == YamlNode::Kind::kMapping && node.pairs.size() == 1 &&
         node.pairs[0].key == connective_word(connective) &&
         node.pairs[0].node.kind == YamlNode::Kind::kSequence;
}

YamlNode build_connective(Connective connective, std::vector<YamlNode> nodes) {
  return build_predicate_node(std::string(connective_word(connective)),
                              build_yaml_seq(std::move(nodes)));
}

// Chains given as arguments nest the translation; past this many levels a chain is not read,
// so that no input can exhaust the stack.
constexpr std::size_t kMaxChainNesting = 256;

Failure too_deep() {
  return fail(fmt::format("the chain nests rules and selections more than {} levels deep",
                          kMaxChainNesting));
}

bool is_custom_call_name(std::string_view name) {
  return name == "MeetCustomRule" || name == "FollowCustomPredicate" ||
         name == "FollowCustomCondition";
}

// A decimal 64-bit integer written as digits, with an optional minus sign.
std::optional<std::int64_t> decimal_integer(std::string_view text) {
  std::int64_t n = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] == '+') {
    return std::nullopt;
  }
  auto [ptr, ec] = std::from_chars(text.data(), end, n, 10);
  if (ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return n;
}

YamlNode names_node(std::vector<std::string> names) {
  if (names.size() == 1) {
    return YamlNode::string(std::move(names.front()));
  }
  std::vector<YamlNode> items;
  for (std::string& n : names) {
    items.push_back(YamlNode::string(std::move(n)));
  }
  return build_yaml_seq(std::move(items));
}

Result<YamlNode> archunit_value(std::string_view name,
                                const ElementPredicateRow& row,
                                std::span<const EvalResult> arguments,
                                std::size_t nesting) {
  switch (row.kind) {
    case VK::kFlag:
      if (!arguments.empty()) {
        return fail(fmt::format("`{}` takes arguments the importer does not read", name));
      }
      return YamlNode::of_bool(true);
    case VK::kNames: {
      AW_TRY(std::vector<const CsValue*> values, flatten_arguments(arguments));
      std::vector<std::string> names;
      for (const CsValue* v : values) {
        if (const auto* s = v->get<StringValue>()) {
          names.push_back(s->text);
        } else if (const auto* n = v->get<NumberValue>()) {
          names.push_back(n->text);
        } else if (const auto* a = v->get<AssemblyValue>()) {
          names.push_back(a->name);
        } else {
          return fail(fmt::format("{} is not a name", describe_cs_value(*v)));
        }
      }
      if (names.empty()) {
        return fail(fmt::format("`{}` names nothing", name));
      }
      return names_node(std::move(names));
    }
    case VK::kPattern: {
      AW_TRY(std::vector<const CsValue*> values, flatten_arguments(arguments));
      const StringValue* s = values.size() == 1 ? values[0]->get<StringValue>() : nullptr;
      if (s == nullptr) {
        return fail(fmt::format("`{}` takes one literal pattern", name));
      }
      AW_TRY(check_written_pattern(s->text, s->text));
      return YamlNode::string(s->text);
    }
    case VK::kTypes:
      return translate_type_argument(name, arguments, nesting);
    case VK::kAttributeWithArguments:
    case VK::kAttributeWithNamedArguments: {
      if (arguments.empty()) {
        return fail(fmt::format("`{}` names no attribute", name));
      }
      AW_TRY(YamlNode attribute, translate_type_argument(name, arguments.first(1), nesting));
      if (attribute.kind == YamlNode::Kind::kSequence && attribute.items.size() == 1 &&
          attribute.items[0].node.kind == YamlNode::Kind::kString) {
        YamlNode only = std::move(attribute.items[0].node);
        attribute = std::move(only);
      }
      AW_TRY(std::vector<const CsValue*> rest, flatten_arguments(arguments.subspan(1)));
      std::optional<YamlNode> values;
      if (row.kind == VK::kAttributeWithArguments) {
        AW_TRY(YamlNode v, positional_attribute_arguments(rest));
        values = std::move(v);
      } else {
        AW_TRY(YamlNode v, named_attribute_arguments(rest));
        values = std::move(v);
      }
      std::vector<YamlPair> pairs;
      pairs.push_back(YamlPair{"attribute", std::move(attribute)});
      pairs.push_back(YamlPair{"arguments", std::move(*values)});
      return build_yaml_map(std::move(pairs));
    }
    case VK::kAnyAttributeArguments: {
      AW_TRY(std::vector<const CsValue*> values, flatten_arguments(arguments));
      return positional_attribute_arguments(values);
    }
    case VK::kAnyAttributeNamedArguments: {
      AW_TRY(std::vector<const CsValue*> values, flatten_arguments(arguments));
      return named_attribute_arguments(values);
    }
    case VK::kDiagramPath: {
      if (arguments.size() == 1 && !arguments[0].ok()) {
        return fail(arguments[0].message());
      }
      const StringValue* s =
          arguments.size() == 1 ? arguments[0].value().get<StringValue>() : nullptr;
      if (s == nullptr) {
        return fail(fmt::format("`{}` takes the diagram's path as a literal", name));
      }
      return YamlNode::string(s->text);
    }
  }
  return YamlNode::of_bool(true);
}

// An ArchUnitNET chain given as an argument, read as a selection.
Result<YamlNode> archunit_selection_argument(const ChainValue& chain, std::size_t nesting) {
  const auto* entry = std::get_if<ChainSelection::Entry>(&chain.selection.form);
  if (entry == nullptr) {
    return fail(fmt::format("`{}` is not an ArchUnitNET selection", chain.text));
  }
  PredicateGroup group;
  for (const ChainCall& call : chain.calls) {
    if (call.name == "As" || call.name == "That") {
      continue;
    }
    if ((call.name == "And" || call.name == "Or") && call.arguments.empty()) {
      group.pending = call.name == "And" ? Connective::kAll : Connective::kAny;
      continue;
    }
    if (call.name == "Should") {
      return fail(fmt::format("`{}` is a rule, not a selection", chain.text));
    }
    if (is_custom_call_name(call.name)) {
      return fail("stays in ArchUnitNET: custom predicate");
    }
    PredicateTranslation p = translate_archunit_predicate(call.name, call.arguments,
                                                          PredicateForm::kSelection, nesting + 1);
    switch (p.kind) {
      case PredicateTranslation::Kind::kReason:
        return fail(std::move(p.text));
      case PredicateTranslation::Kind::kNestedSelection:
        return fail(fmt::format("`{}` inside a selection passed as an argument is not read",
                                lower_first_letter(call.name)));
      case PredicateTranslation::Kind::kPredicate:
        push_predicate(group, std::move(p.node));
        break;
    }
  }
  return build_selection_node(entry->kind, entry->include_referenced, std::nullopt,
                              finish_predicate_group(std::move(group)));
}

// Deep equality of two JSON values in which objects compare by their keys, whatever the order.
bool same_json_ignoring_key_order(const model::JsonValue& a, const model::JsonValue& b) {
  std::vector<std::pair<const model::JsonValue*, const model::JsonValue*>> work;
  work.emplace_back(&a, &b);
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->is_array() && y->is_array()) {
      const model::JsonArray& xs = x->as_array();
      const model::JsonArray& ys = y->as_array();
      if (xs.size() != ys.size()) {
        return false;
      }
      for (std::size_t i = 0; i < xs.size(); ++i) {
        work.emplace_back(&xs[i], &ys[i]);
      }
    } else if (x->is_object() && y->is_object()) {
      const model::JsonObject& xs = x->as_object();
      const model::JsonObject& ys = y->as_object();
      if (xs.size() != ys.size()) {
        return false;
      }
      for (const model::JsonMember& m : xs) {
        const model::JsonValue* other = ys.find(m.key());
        if (other == nullptr) {
          return false;
        }
        work.emplace_back(&m.value(), other);
      }
    } else if (x->is_array() || y->is_array() || x->is_object() || y->is_object() || !(*x == *y)) {
      return false;
    }
  }
  return true;
}

const YamlNode* find_entry(const std::vector<YamlPair>& entries, std::string_view key) {
  for (const YamlPair& p : entries) {
    if (p.key == key) {
      return &p.node;
    }
  }
  return nullptr;
}

// The entries after a `name: probe` entry, as the only element of a list for a rule reader.
model::JsonValue probe_list(const std::vector<YamlPair>& entries) {
  std::vector<YamlPair> pairs;
  pairs.push_back(YamlPair{"name", YamlNode::string("probe")});
  for (const YamlPair& p : entries) {
    pairs.push_back(YamlPair{p.key, clone_yaml_node(p.node)});
  }
  model::JsonArray list;
  list.push_back(yaml_node_to_json(build_yaml_map(std::move(pairs))));
  return model::JsonValue(std::move(list));
}

ChainTranslation not_translated(std::string reason) {
  ChainTranslation out;
  out.kind = ChainTranslation::Kind::kNotTranslated;
  out.reason = std::move(reason);
  return out;
}

ChainTranslation custom_predicate() {
  ChainTranslation out;
  out.kind = ChainTranslation::Kind::kCustomPredicate;
  return out;
}

PredicateGroup& current_group(ChainState& state) {
  if (state.nested) {
    return state.nested->group;
  }
  return state.in_should ? state.should_group : state.select_group;
}

std::string nested_kind(std::string_view name) {
  if (ends_with(name, "MethodMembersThat")) {
    return "method";
  }
  if (ends_with(name, "AttributesThat")) {
    return "attribute";
  }
  if (ends_with(name, "MembersThat")) {
    return "member";
  }
  return "type";
}

Status apply_predicate_call(ChainState& state, const ChainCall& call) {
  const PredicateForm form =
      state.in_should && !state.nested ? PredicateForm::kCondition : PredicateForm::kSelection;
  PredicateTranslation p;
  if (state.net_arch_test) {
    std::vector<CsValue> values;
    for (const EvalResult& argument : call.arguments) {
      AW_TRY(CsValue v, convert_netarchtest_argument(argument, state.nesting));
      values.push_back(std::move(v));
    }
    p = translate_netarchtest_predicate(call.name, values, form);
  } else {
    p = translate_archunit_predicate(call.name, call.arguments, form, state.nesting);
  }
  switch (p.kind) {
    case PredicateTranslation::Kind::kReason:
      return fail(std::move(p.text));
    case PredicateTranslation::Kind::kNestedSelection: {
      close_nested_selection(state);
      NestedSelection nested;
      nested.key = lower_first_letter(p.text);
      nested.kind = nested_kind(p.text);
      nested.group.form = PredicateGroup::Form::kTree;
      state.nested = std::move(nested);
      return ok();
    }
    case PredicateTranslation::Kind::kPredicate:
      push_predicate(current_group(state), std::move(p.node));
      return ok();
  }
  return ok();
}

ChainTranslation read_back_element_rule(std::vector<YamlPair> entries) {
  auto read = config::read_element_rules(probe_list(entries));
  if (!read) {
    return not_translated(read.error().message);
  }
  ChainTranslation out;
  out.kind = ChainTranslation::Kind::kElementRule;
  out.entries = std::move(entries);
  return out;
}

ChainTranslation translate_slice_chain(const ChainValue& chain) {
  std::optional<std::string> pattern;
  std::vector<std::string> conditions;
  bool should = false;
  for (const ChainCall& call : chain.calls) {
    if (call.name == "Should") {
      should = true;
    } else if (call.name == "AndShould") {
      // the conditions simply follow one another
    } else if (call.name == "Matching" || call.name == "MatchingWithPackages") {
      if (!call.arguments.empty() && !call.arguments[0].ok()) {
        return not_translated(call.arguments[0].message());
      }
      const StringValue* s =
          call.arguments.empty() ? nullptr : call.arguments[0].value().get<StringValue>();
      if (s == nullptr) {
        return not_translated("`Matching` has no literal pattern");
      }
      pattern = s->text;
    } else if (should && (call.name == "BeFreeOfCycles" || call.name == "NotDependOnEachOther")) {
      conditions.push_back(lower_first_letter(call.name));
    } else {
      return not_translated(fmt::format("`{}` has no slice-rule key", call.name));
    }
  }
  if (!pattern) {
    return not_translated("the slices are not `Matching` a pattern");
  }
  if (conditions.empty()) {
    return not_translated("the slice chain has no condition");
  }
  std::vector<YamlPair> entries;
  entries.push_back(YamlPair{"matching", YamlNode::string(std::move(*pattern))});
  entries.push_back(YamlPair{"should", names_node(std::move(conditions))});
  auto read = config::read_slice_rules(probe_list(entries));
  if (!read) {
    return not_translated(read.error().message);
  }
  ChainTranslation out;
  out.kind = ChainTranslation::Kind::kSliceRule;
  out.entries = std::move(entries);
  return out;
}

ChainTranslation translate_chain(const ChainTranslationContext& context,
                                 const ChainValue& chain,
                                 std::size_t nesting);

ChainTranslation translate_element_chain(const ChainTranslationContext& context,
                                         const ChainValue& chain,
                                         std::size_t nesting) {
  ChainState state;
  state.nesting = nesting;
  std::string kind = "type";
  bool include_referenced = false;
  std::optional<YamlNode> base;
  if (const auto* types = std::get_if<ChainSelection::NetArchTestTypes>(&chain.selection.form)) {
    Result<std::optional<YamlNode>> source =
        translate_types_source(types->method, types->arguments);
    if (!source) {
      return not_translated(std::move(source).error().message);
    }
    base = std::move(*source);
    state.net_arch_test = true;
    state.select_group.form = PredicateGroup::Form::kTerms;
    state.should_group.form = PredicateGroup::Form::kTerms;
  } else if (const auto* entry = std::get_if<ChainSelection::Entry>(&chain.selection.form)) {
    kind = entry->kind;
    include_referenced = entry->include_referenced;
  }
  for (const ChainCall& call : chain.calls) {
    Status step = apply_chain_step(state, call);
    if (!step) {
      return not_translated(std::move(step).error().message);
    }
  }
  close_nested_selection(state);
  std::optional<YamlNode> should = finish_predicate_group(std::move(state.should_group));
  if (!should) {
    return not_translated("the chain has no condition (`Should()...`)");
  }
  std::optional<YamlNode> where = finish_predicate_group(std::move(state.select_group));
  YamlNode select =
      build_selection_node(kind, include_referenced, std::move(base), std::move(where));
  add_dotnet_language(select);
  if (!state.combined.empty()) {
    const model::JsonValue own_select = yaml_node_to_json(select);
    for (auto& [connective, other] : state.combined) {
      ChainTranslation combined = translate_chain(context, *other, nesting + 1);
      switch (combined.kind) {
        case ChainTranslation::Kind::kSliceRule:
          return not_translated("it combines an element rule with a slice rule");
        case ChainTranslation::Kind::kCustomPredicate:
          return custom_predicate();
        case ChainTranslation::Kind::kNotTranslated:
          return combined;
        case ChainTranslation::Kind::kElementRule:
          break;
      }
      const YamlNode* other_select = find_entry(combined.entries, "select");
      if (other_select == nullptr ||
          !same_json_ignoring_key_order(yaml_node_to_json(*other_select), own_select)) {
        return not_translated("it combines rules that select different objects");
      }
      const YamlNode* other_should = find_entry(combined.entries, "should");
      if (other_should == nullptr) {
        return not_translated("the combined rule has no condition");
      }
      std::vector<YamlNode> both;
      both.push_back(std::move(*should));
      both.push_back(clone_yaml_node(*other_should));
      should = build_connective(connective, std::move(both));
    }
  }
  if (state.negated) {
    should = build_not_node(std::move(*should));
  }
  std::vector<YamlPair> entries;
  if (state.because) {
    entries.push_back(YamlPair{"because", YamlNode::string(std::move(*state.because))});
  }
  if (state.allow_empty || state.net_arch_test) {
    entries.push_back(YamlPair{"allowEmpty", YamlNode::of_bool(true)});
  }
  entries.push_back(YamlPair{"select", std::move(select)});
  entries.push_back(YamlPair{"should", std::move(*should)});
  return read_back_element_rule(std::move(entries));
}

ChainTranslation translate_chain(const ChainTranslationContext& context,
                                 const ChainValue& chain,
                                 std::size_t nesting) {
  if (nesting > kMaxChainNesting) {
    return not_translated(too_deep().error.message);
  }
  for (const ChainCall& call : chain.calls) {
    if (chain_call_uses_custom_rule(call)) {
      return custom_predicate();
    }
  }
  const auto& form = chain.selection.form;
  if (context.uses_enhanced_netarchtest &&
      std::holds_alternative<ChainSelection::NetArchTestTypes>(form)) {
    return not_translated(fmt::format(
        "the tests use {}, which is not backwards compatible with NetArchTest 1.3.2, the version "
        "the mapping is proven against",
        "NetArchTest.eNhancedEdition"));
  }
  if (std::holds_alternative<ChainSelection::ArchLoader>(form)) {
    return not_translated("a loader is not a rule");
  }
  if (std::holds_alternative<ChainSelection::Slices>(form)) {
    return translate_slice_chain(chain);
  }
  return translate_element_chain(context, chain, nesting);
}

}  // namespace

ChainTranslation translate_rule_chain(const ChainTranslationContext& context,
                                      const ChainValue& chain) {
  return translate_chain(context, chain, 0);
}

Status apply_chain_step(ChainState& state, const ChainCall& call) {
  const std::string& name = call.name;
  if (name == "As" || name == "That") {
    return ok();
  }
  if (name == "And" || name == "Or") {
    const Connective connective = name == "And" ? Connective::kAll : Connective::kAny;
    if (call.arguments.empty()) {
      current_group(state).pending = connective;
      return ok();
    }
    const EvalResult& first = call.arguments[0];
    if (!first.ok()) {
      return fail(first.message());
    }
    const auto* chain = first.value().get<ChainValue>();
    if (chain != nullptr && state.in_should) {
      state.combined.emplace_back(connective, chain);
      return ok();
    }
    return fail(fmt::format("`{}(...)` combines something the importer does not read", name));
  }
  if (name == "Should") {
    close_nested_selection(state);
    state.in_should = true;
    return ok();
  }
  if (name == "ShouldNot" && state.net_arch_test) {
    close_nested_selection(state);
    state.in_should = true;
    state.negated = true;
    return ok();
  }
  if (name == "AndShould" || name == "OrShould") {
    close_nested_selection(state);
    state.should_group.pending = name == "AndShould" ? Connective::kAll : Connective::kAny;
    return ok();
  }
  if (name == "Because") {
    close_nested_selection(state);
    if (!call.arguments.empty() && !call.arguments[0].ok()) {
      return fail(call.arguments[0].message());
    }
    const StringValue* s =
        call.arguments.empty() ? nullptr : call.arguments[0].value().get<StringValue>();
    if (s == nullptr) {
      return fail("`Because` has no literal reason");
    }
    state.because = s->text;
    return ok();
  }
  if (name == "WithoutRequiringPositiveResults") {
    state.allow_empty = true;
    return ok();
  }
  return apply_predicate_call(state, call);
}

Result<CsValue> convert_netarchtest_argument(const EvalResult& argument, std::size_t nesting) {
  if (!argument.ok()) {
    return fail(argument.message());
  }
  const auto* names = argument.value().get<ChainTypeNamesValue>();
  if (names == nullptr) {
    return clone_cs_value(argument.value());
  }
  if (nesting >= kMaxChainNesting) {
    return too_deep();
  }
  const auto* types = std::get_if<ChainSelection::NetArchTestTypes>(&names->selection.form);
  if (types == nullptr) {
    return fail(fmt::format("`{}` is not a NetArchTest selection", names->text));
  }
  AW_TRY(std::optional<YamlNode> base, translate_types_source(types->method, types->arguments));
  ChainState state;
  state.net_arch_test = true;
  state.nesting = nesting + 1;
  state.select_group.form = PredicateGroup::Form::kTerms;
  state.should_group.form = PredicateGroup::Form::kTerms;
  for (const ChainCall& call : names->calls) {
    if (call.name == "Should" || call.name == "ShouldNot") {
      return fail(fmt::format("`{}` has a condition, so it is not a selection", names->text));
    }
    AW_TRY(apply_chain_step(state, call));
  }
  YamlNode selection = build_selection_node("type", false, std::move(base),
                                            finish_predicate_group(std::move(state.select_group)));
  add_dotnet_language(selection);
  return CsValue(SelectionTypeNamesValue{yaml_node_to_json(selection)});
}

std::span<const ElementPredicateRow> element_predicate_vocabulary() {
  return kVocabulary;
}

std::optional<ElementPredicateRow> find_element_predicate(std::string_view key) {
  for (const ElementPredicateRow& row : kVocabulary) {
    if (row.key == key) {
      return row;
    }
  }
  return std::nullopt;
}

PredicateTranslation PredicateTranslation::predicate(YamlNode node) {
  PredicateTranslation out;
  out.kind = Kind::kPredicate;
  out.node = std::move(node);
  return out;
}

PredicateTranslation PredicateTranslation::nested_selection(std::string name) {
  PredicateTranslation out;
  out.kind = Kind::kNestedSelection;
  out.text = std::move(name);
  return out;
}

PredicateTranslation PredicateTranslation::reason(std::string text) {
  PredicateTranslation out;
  out.kind = Kind::kReason;
  out.text = std::move(text);
  return out;
}

std::string_view connective_word(Connective connective) {
  return connective == Connective::kAll ? "all" : "any";
}

YamlNode build_predicate_node(std::string key, YamlNode value) {
  std::vector<YamlPair> pairs;
  pairs.push_back(YamlPair{std::move(key), std::move(value)});
  return build_yaml_map(std::move(pairs));
}

YamlNode build_all_node(std::vector<YamlNode> nodes) {
  return build_connective(Connective::kAll, std::move(nodes));
}

YamlNode build_any_node(std::vector<YamlNode> nodes) {
  return build_connective(Connective::kAny, std::move(nodes));
}

YamlNode build_not_node(YamlNode node) {
  return build_predicate_node("not", std::move(node));
}

std::string lower_first_letter(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

YamlNode clone_yaml_node(const YamlNode& node) {
  // Copies level by level: each work item names a source node and the place its copy goes.
  YamlNode root;
  std::vector<std::pair<const YamlNode*, YamlNode*>> work;
  work.emplace_back(&node, &root);
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    to->kind = from->kind;
    to->text = from->text;
    to->boolean = from->boolean;
    to->number = from->number;
    to->items.resize(from->items.size());
    for (std::size_t i = 0; i < from->items.size(); ++i) {
      to->items[i].comments = from->items[i].comments;
      to->items[i].commented_out = from->items[i].commented_out;
      work.emplace_back(&from->items[i].node, &to->items[i].node);
    }
    to->pairs.resize(from->pairs.size());
    for (std::size_t i = 0; i < from->pairs.size(); ++i) {
      to->pairs[i].key = from->pairs[i].key;
      work.emplace_back(&from->pairs[i].node, &to->pairs[i].node);
    }
  }
  return root;
}

void push_predicate(PredicateGroup& group, YamlNode node) {
  const Connective connective = group.pending.value_or(Connective::kAll);
  group.pending.reset();
  if (group.form == PredicateGroup::Form::kTerms) {
    if (connective == Connective::kAll && !group.terms.empty()) {
      group.terms.back().push_back(std::move(node));
    } else {
      group.terms.emplace_back();
      group.terms.back().push_back(std::move(node));
    }
    return;
  }
  if (!group.node) {
    group.node = std::move(node);
    return;
  }
  if (group.built == connective && is_connective_of(*group.node, connective)) {
    group.node->pairs[0].node.items.push_back(YamlItem{{}, std::move(node), false});
    return;
  }
  std::vector<YamlNode> both;
  both.push_back(std::move(*group.node));
  both.push_back(std::move(node));
  group.node = build_connective(connective, std::move(both));
  group.built = connective;
}

std::optional<YamlNode> finish_predicate_group(PredicateGroup group) {
  if (group.form == PredicateGroup::Form::kTree) {
    return std::move(group.node);
  }
  std::vector<YamlNode> terms;
  for (std::vector<YamlNode>& term : group.terms) {
    if (term.size() == 1) {
      terms.push_back(std::move(term.front()));
    } else {
      terms.push_back(build_all_node(std::move(term)));
    }
  }
  if (terms.empty()) {
    return std::nullopt;
  }
  if (terms.size() == 1) {
    return std::move(terms.front());
  }
  return build_any_node(std::move(terms));
}

void close_nested_selection(ChainState& state) {
  if (!state.nested) {
    return;
  }
  NestedSelection nested = std::move(*state.nested);
  state.nested.reset();
  std::vector<YamlPair> selection;
  selection.push_back(YamlPair{"kind", YamlNode::string(nested.kind)});
  if (std::optional<YamlNode> where = finish_predicate_group(std::move(nested.group))) {
    selection.push_back(YamlPair{"where", std::move(*where)});
  }
  YamlNode node = build_predicate_node(std::move(nested.key), build_yaml_map(std::move(selection)));
  push_predicate(state.in_should ? state.should_group : state.select_group, std::move(node));
}

YamlNode build_selection_node(std::string_view kind,
                              bool include_referenced,
                              std::optional<YamlNode> base,
                              std::optional<YamlNode> where) {
  std::vector<YamlPair> pairs;
  pairs.push_back(YamlPair{"kind", YamlNode::string(std::string(kind))});
  if (include_referenced) {
    pairs.push_back(YamlPair{"includeReferenced", YamlNode::of_bool(true)});
  }
  std::optional<YamlNode> joined;
  if (!base) {
    joined = std::move(where);
  } else if (!where) {
    joined = std::move(base);
  } else if (is_connective_of(*where, Connective::kAll)) {
    std::vector<YamlItem>& items = where->pairs[0].node.items;
    items.insert(items.begin(), YamlItem{{}, std::move(*base), false});
    joined = std::move(where);
  } else {
    std::vector<YamlNode> both;
    both.push_back(std::move(*base));
    both.push_back(std::move(*where));
    joined = build_all_node(std::move(both));
  }
  if (joined) {
    pairs.push_back(YamlPair{"where", std::move(*joined)});
  }
  return build_yaml_map(std::move(pairs));
}

void add_dotnet_language(YamlNode& selection) {
  auto at = selection.pairs.begin();
  if (at != selection.pairs.end() && at->key == "kind") {
    ++at;
  } else {
    at = std::find_if(selection.pairs.begin(), selection.pairs.end(),
                      [](const YamlPair& p) { return p.key == "kind"; });
    at = at == selection.pairs.end() ? selection.pairs.begin() : at + 1;
  }
  selection.pairs.insert(at, YamlPair{"language", YamlNode::string("dotnet")});
}

Result<std::vector<const CsValue*>> flatten_arguments(std::span<const EvalResult> arguments) {
  std::vector<const CsValue*> out;
  for (const EvalResult& argument : arguments) {
    if (!argument.ok()) {
      return fail(argument.message());
    }
    if (const auto* list = argument.value().get<ListValue>()) {
      for (const CsValue& item : list->items) {
        out.push_back(&item);
      }
    } else {
      out.push_back(&argument.value());
    }
  }
  return out;
}

PredicateTranslation translate_archunit_predicate(std::string_view name,
                                                  std::span<const EvalResult> arguments,
                                                  PredicateForm form,
                                                  std::size_t nesting) {
  if (nesting > kMaxChainNesting) {
    return PredicateTranslation::reason(too_deep().error.message);
  }
  std::string key = lower_first_letter(name);
  if (arguments.size() == 2 && arguments[1].ok()) {
    if (const auto* b = arguments[1].value().get<BoolValue>()) {
      if (b->value) {
        key += "Matching";
      }
      arguments = arguments.first(1);
    }
  }
  const config::PredicateName parsed = config::parse_predicate_name(key, form);
  const std::optional<ElementPredicateRow> row = find_element_predicate(parsed.name);
  if (!row) {
    return PredicateTranslation::reason(fmt::format("`{}` has no element key", name));
  }
  if (parsed.selector_suffix) {
    if (arguments.empty()) {
      return PredicateTranslation::nested_selection(std::string(name));
    }
    return PredicateTranslation::reason(
        fmt::format("`{}` takes its selection from the calls after it", name));
  }
  Result<YamlNode> value = archunit_value(name, *row, arguments, nesting);
  if (!value) {
    return PredicateTranslation::reason(std::move(value).error().message);
  }
  return PredicateTranslation::predicate(build_predicate_node(std::move(key), std::move(*value)));
}

Result<YamlNode> translate_type_argument(std::string_view name,
                                         std::span<const EvalResult> arguments,
                                         std::size_t nesting) {
  if (nesting > kMaxChainNesting) {
    return too_deep();
  }
  AW_TRY(std::vector<const CsValue*> values, flatten_arguments(arguments));
  std::vector<std::string> names;
  std::vector<YamlNode> selections;
  for (const CsValue* v : values) {
    if (const auto* t = v->get<TypeValue>()) {
      names.push_back(t->type.full_name);
    } else if (const auto* chain = v->get<ChainValue>()) {
      AW_TRY(YamlNode selection, archunit_selection_argument(*chain, nesting));
      selections.push_back(std::move(selection));
    } else {
      return fail(fmt::format("`{}` is given {}, which is not a type or a selection", name,
                              describe_cs_value(*v)));
    }
  }
  if (selections.size() == 1 && names.empty()) {
    return std::move(selections.front());
  }
  if (!selections.empty()) {
    return fail(fmt::format(
        "`{}` mixes selections, or named types with a selection, which one key cannot hold", name));
  }
  std::vector<YamlNode> items;
  for (std::string& n : names) {
    items.push_back(YamlNode::string(std::move(n)));
  }
  return build_yaml_seq(std::move(items));
}

Result<YamlNode> attribute_argument_value(const CsValue& value) {
  if (const auto* s = value.get<StringValue>()) {
    return YamlNode::string(s->text);
  }
  if (const auto* t = value.get<TypeValue>()) {
    return YamlNode::string(t->type.full_name);
  }
  if (const auto* q = value.get<QualifiedNameValue>()) {
    return YamlNode::string(q->text);
  }
  if (const auto* b = value.get<BoolValue>()) {
    return YamlNode::of_bool(b->value);
  }
  if (const auto* n = value.get<NumberValue>()) {
    if (std::optional<std::int64_t> i = decimal_integer(n->text)) {
      return YamlNode::of_number(*i);
    }
    return YamlNode::string(n->text);
  }
  if (value.is<NullValue>()) {
    return YamlNode::string("null");
  }
  return fail(fmt::format("{} is not an attribute argument value", describe_cs_value(value)));
}

Result<YamlNode> positional_attribute_arguments(std::span<const CsValue* const> values) {
  std::vector<YamlNode> items;
  for (const CsValue* v : values) {
    AW_TRY(YamlNode item, attribute_argument_value(*v));
    items.push_back(std::move(item));
  }
  return build_yaml_seq(std::move(items));
}

Result<YamlNode> named_attribute_arguments(std::span<const CsValue* const> values) {
  std::vector<YamlPair> pairs;
  for (const CsValue* v : values) {
    const auto* tuple = v->get<TupleValue>();
    if (tuple == nullptr || tuple->items.size() != 2) {
      return fail(fmt::format("{} is not a (name, value) pair", describe_cs_value(*v)));
    }
    const auto* argument_name = tuple->items[0].get<StringValue>();
    if (argument_name == nullptr) {
      return fail(fmt::format("{} is not an argument name", describe_cs_value(tuple->items[0])));
    }
    AW_TRY(YamlNode item, attribute_argument_value(tuple->items[1]));
    pairs.push_back(YamlPair{argument_name->text, std::move(item)});
  }
  return build_yaml_map(std::move(pairs));
}

}  // namespace aw::cli
