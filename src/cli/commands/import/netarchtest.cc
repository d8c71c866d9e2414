// NetArchTest predicates as element predicates.
//
// NetArchTest compares names without case unless told otherwise, treats the namespace of a nested
// type as the full name of the type that declares it (for public and private nested types; every
// other nested type has none), and reads a dependency name as that namespace or type, everything
// below it and its nested types. The element-rule language compares names exactly, so the
// translation writes letter classes, alternatives over nesting and anchored patterns instead.
#include "cli/commands/import/netarchtest.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "cli/commands/import/pattern.h"
#include "config/pattern.h"

namespace aw::cli {
namespace {

// `substr` stops at the end of the text, so a text shorter than the prefix compares unequal
// without a size check.
bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p) {
  // The size check has to come first: for a text shorter than the suffix the subtraction would
  // wrap around and `substr` would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Changes an ASCII first letter and nothing else. An empty key stays empty, which lets
// `predicate_name_in_form` build the bare `are` and `notBe`.
std::string capitalised(std::string_view key) {
  std::string out(key);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
  return out;
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `shown` is what the reader of the message sees. Callers pass the pattern as the test wrote it
// where they have it, since the rewritten one with its letter classes would be hard to recognise.
Failure not_checkable(std::string_view shown, std::string_view why) {
  return fail(fmt::format("`{}` is not a pattern the importer can check: {}", shown, why));
}

Failure letter_by_letter(std::string_view pattern, std::string_view form) {
  return not_checkable(pattern,
                       fmt::format("`{}` cannot be made case-insensitive letter by letter", form));
}

YamlNode entry(std::string key, YamlNode value) {
  return build_predicate_node(std::move(key), std::move(value));
}

// A predicate that takes no argument, written with the value true: `nested`, negated, becomes
// `areNotNested: true` in a selection and `notBeNested: true` in a condition.
YamlNode flag(std::string_view key, PredicateForm form, Negated negated) {
  return entry(predicate_name_in_form(key, form, negated), YamlNode::of_bool(true));
}

Negated negate_if(bool negated) {
  return negated ? Negated::kYes : Negated::kNo;
}

// The namespace pattern of P, as NetArchTest matches a namespace: top-level types by their
// namespace, public and private nested types by the full name of the type that declares them,
// and every other nested type by the empty namespace.
Result<YamlNode> namespace_pattern(std::string_view pattern, PredicateForm form, bool negated) {
  // The rewritten pattern is used for both the namespace and the declaring type's full name, so
  // the two compare without case in the same way.
  AW_TRY(std::string k, make_pattern_case_insensitive(pattern));
  // Compiled here rather than through `check_written_pattern`, because the compiled form is needed
  // again below to test the empty namespace.
  auto compiled = config::compile_pattern(k);
  if (!compiled) {
    return not_checkable(pattern, compiled.error().text());
  }
  std::vector<YamlNode> alternatives;
  {
    // First alternative: a type that is not nested, judged by its own namespace.
    std::vector<YamlNode> parts;
    parts.push_back(flag("nested", form, Negated::kYes));
    parts.push_back(entry(predicate_name_in_form("resideInNamespaceMatching", form, Negated::kNo),
                          YamlNode::string(k)));
    alternatives.push_back(build_all_node(std::move(parts)));
  }
  {
    // Second alternative: a nested type that is public or private, judged by the full name of the
    // type declaring it. For a type nested in `App.Outer` the pattern is tried on `App.Outer`, not
    // on `App`.
    std::vector<YamlNode> visibility;
    visibility.push_back(flag("public", form, Negated::kNo));
    visibility.push_back(flag("private", form, Negated::kNo));
    std::vector<YamlPair> declaring;
    declaring.push_back(YamlPair{"kind", YamlNode::string("type")});
    declaring.push_back(YamlPair{"where", entry("haveFullNameMatching", YamlNode::string(k))});
    std::vector<YamlNode> parts;
    parts.push_back(flag("nested", form, Negated::kNo));
    parts.push_back(build_any_node(std::move(visibility)));
    parts.push_back(entry(predicate_name_in_form("nestedIn", form, Negated::kNo),
                          build_yaml_map(std::move(declaring))));
    alternatives.push_back(build_all_node(std::move(parts)));
  }
  // Third alternative: the remaining nested types have an empty namespace, so whether they match
  // is settled now, once for all of them. `.*` matches the empty text and adds them; `^App` does
  // not, and the alternative is left out.
  if (config::is_pattern_match(*compiled, "")) {
    std::vector<YamlNode> parts;
    parts.push_back(flag("nested", form, Negated::kNo));
    parts.push_back(flag("public", form, Negated::kYes));
    parts.push_back(flag("private", form, Negated::kYes));
    alternatives.push_back(build_all_node(std::move(parts)));
  }
  // The negation goes around the finished whole. Negating the parts one by one would also require
  // turning each "any" into "all" and back.
  YamlNode any = build_any_node(std::move(alternatives));
  return negated ? build_not_node(std::move(any)) : std::move(any);
}

Failure not_a_string(const CsValue& value) {
  return fail(fmt::format("{} is not a string", describe_cs_value(value)));
}

// Reads the first argument and ignores the rest; a comparison in second place is read separately
// by `comparison_argument`.
Result<std::string> text_argument(std::span<const CsValue> arguments) {
  if (arguments.empty()) {
    return fail("the call has no argument");
  }
  const auto* s = arguments[0].get<StringValue>();
  if (s == nullptr) {
    return not_a_string(arguments[0]);
  }
  return s->text;
}

Result<std::string> type_argument(std::span<const CsValue> arguments) {
  if (arguments.empty()) {
    return fail("the call has no argument");
  }
  const auto* t = arguments[0].get<TypeValue>();
  if (t == nullptr) {
    return fail(fmt::format("{} is not a type", describe_cs_value(arguments[0])));
  }
  return t->type.full_name;
}

YamlNode one_type(const std::string& full_name) {
  std::vector<YamlNode> items;
  items.push_back(YamlNode::string(full_name));
  return build_yaml_seq(std::move(items));
}

// The order of the pairs matters: `dependency_predicate` takes the `where` part out again by its
// position, the second.
YamlNode type_selection(YamlNode where) {
  std::vector<YamlPair> pairs;
  pairs.push_back(YamlPair{"kind", YamlNode::string("type")});
  pairs.push_back(YamlPair{"where", std::move(where)});
  return build_yaml_map(std::move(pairs));
}

enum class Comparison : bool { kOrdinal, kIgnoreCase };

// With one argument the comparison ignores case, which is NetArchTest's default. A comparison that
// cannot be read is an error and never falls back to that default, since the rule would then
// quietly match other names.
Result<Comparison> comparison_argument(std::span<const CsValue> arguments) {
  if (arguments.size() < 2) {
    return Comparison::kIgnoreCase;
  }
  if (const auto* q = arguments[1].get<QualifiedNameValue>()) {
    // The dot is part of the test, so `StringComparison.Ordinal` is accepted while
    // `StringComparison.OrdinalIgnoreCase` goes on to the next one.
    if (ends_with(q->text, ".Ordinal")) {
      return Comparison::kOrdinal;
    }
    // The ignore-case comparisons of every culture are treated alike, since one rewriting into
    // letter classes has to serve them all. `StringComparison.CurrentCulture` passes neither test
    // and is refused.
    if (q->text.size() > 9 && ends_with(q->text, "IgnoreCase")) {
      return Comparison::kIgnoreCase;
    }
  }
  return fail(fmt::format("the comparison {} is neither ordinal nor case-insensitive",
                          describe_cs_value(arguments[1])));
}

// A JSON value made by `yaml_node_to_json` back as a node.
YamlNode yaml_node_from_json(const model::JsonValue& value) {
  YamlNode root;
  // An explicit work list replaces recursion, so deep nesting does not grow the call stack. Each
  // entry pairs a value with the slot it fills, which makes the order of the work irrelevant.
  std::vector<std::pair<const model::JsonValue*, YamlNode*>> work;
  work.emplace_back(&value, &root);
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    if (from->is_bool()) {
      *to = YamlNode::of_bool(from->as_bool());
    } else if (from->is_signed()) {
      *to = YamlNode::of_number(from->as_signed());
    } else if (from->is_unsigned()) {
      *to = YamlNode::of_number(static_cast<std::int64_t>(from->as_unsigned()));
    } else if (from->is_string()) {
      *to = YamlNode::string(std::string(from->as_string()));
    } else if (from->is_array()) {
      *to = YamlNode::sequence();
      // The items are sized before their addresses are taken and are not resized afterwards, so
      // the pointers in the work list stay valid. The pairs of a mapping below follow the same
      // rule.
      to->items.resize(from->as_array().size());
      for (std::size_t i = 0; i < to->items.size(); ++i) {
        work.emplace_back(&from->as_array()[i], &to->items[i].node);
      }
    } else if (from->is_object()) {
      *to = YamlNode::mapping();
      to->pairs.resize(from->as_object().size());
      for (std::size_t i = 0; i < to->pairs.size(); ++i) {
        to->pairs[i].key = std::string(from->as_object().at(i).key());
        work.emplace_back(&from->as_object().at(i).value(), &to->pairs[i].node);
      }
    }
  }
  return root;
}

// The names-only dependency value: the namespaces or types of these names, everything below
// them and their nested types.
Result<YamlNode> dependency_names_value(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    std::string dotted = name;
    // A nested type may be written `Ns.Outer/Inner`, while full names in the model use
    // `Ns.Outer+Inner`.
    std::replace(dotted.begin(), dotted.end(), '/', '+');
    if (!joined.empty()) {
      joined += '|';
    }
    joined += escape_regex_text(dotted);
  }
  // The tail ends the name at a boundary. `A.B` and `C` give `^(?:A\.B|C)(?:$|[.+])`, which
  // matches `A.B`, `A.B.X` and the nested `A.B+N`, but not `A.BC`. The letters are not rewritten,
  // so case counts here.
  std::string pattern = fmt::format("^(?:{})(?:$|[.+])", joined);
  AW_TRY(check_written_pattern(pattern, pattern));
  return type_selection(entry("haveFullNameMatching", YamlNode::string(std::move(pattern))));
}

// How several names combine: a dependency on at least one of them, on nothing outside them, or on
// each of them.
enum class DependencyRow : std::uint8_t { kAny, kOnly, kAll };

Result<YamlNode> dependency_predicate(std::string_view name,
                                      std::span<const CsValue> arguments,
                                      DependencyRow row,
                                      PredicateForm form,
                                      bool negated) {
  std::vector<std::string> names;
  std::vector<const model::JsonValue*> selections;
  // Lists are flattened one level, so `"A", ["B", "C"]` is treated like three separate arguments.
  // The pointers refer into `arguments`, which outlives this call.
  std::vector<const CsValue*> values;
  for (const CsValue& argument : arguments) {
    if (const auto* list = argument.get<ListValue>()) {
      for (const CsValue& item : list->items) {
        values.push_back(&item);
      }
    } else {
      values.push_back(&argument);
    }
  }
  for (const CsValue* v : values) {
    if (const auto* s = v->get<StringValue>()) {
      // A repeated name is dropped and the first occurrence keeps its place, so the written
      // pattern follows the order in the test.
      if (std::find(names.begin(), names.end(), s->text) == names.end()) {
        names.push_back(s->text);
      }
    } else if (const auto* selection = v->get<SelectionTypeNamesValue>()) {
      selections.push_back(&selection->selection);
    } else {
      return not_a_string(*v);
    }
  }
  if (row == DependencyRow::kAll) {
    // Names that stand for a selection are not known one by one here, so they cannot be split into
    // the separate predicates this row needs.
    if (!selections.empty()) {
      return fail(fmt::format(
          "`{}` given the names of a selection's types asks a dependency on each of them, which "
          "one selector cannot say",
          name));
    }
    // One `dependOnAny` per name, all of them required. A single one over the joined names would
    // already hold with a dependency on the first.
    std::vector<YamlNode> parts;
    for (const std::string& n : names) {
      AW_TRY(YamlNode value, dependency_names_value({n}));
      parts.push_back(
          entry(predicate_name_in_form("dependOnAny", form, Negated::kNo), std::move(value)));
    }
    YamlNode all = build_all_node(std::move(parts));
    return negated ? build_not_node(std::move(all)) : std::move(all);
  }
  std::optional<YamlNode> value;
  if (selections.empty()) {
    AW_TRY(YamlNode v, dependency_names_value(names));
    value = std::move(v);
  } else {
    std::vector<YamlNode> alternatives;
    if (!names.empty()) {
      AW_TRY(YamlNode v, dependency_names_value(names));
      // The value is the mapping from `type_selection`, and index 1 is its `where`. Only that
      // condition is wanted, because it becomes one alternative among those of the selections.
      YamlNode where = std::move(v.pairs[1].node);
      alternatives.push_back(std::move(where));
    }
    for (const model::JsonValue* selection : selections) {
      const model::JsonValue* where = selection->find("where");
      // A selection without `where` covers every type, so there is no condition to offer as an
      // alternative and the translation is refused.
      if (where == nullptr) {
        return fail(
            "the types' names come from a selection of every type, which names every dependency");
      }
      // Two alternatives for each selection: the selected types themselves, and the types nested
      // in them. This mirrors the `+` branch of the names pattern.
      alternatives.push_back(yaml_node_from_json(*where));
      alternatives.push_back(entry("areNestedIn", yaml_node_from_json(*selection)));
    }
    std::vector<YamlPair> pairs;
    pairs.push_back(YamlPair{"kind", YamlNode::string("type")});
    pairs.push_back(YamlPair{"language", YamlNode::string("dotnet")});
    pairs.push_back(YamlPair{"where", build_any_node(std::move(alternatives))});
    value = build_yaml_map(std::move(pairs));
  }
  const std::string_view key = row == DependencyRow::kAny ? "dependOnAny" : "onlyDependOn";
  // Here the negation goes into the key, as in `notDependOnAny`, because the value is one
  // predicate and needs no wrapper. Both branches above have set `value` or returned.
  return entry(predicate_name_in_form(key, form, negate_if(negated)), std::move(*value));
}

Result<YamlNode> netarchtest_predicate(std::string_view name,
                                       std::span<const CsValue> arguments,
                                       PredicateForm form) {
  std::string_view base = name;
  bool negated = false;
  if (form == PredicateForm::kCondition) {
    // "Has dependencies other than these" is the denial of "depends on these alone", so it becomes
    // the negated form of that predicate. The name is recognised for conditions; as a selection it
    // reaches the failure at the end.
    if (name == "HaveDependenciesOtherThan") {
      base = "OnlyHaveDependenciesOn";
      negated = true;
    } else if (starts_with(base, "NotBe")) {
      base.remove_prefix(5);
      negated = true;
    } else if (starts_with(base, "Not")) {
      base.remove_prefix(3);
      negated = true;
    } else if (starts_with(base, "Be")) {
      base.remove_prefix(2);
    }
  } else if (starts_with(base, "DoNot")) {
    base.remove_prefix(5);
    negated = true;
  } else if (starts_with(base, "AreNot")) {
    base.remove_prefix(6);
    negated = true;
  } else if (starts_with(base, "Are")) {
    base.remove_prefix(3);
  }
  const Negated no = negate_if(negated);
  // Two ways to negate: `key` puts the negation into the name of a single predicate, while
  // `wrapped` encloses a combination of several, whose parts must then be written without
  // negation.
  auto key = [&](std::string_view bare) { return predicate_name_in_form(bare, form, no); };
  auto wrapped = [&](YamlNode node) {
    return negated ? build_not_node(std::move(node)) : std::move(node);
  };

  if (base == "HaveName") {
    AW_TRY(std::string text, text_argument(arguments));
    return entry(key("haveName"), YamlNode::string(std::move(text)));
  }
  if (base == "HaveNameMatching") {
    AW_TRY(std::string text, text_argument(arguments));
    AW_TRY(std::string pattern, make_pattern_case_insensitive(text));
    // The rewritten pattern is the one compiled, but a failure shows the text from the test.
    AW_TRY(check_written_pattern(pattern, text));
    return entry(key("haveNameMatching"), YamlNode::string(std::move(pattern)));
  }
  if (base == "HaveNameStartingWith" || base == "HaveNameEndingWith") {
    AW_TRY(std::string text, text_argument(arguments));
    AW_TRY(Comparison comparison, comparison_argument(arguments));
    const bool starting = base == "HaveNameStartingWith";
    if (comparison == Comparison::kOrdinal) {
      // With an ordinal comparison the exact predicates say the same, so the text is passed on as
      // it is, without a pattern.
      return entry(key(starting ? "haveNameStartingWith" : "haveNameEndingWith"),
                   YamlNode::string(std::move(text)));
    }
    // The text is escaped before the letters are rewritten, so brackets and parentheses in it
    // count as plain characters and do not upset the scan. The anchor is added last: `Foo` becomes
    // `^[Ff][Oo][Oo]` as a prefix and `[Ff][Oo][Oo]$` as a suffix.
    AW_TRY(std::string pattern, make_pattern_case_insensitive(escape_regex_text(text)));
    pattern = starting ? "^" + pattern : pattern + "$";
    AW_TRY(check_written_pattern(pattern, text));
    return entry(key("haveNameMatching"), YamlNode::string(std::move(pattern)));
  }
  if (base == "ResideInNamespace") {
    AW_TRY(std::string text, text_argument(arguments));
    // A plain prefix of the full name, with no pattern and no letter classes.
    return entry(key("haveFullNameStartingWith"), YamlNode::string(std::move(text)));
  }
  if (base == "ResideInNamespaceMatching" || base == "ResideInNamespaceStartingWith" ||
      base == "ResideInNamespaceEndingWith" || base == "ResideInNamespaceContaining") {
    AW_TRY(std::string text, text_argument(arguments));
    // The text goes into the pattern unescaped in all four variants, so it is read as a regular
    // expression: in `^My.App` the dot matches any character.
    std::string pattern = text;
    if (base == "ResideInNamespaceStartingWith") {
      pattern = "^" + text;
    } else if (base == "ResideInNamespaceEndingWith") {
      pattern = text + "$";
    } else if (base == "ResideInNamespaceContaining") {
      pattern = "^.*" + text + ".*$";
    }
    return namespace_pattern(pattern, form, negated);
  }
  if (base == "Static" || base == "Nested" || base == "Public" || base == "Sealed" ||
      base == "Generic" || base == "Abstract") {
    std::string bare(base);
    // These names are single words, so lowering every letter yields the key. Doing it by hand for
    // ASCII keeps the result independent of the locale.
    std::transform(bare.begin(), bare.end(), bare.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return entry(key(bare), YamlNode::of_bool(true));
  }
  if (base == "NestedPublic" || base == "NestedPrivate") {
    // Both parts are written positively and the negation goes around them: a type that is not
    // "nested and public" may still be either one alone.
    std::vector<YamlNode> parts;
    parts.push_back(flag("nested", form, Negated::kNo));
    parts.push_back(flag(base == "NestedPublic" ? "public" : "private", form, Negated::kNo));
    return wrapped(build_all_node(std::move(parts)));
  }
  if (base == "Interfaces" || base == "Classes") {
    std::vector<YamlPair> kind;
    kind.push_back(YamlPair{"kind", YamlNode::string("interface")});
    // A class is expressed as "not an interface", so the negation flips for `Classes`.
    // `AreClasses` becomes `areNot` with the kind interface, and `AreNotClasses`, negated twice,
    // becomes `are`.
    const bool reversed = base == "Classes" ? !negated : negated;
    return entry(predicate_name_in_form("", form, negate_if(reversed)),
                 build_yaml_map(std::move(kind)));
  }
  if (base == "Inherit") {
    AW_TRY(std::string type, type_argument(arguments));
    std::vector<YamlNode> parts;
    parts.push_back(
        entry(predicate_name_in_form("assignableTo", form, Negated::kNo), one_type(type)));
    // A type is assignable to itself but does not inherit from itself, so the type is taken out
    // again by name.
    parts.push_back(entry(predicate_name_in_form("", form, Negated::kYes), one_type(type)));
    return wrapped(build_all_node(std::move(parts)));
  }
  if (base == "ImplementInterface") {
    AW_TRY(std::string type, type_argument(arguments));
    return entry(key("implementInterface"), one_type(type));
  }
  if (base == "HaveCustomAttribute") {
    AW_TRY(std::string type, type_argument(arguments));
    return entry(key("haveAnyAttributes"), one_type(type));
  }
  if (base == "HaveCustomAttributeOrInherit") {
    AW_TRY(std::string type, type_argument(arguments));
    // The attribute is given as a selection instead of a name, so attributes derived from it count
    // too.
    return entry(key("haveAnyAttributes"),
                 type_selection(entry("areAssignableTo", one_type(type))));
  }
  if (base == "HaveDependencyOn" || base == "HaveDependencyOnAny") {
    // `name` is passed rather than `base`, so that a message quotes the method as the test spells
    // it.
    return dependency_predicate(name, arguments, DependencyRow::kAny, form, negated);
  }
  if (base == "OnlyHaveDependencyOn" || base == "OnlyHaveDependenciesOn") {
    return dependency_predicate(name, arguments, DependencyRow::kOnly, form, negated);
  }
  if (base == "HaveDependencyOnAll") {
    return dependency_predicate(name, arguments, DependencyRow::kAll, form, negated);
  }
  // Refused although a predicate of a similar name exists, because it checks something else and
  // the imported rule would change its meaning.
  if (base == "Mutable" || base == "Immutable") {
    return fail(fmt::format(
        "`{}` is NetArchTest's immutability (no public setter, every field non-public, readonly "
        "or const), which is not ArchUnitNET's `BeImmutable`",
        name));
  }
  if (base == "OnlyHaveNullableMembers" || base == "HaveSomeNullableMembers" ||
      base == "OnlyHaveNonNullableMembers" || base == "HaveSomeNonNullableMembers") {
    return fail(fmt::format("`{}` asks member nullability, which the graph does not record", name));
  }
  return fail(fmt::format("`{}` has no element-rule equivalent", name));
}

}  // namespace

// Turns a bare key into the spelling of its form. `haveName` already holds a verb: it stays as it
// is, or becomes `doNotHaveName` in a selection and `notHaveName` in a condition. `public` holds
// none and gives `arePublic`, `areNotPublic`, `bePublic` or `notBePublic`. An empty key yields the
// bare `are`, `areNot`, `be` or `notBe`.
std::string predicate_name_in_form(std::string_view key, PredicateForm form, Negated negated) {
  const bool selection = form == PredicateForm::kSelection;
  const bool no = negated == Negated::kYes;
  bool verb = false;
  // A new key that starts with another verb has to be listed here, or it would come out with `are`
  // or `be` in front.
  for (std::string_view prefix : {"have", "reside", "depend", "only", "exist", "adhere"}) {
    verb = verb || starts_with(key, prefix);
  }
  verb = verb || (key.size() >= 9 && starts_with(key, "implement"));
  if (verb) {
    if (!no) {
      return std::string(key);
    }
    return (selection ? "doNot" : "not") + capitalised(key);
  }
  if (selection) {
    return (no ? "areNot" : "are") + capitalised(key);
  }
  return (no ? "notBe" : "be") + capitalised(key);
}

// Replaces each ASCII letter by a class of both its cases, so `Ab` becomes `[Aa][Bb]`, and copies
// the rest. A construct in which a letter is not a plain letter is either copied whole or refused,
// so the result never changes its meaning silently.
Result<std::string> make_pattern_case_insensitive(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() * 2);
  bool in_class = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const base::Utf8Step step = base::decode_utf8_step(pattern, i);
    const std::string_view raw = pattern.substr(i, step.length);
    const char32_t c = step.scalar;
    if (c == '\\') {
      std::size_t next = i + step.length;
      // A backslash at the very end escapes nothing. It is copied, and judging it is left to the
      // compile step the callers run afterwards.
      if (next >= pattern.size()) {
        out += raw;
        i = next;
        continue;
      }
      const base::Utf8Step escaped = base::decode_utf8_step(pattern, next);
      // A category or a group name after these letters would be turned into letter classes,
      // and a character code would lose its case-insensitivity, so none of them is rewritten.
      const char32_t e = escaped.scalar;
      if (e == 'p' || e == 'P' || e == 'k' || e == 'x' || e == 'u' || e == 'c') {
        return letter_by_letter(pattern, pattern.substr(i, 1 + escaped.length));
      }
      // The escape is copied as one unit, because `\w` turned into `\[Ww]` would mean something
      // else. It also keeps an escaped bracket from switching `in_class` below.
      out += pattern.substr(i, step.length + escaped.length);
      i = next + escaped.length;
      continue;
    }
    if (!in_class && c == '(' && pattern.substr(i + 1, 1) == "?") {
      const std::string_view after = pattern.substr(i + 2);
      const char kind = after.empty() ? '\0' : after[0];
      // `(?<=` and `(?<!` begin like a named group but contain no name, so they pass, as do `(?:`,
      // `(?=` and `(?!`. `(?<word>`, `(?'word'` and `(?i)` are refused, since their letters must
      // not be rewritten.
      const bool lookbehind = starts_with(after, "<=") || starts_with(after, "<!");
      const bool named = (kind == '<' && !lookbehind) || kind == '\'';
      const bool options =
          kind == '-' || kind == 'i' || kind == 'm' || kind == 'n' || kind == 's' || kind == 'x';
      if (named || options) {
        return letter_by_letter(pattern, pattern.substr(i, 3));
      }
    }
    if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    }
    if (is_ascii_letter(c)) {
      // Inside a class the replacement would put brackets within brackets, so `[a-z]` is refused
      // while `[0-9_]` is copied unchanged.
      if (in_class) {
        return fail(fmt::format(
            "`{}` has a letter inside a character class, which cannot be made case-insensitive "
            "without a flag",
            pattern));
      }
      // Brings the letter to lower case first and derives the other case from it, so `f` and `F`
      // both give `[Ff]`.
      const char lower = static_cast<char>(c >= 'a' ? c : c - 'A' + 'a');
      const char upper = static_cast<char>(lower - 'a' + 'A');
      out += '[';
      out += upper;
      out += lower;
      out += ']';
    } else {
      if (in_class && c >= 170 && step.valid && u_isalpha(static_cast<UChar32>(c))) {
        return fail(fmt::format(
            "`{}` has a letter inside a character class, which cannot be made case-insensitive "
            "without a flag",
            pattern));
      }
      out += raw;
    }
    i += step.length;
  }
  return out;
}

// Compiles a finished pattern merely to learn whether the configuration would accept it; the
// compiled form is thrown away. `shown` is quoted in the failure.
Status check_written_pattern(std::string_view pattern, std::string_view shown) {
  auto compiled = config::compile_pattern(pattern);
  if (!compiled) {
    return not_checkable(shown, compiled.error().text());
  }
  return ok();
}

PredicateTranslation translate_netarchtest_predicate(std::string_view name,
                                                     std::span<const CsValue> arguments,
                                                     PredicateForm form) {
  Result<YamlNode> node = netarchtest_predicate(name, arguments, form);
  if (!node) {
    // A failure is not passed on as an error here. Its message becomes the reason why the
    // predicate could not be translated.
    return PredicateTranslation::reason(std::move(node).error().message);
  }
  return PredicateTranslation::predicate(std::move(*node));
}

Result<std::optional<YamlNode>> translate_types_source(std::string_view method,
                                                       std::span<const EvalResult> arguments) {
  if (method == "InCurrentDomain") {
    // The assemblies loaded when the test runs are the test project's and those it pulls in as
    // it runs: fewer than the solution's, and no file names them. A rule over every assembly
    // of the solution would break where the test passes.
    return fail(
        "`Types.InCurrentDomain()` selects the assemblies loaded while the test runs, which no "
        "file names; name them with `Types.InAssembly(...)` to import the rule");
  }
  if (method == "InAssembly" || method == "InAssemblies") {
    std::vector<std::string> names;
    for (const EvalResult& argument : arguments) {
      // An argument that could not be evaluated ends the translation with its own message; leaving
      // it out would narrow the rule to fewer assemblies than the test checks.
      if (!argument.ok()) {
        return fail(argument.message());
      }
      // `InAssemblies` may receive a list and `InAssembly` a single value; both are brought to one
      // run of values, in the order written.
      std::vector<const CsValue*> values;
      if (const auto* list = argument.value().get<ListValue>()) {
        for (const CsValue& item : list->items) {
          values.push_back(&item);
        }
      } else {
        values.push_back(&argument.value());
      }
      for (const CsValue* v : values) {
        const auto* assembly = v->get<AssemblyValue>();
        if (assembly == nullptr) {
          return fail(fmt::format("{} is not an assembly", describe_cs_value(*v)));
        }
        names.push_back(assembly->name);
      }
    }
    // An empty list, for example, gets this far. It is refused because a predicate without a name
    // would select nothing the test meant.
    if (names.empty()) {
      return fail(fmt::format("`Types.{}` names no assembly", method));
    }
    // One name is written as a plain string, several as a sequence under the same key.
    if (names.size() == 1) {
      return std::optional(entry("resideInAssembly", YamlNode::string(std::move(names.front()))));
    }
    std::vector<YamlNode> items;
    for (std::string& n : names) {
      items.push_back(YamlNode::string(std::move(n)));
    }
    return std::optional(entry("resideInAssembly", build_yaml_seq(std::move(items))));
  }
  if (method == "InNamespace") {
    if (arguments.empty()) {
      return fail("the call has no argument");
    }
    if (!arguments[0].ok()) {
      return fail(arguments[0].message());
    }
    const auto* s = arguments[0].value().get<StringValue>();
    if (s == nullptr) {
      return not_a_string(arguments[0].value());
    }
    // The same exact prefix of the full name that `ResideInNamespace` is translated to, so both
    // ways of choosing a namespace select alike.
    return std::optional(entry("haveFullNameStartingWith", YamlNode::string(s->text)));
  }
  return fail(fmt::format("`Types.{}` reads assemblies from files the rules cannot name", method));
}

}  // namespace aw::cli
