// Reading element-rule expressions and selectors; the predicate table and its listed keys.
#include "config/elements.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"
#include "config/configuration_error.h"
#include "model/json_writer.h"
#include "model/number_text.h"

namespace aw::config {

namespace {

using model::JsonKind;
using model::JsonValue;
using AK = ArgumentKind;

// The mutually recursive readers below turn configuration values into expression trees, and each
// predicate key in them ends up as a position in this table, stored in its `PredicateTerm`. The
// order therefore matters: a row inserted or moved before the getters or setters must be matched
// in `kFirstGetter` and `kFirstSetter`. Names are bare and must not start with `be`, `not`, `are`
// or `doNot`, which `parse_predicate_name` cuts off. The empty name is a plain `be` or `are`. The
// third field tells whether the key may appear in `where`.
constexpr std::array<PredicateEntry, kPredicateCount> kTable{{
    {"", AK::kTarget, true},
    {"exist", AK::kFlag, false},
    {"public", AK::kFlag, true},
    {"private", AK::kFlag, true},
    {"protected", AK::kFlag, true},
    {"internal", AK::kFlag, true},
    {"protectedInternal", AK::kFlag, true},
    {"privateProtected", AK::kFlag, true},
    {"haveName", AK::kNames, true},
    {"haveNameMatching", AK::kPattern, true},
    {"haveNameStartingWith", AK::kNames, true},
    {"haveNameEndingWith", AK::kNames, true},
    {"haveNameContaining", AK::kNames, true},
    {"haveFullName", AK::kNames, true},
    {"haveFullNameMatching", AK::kPattern, true},
    {"haveFullNameStartingWith", AK::kNames, true},
    {"haveFullNameEndingWith", AK::kNames, true},
    {"haveFullNameContaining", AK::kNames, true},
    {"haveAssemblyQualifiedName", AK::kNames, true},
    {"haveAssemblyQualifiedNameMatching", AK::kPattern, true},
    {"haveAssemblyQualifiedNameStartingWith", AK::kNames, true},
    {"haveAssemblyQualifiedNameEndingWith", AK::kNames, true},
    {"haveAssemblyQualifiedNameContaining", AK::kNames, true},
    {"resideInNamespace", AK::kNames, true},
    {"resideInNamespaceMatching", AK::kPattern, true},
    {"resideInAssembly", AK::kNames, true},
    {"resideInAssemblyMatching", AK::kPattern, true},
    {"dependOnAny", AK::kTarget, true},
    {"onlyDependOn", AK::kTarget, true},
    {"callAny", AK::kTarget, true},
    {"haveAnyAttributes", AK::kTarget, true},
    {"onlyHaveAttributes", AK::kTarget, true},
    {"haveAttributeWithArguments", AK::kAttributeArguments, true},
    {"haveAttributeWithNamedArguments", AK::kAttributeNamedArguments, true},
    {"haveAnyAttributesWithArguments", AK::kAnyAttributeArguments, true},
    {"haveAnyAttributesWithNamedArguments", AK::kAnyAttributeNamedArguments, true},
    {"assignableTo", AK::kTarget, true},
    {"implementInterface", AK::kTarget, true},
    {"implementAnyInterfaces", AK::kTarget, true},
    {"enums", AK::kFlag, true},
    {"structs", AK::kFlag, true},
    {"valueTypes", AK::kFlag, true},
    {"nested", AK::kFlag, true},
    {"nestedIn", AK::kTarget, true},
    {"haveMemberWithName", AK::kNames, true},
    {"haveFieldMemberWithName", AK::kNames, true},
    {"haveMethodMemberWithName", AK::kNames, true},
    {"havePropertyMemberWithName", AK::kNames, true},
    {"abstract", AK::kFlag, true},
    {"sealed", AK::kFlag, true},
    {"record", AK::kFlag, true},
    {"immutable", AK::kFlag, true},
    {"generic", AK::kFlag, true},
    {"declaredIn", AK::kTarget, true},
    {"static", AK::kFlag, true},
    {"readOnly", AK::kFlag, true},
    {"constructor", AK::kFlag, true},
    {"virtual", AK::kFlag, true},
    {"haveReturnType", AK::kTarget, true},
    {"haveDependencyInMethodBodyTo", AK::kTarget, true},
    {"calledBy", AK::kTarget, true},
    {"haveGetter", AK::kFlag, true},
    {"haveSetter", AK::kFlag, true},
    {"haveInitOnlySetter", AK::kFlag, true},
    {"havePublicGetter", AK::kFlag, true},
    {"haveProtectedGetter", AK::kFlag, true},
    {"haveInternalGetter", AK::kFlag, true},
    {"haveProtectedInternalGetter", AK::kFlag, true},
    {"havePrivateGetter", AK::kFlag, true},
    {"havePrivateProtectedGetter", AK::kFlag, true},
    {"havePublicSetter", AK::kFlag, true},
    {"haveProtectedSetter", AK::kFlag, true},
    {"haveInternalSetter", AK::kFlag, true},
    {"haveProtectedInternalSetter", AK::kFlag, true},
    {"havePrivateSetter", AK::kFlag, true},
    {"havePrivateProtectedSetter", AK::kFlag, true},
    {"adhereToPlantUmlDiagram", AK::kDiagram, false},
}};

// Position of `havePublicGetter`. The six getter rows from here must follow the order of `kLevels`
// in `parse_term`, which adds the level's position to this number.
constexpr std::size_t kFirstGetter = 64;
// Position of `havePublicSetter`, with the same six levels in the same order as the getters.
constexpr std::size_t kFirstSetter = 70;

// Nesting of expressions and selectors inside one another. Values from the configuration readers
// are already limited in depth; this keeps values built in code from exhausting the stack.
constexpr std::size_t kDepthBudget = 200;

// Builds the dotted location shown in errors, such as `should` and `not` giving `should.not`.
std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  out += '.';
  out += b;
  return out;
}

// Picks the noun for error messages, since the same parser serves both `where` and `should`.
std::string_view mode_word(ExpressionMode mode) {
  return mode == ExpressionMode::kSelection ? "predicate" : "condition";
}

// `substr` clamps the length, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p) {
  // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
  // than the suffix.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Changes an ASCII first letter only. An empty name stays empty, so the table's first row yields
// plain `be` or `are` when `predicate_names` adds the prefix.
std::string capitalised(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
  return out;
}

// Edit distance with a single row in place of the full matrix. Before step i, `row[j]` is the
// distance between the first i-1 characters of `a` and the first j of `b`. For `bee` against `be`
// the row goes from 0,1,2 to 1,0,1, then 2,1,0, then 3,2,1, and the answer is 1.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old value must be saved before it is overwritten, because it is the diagonal neighbour
      // of the next column.
      const std::size_t above = row[j];
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Picks the listed name with the smallest edit distance. There is no cutoff, so even a key far
// from every name gets a hint; on a tie the name listed first wins, because the comparison is
// strict.
std::string suggestion(std::string_view key, ExpressionMode mode) {
  // The distance costs the product of both lengths for each listed name, so very long keys get no
  // hint. The limit counts bytes, not characters.
  if (key.size() > 256) {
    return {};
  }
  // Comparing code points makes one mistyped non-ASCII letter count as one edit rather than one
  // for each byte.
  const std::u32string k = base::decode_utf8_lossy(key);
  const auto& names = predicate_names(mode);
  std::size_t best = 0;
  std::size_t best_distance = std::numeric_limits<std::size_t>::max();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t d = levenshtein(k, base::decode_utf8_lossy(names[i]));
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return fmt::format("; did you mean `{}`?", names[best]);
}

// Declared ahead because the readers call each other in a circle: an expression holds terms, a
// term's argument may be a target, a target may be a selector, and a selector's `where` is an
// expression again. `depth` is handed through the whole circle so that one budget covers it.
Result<ElementExpression> parse_expression(const JsonValue& value,
                                           ExpressionMode mode,
                                           std::string_view path,
                                           std::size_t depth);
Result<ElementSelect> read_select(const JsonValue& value, std::string_view path, std::size_t depth);
Result<PredicateTarget> read_target(const JsonValue& value,
                                    std::string_view path,
                                    std::size_t depth);
Result<PredicateArgument> read_argument(ArgumentKind kind,
                                        const JsonValue& value,
                                        std::string_view path,
                                        std::size_t depth);

Failure too_deep(std::string_view path) {
  return config_error(
      path,
      fmt::format("the expression nests deeper than {} levels; split the rule", kDepthBudget));
}

// A string on its own is given without quotes, while one inside a list or mapping keeps them:
// `"a"` becomes `a`, but `["a"]` stays `["a"]`.
std::string argument_text(const JsonValue& v) {
  if (auto s = scalar_text(v)) {
    return *s;
  }
  return json_text(v);
}

// Turns one member of a mapping into an expression. The combinators and the visibility shorthands
// are handled first, and what remains is looked up as a predicate. A term does not use up depth
// itself; the expressions and selectors nested in it do.
Result<ElementExpression> parse_term(std::string_view key,
                                     const JsonValue& value,
                                     ExpressionMode mode,
                                     std::string_view path,
                                     std::size_t depth) {
  const std::string entry_path = join(path, key);
  // Must be tested before the predicate lookup: in a condition, `parse_predicate_name` would read
  // a bare `not` as a negated `be`.
  if (key == "not") {
    AW_TRY(ElementExpression inner, parse_expression(value, mode, entry_path, depth + 1));
    return ElementExpression{ElementExpression::Not{std::move(inner)}};
  }
  if (key == "all" || key == "any") {
    if (!value.is_array()) {
      return config_error(entry_path, "must be a list of expressions");
    }
    // An empty list is refused for both words, so no `All` or `Any` built here is without items.
    if (value.as_array().empty()) {
      return config_error(
          entry_path,
          fmt::format("an empty `{}` tests nothing; list at least one {}", key, mode_word(mode)));
    }
    std::vector<ElementExpression> items;
    for (const JsonValue& item : value.as_array()) {
      AW_TRY(ElementExpression e, parse_expression(item, mode, entry_path, depth + 1));
      items.push_back(std::move(e));
    }
    if (key == "all") {
      return ElementExpression{ElementExpression::All{std::move(items)}};
    }
    return ElementExpression{ElementExpression::Any{std::move(items)}};
  }
  // A shorthand for the twelve flag rows of getter and setter levels. `setterVisibility: internal`
  // has level 2, so it becomes row 70 + 2, `haveInternalSetter`. The term keeps the key as the
  // user wrote it.
  if (key == "getterVisibility" || key == "setterVisibility") {
    constexpr std::array<std::string_view, 6> kLevels = {
        "public", "protected", "internal", "protected-internal", "private", "private-protected"};
    std::optional<std::size_t> level;
    if (value.is_string()) {
      for (std::size_t k = 0; k < kLevels.size(); ++k) {
        if (value.as_string() == kLevels[k]) {
          level = k;
        }
      }
    }
    // Reached both for a value that is not a string and for an unknown word, so one message serves
    // both.
    if (!level) {
      return config_error(entry_path,
                          "must be public, protected, internal, protected-internal, private or "
                          "private-protected");
    }
    const std::size_t first = key == "getterVisibility" ? kFirstGetter : kFirstSetter;
    return ElementExpression{PredicateTerm{std::string(key), first + *level, false, NoArgument{}}};
  }
  const PredicateName parsed = parse_predicate_name(key, mode);
  const auto entry = find_predicate(parsed.name);
  if (!entry) {
    // The error carries the path of the surrounding expression, not `entry_path`, as the message
    // already names the key.
    return config_error(path, fmt::format("`{}` is not an element {} key{}", key, mode_word(mode),
                                          suggestion(key, mode)));
  }
  const PredicateEntry& e = kTable[*entry];
  // Checked after the lookup, so a known condition used in `where` gets this message instead of a
  // misleading spelling hint.
  if (mode == ExpressionMode::kSelection && !e.in_where) {
    return config_error(
        path, fmt::format("`{}` is a condition; it belongs in `should`, not `select.where`", key));
  }
  // A key ending in `That` promises a selector. Without this test `read_target` would also accept
  // plain names for it.
  if (parsed.selector_suffix && !(value.is_object() && value.as_object().contains("kind"))) {
    return config_error(entry_path, "must be a selector `{ kind, where }`");
  }
  // A flag's value and its prefix combine into one negation. `bePublic: true` compares true with
  // false and is not negated; `bePublic: false` and `notBePublic: true` both compare equal and are
  // negated; `notBePublic: false` is plain again.
  if (e.kind == ArgumentKind::kFlag) {
    if (!value.is_bool()) {
      return config_error(entry_path, "must be true or false");
    }
    return ElementExpression{
        PredicateTerm{std::string(key), *entry, value.as_bool() == parsed.negated, NoArgument{}}};
  }
  AW_TRY(PredicateArgument argument, read_argument(e.kind, value, entry_path, depth));
  return ElementExpression{
      PredicateTerm{std::string(key), *entry, parsed.negated, std::move(argument)}};
}

// Reads a list as the conjunction of its items and a mapping as the conjunction of its members.
// Each list item goes one level deeper but reports errors under the list's own path, without its
// position.
Result<ElementExpression> parse_expression(const JsonValue& value,
                                           ExpressionMode mode,
                                           std::string_view path,
                                           std::size_t depth) {
  // Depths 0 to 200 pass. The test comes before the value is looked at, so each way round the
  // recursion is stopped here or in `read_select`.
  if (depth > kDepthBudget) {
    return too_deep(path);
  }
  if (!value.is_object() && !value.is_array()) {
    return config_error(path, "an expression must be a mapping or a list");
  }
  // Refused because a conjunction of nothing would hold for every object and turn a forgotten rule
  // into one that passes.
  if ((value.is_object() && value.as_object().empty()) ||
      (value.is_array() && value.as_array().empty())) {
    return config_error(
        path, fmt::format("an empty expression tests nothing; name at least one {} (an empty "
                          "`should` would pass every object)",
                          mode_word(mode)));
  }
  if (value.is_array()) {
    std::vector<ElementExpression> items;
    for (const JsonValue& item : value.as_array()) {
      AW_TRY(ElementExpression e, parse_expression(item, mode, path, depth + 1));
      items.push_back(std::move(e));
    }
    return ElementExpression{ElementExpression::All{std::move(items)}};
  }
  std::vector<ElementExpression> terms;
  for (const auto& member : value.as_object()) {
    AW_TRY(ElementExpression t, parse_term(member.key(), member.value(), mode, path, depth));
    terms.push_back(std::move(t));
  }
  // A single term is returned bare, so `{bePublic: true}` does not gain a needless `All` around
  // it. A list with one item does keep its `All`.
  if (terms.size() == 1) {
    return std::move(terms.front());
  }
  return ElementExpression{ElementExpression::All{std::move(terms)}};
}

// Unknown keys are refused before the known ones are read, so a misspelt `where` is reported
// rather than silently widening the selection.
Result<ElementSelect> read_select(const JsonValue& value,
                                  std::string_view path,
                                  std::size_t depth) {
  if (depth > kDepthBudget) {
    return too_deep(path);
  }
  if (!value.is_object()) {
    return config_error(path, "`select` must be { kind, where }");
  }
  const auto& mapping = value.as_object();
  for (const auto& member : mapping) {
    const std::string_view k = member.key();
    if (k != "kind" && k != "where" && k != "language" && k != "includeReferenced") {
      return config_error(
          path,
          fmt::format("`{}` is not a select key; use kind, language, where and includeReferenced",
                      k));
    }
  }
  ElementSelect select;
  const JsonValue* kind = mapping.find("kind");
  if (kind == nullptr || !kind->is_string()) {
    return config_error(path, "`select.kind` is required");
  }
  const auto parsed_kind = model::find_word<SelectKind>(kind->as_string());
  if (!parsed_kind) {
    // The list of kinds is built from the vocabulary itself, so a kind added there shows up in the
    // message without a change here.
    std::string kinds;
    for (const auto& w : model::Vocabulary<SelectKind>::kWords) {
      if (!kinds.empty()) {
        kinds += ", ";
      }
      kinds += w.word;
    }
    return config_error(path,
                        fmt::format("`{}` is not a select kind; use {}", kind->as_string(), kinds));
  }
  select.kind = *parsed_kind;
  if (const JsonValue* where = mapping.find("where")) {
    // Unlike an expression elsewhere, an empty `where` is allowed and leaves `select.where` unset.
    // It has to be caught here, since `parse_expression` refuses empty values. A null `where` is
    // not empty in this sense and is still refused there.
    const bool empty = (where->is_array() && where->as_array().empty()) ||
                       (where->is_object() && where->as_object().empty());
    if (!empty) {
      // The mode is fixed to selection even when this selector sits inside a `should`, so its keys
      // use the `are` and `doNot` forms. A selector nested in a target costs two levels of depth,
      // one in `read_target` and one here.
      AW_TRY(ElementExpression e, parse_expression(*where, ExpressionMode::kSelection,
                                                   std::string(path) + ".where", depth + 1));
      select.where = std::move(e);
    }
  }
  if (const JsonValue* language = mapping.find("language")) {
    // Caught before `read_string_or_list`, which accepts an empty list.
    if (language->is_array() && language->as_array().empty()) {
      return config_error(path,
                          "`select.language` is an empty list, which would select nothing; name a "
                          "language or leave the key out");
    }
    AW_TRY(std::vector<std::string> words,
           read_string_or_list(*language, std::string(path) + ".language"));
    for (const std::string& w : words) {
      // Languages are kept in the order given, duplicates included; the first unknown word ends
      // the reading.
      auto l = model::parse_language(w);
      if (!l.has_value()) {
        return config_error(
            std::string(path) + ".language",
            fmt::format("`{}` is not a language; use typescript, javascript, dotnet or python", w));
      }
      select.language.push_back(*l);
    }
  }
  if (const JsonValue* include = mapping.find("includeReferenced")) {
    if (!include->is_bool()) {
      return config_error(path, "`select.includeReferenced` must be true or false");
    }
    select.include_referenced = include->as_bool();
  }
  return select;
}

// The presence of `kind` alone decides between a selector and names. A mapping without it falls
// through to the string reader and fails there as not being a string or a list. An empty list of
// names is accepted.
Result<PredicateTarget> read_target(const JsonValue& value,
                                    std::string_view path,
                                    std::size_t depth) {
  if (value.is_object() && value.as_object().contains("kind")) {
    AW_TRY(ElementSelect s, read_select(value, path, depth + 1));
    return PredicateTarget{Box<ElementSelect>(std::move(s))};
  }
  AW_TRY(std::vector<std::string> names, read_string_or_list(value, path));
  return PredicateTarget{std::move(names)};
}

// Null means no arguments, a list gives one text for each item, and anything else is a single
// argument. For example `[1, true, [2]]` gives `1`, `True` and `[2]`, and a null inside a list
// becomes the text `null`.
std::vector<std::string> positional_texts(const JsonValue& value) {
  std::vector<std::string> out;
  if (value.is_null()) {
    return out;
  }
  if (value.is_array()) {
    for (const JsonValue& item : value.as_array()) {
      out.push_back(argument_text(item));
    }
    return out;
  }
  out.push_back(argument_text(value));
  return out;
}

// Checks the value's shape against the kind from the table and wraps it in the matching argument
// type. Only targets can nest further, which is why `depth` goes to `read_target` alone.
Result<PredicateArgument> read_argument(ArgumentKind kind,
                                        const JsonValue& value,
                                        std::string_view path,
                                        std::size_t depth) {
  switch (kind) {
    // `parse_term` handles flags before it gets here; this case serves callers of
    // `read_predicate_argument`, and the value is not examined.
    case ArgumentKind::kFlag:
      return PredicateArgument{NoArgument{}};
    case ArgumentKind::kNames: {
      AW_TRY(std::vector<std::string> names, read_string_or_list(value, path));
      return PredicateArgument{NamesArgument{std::move(names)}};
    }
    case ArgumentKind::kPattern:
      if (!value.is_string()) {
        return config_error(path, "must be a regular expression string");
      }
      return PredicateArgument{PatternArgument{std::string(value.as_string())}};
    case ArgumentKind::kTarget: {
      AW_TRY(PredicateTarget t, read_target(value, path, depth));
      return PredicateArgument{std::move(t)};
    }
    case ArgumentKind::kAttributeArguments:
    case ArgumentKind::kAttributeNamedArguments: {
      if (!value.is_object()) {
        return config_error(path, "must be { attribute, arguments }");
      }
      constexpr std::array<std::string_view, 2> kKeys = {"attribute", "arguments"};
      // Refuses other keys but does not demand these two, so each may be left out.
      AW_TRY(check_rule_keys(value.as_object(), kKeys, path));
      AttributeArgument a;
      if (const JsonValue* attribute = value.find("attribute")) {
        AW_TRY(PredicateTarget t, read_target(*attribute, path, depth));
        a.attribute = std::move(t);
      } else {
        // Without `attribute` the target is an empty list of names.
        a.attribute = PredicateTarget{std::vector<std::string>{}};
      }
      // Static so that `args` can refer to it without copying either value. A missing `arguments`
      // is thus read like a null one, and both give an empty list.
      static const JsonValue kNull;
      const JsonValue* arguments = value.find("arguments");
      const JsonValue& args = arguments != nullptr ? *arguments : kNull;
      if (kind == ArgumentKind::kAttributeArguments) {
        a.positional = positional_texts(args);
      } else {
        AW_TRY(a.named, read_named_arguments(args, path));
      }
      return PredicateArgument{std::move(a)};
    }
    case ArgumentKind::kAnyAttributeArguments: {
      AttributeArgument a;
      a.positional = positional_texts(value);
      // Here the value is itself the argument, so null has to count as one argument with the text
      // `null`, although `positional_texts` returns nothing for it.
      if (value.is_null()) {
        a.positional.push_back("null");
      }
      return PredicateArgument{std::move(a)};
    }
    case ArgumentKind::kAnyAttributeNamedArguments: {
      AttributeArgument a;
      AW_TRY(a.named, read_named_arguments(value, path));
      return PredicateArgument{std::move(a)};
    }
    case ArgumentKind::kDiagram:
      if (!value.is_string()) {
        return config_error(path, "must be the path of a .puml file");
      }
      return PredicateArgument{DiagramArgument{std::string(value.as_string())}};
  }
  // Every kind returns inside the switch; this line only gives the function a result after it.
  return PredicateArgument{NoArgument{}};
}

}  // namespace

std::span<const PredicateEntry, kPredicateCount> predicate_table() {
  return kTable;
}

// A linear search by exact, case-sensitive name. The empty name is found at position 0, so test
// the optional itself and not whether the position is zero.
std::optional<std::size_t> find_predicate(std::string_view name) {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].name == name) {
      return i;
    }
  }
  return std::nullopt;
}

Failure config_error(std::string_view path, std::string_view message) {
  return invalid_configuration(fmt::format("{}: {}", path, message));
}

ElementExpression clone_element_expression(const ElementExpression& e) {
  return e;
}
PredicateArgument clone_predicate_argument(const PredicateArgument& a) {
  return a;
}

// The public readers start at depth 0, so each call from outside has the full nesting budget.
Result<ElementExpression> parse_element_expression(const JsonValue& value,
                                                   ExpressionMode mode,
                                                   std::string_view path) {
  return parse_expression(value, mode, path, 0);
}

Result<ElementSelect> read_element_select(const JsonValue& value, std::string_view path) {
  return read_select(value, path, 0);
}

Result<PredicateArgument> read_predicate_argument(ArgumentKind kind,
                                                  const JsonValue& value,
                                                  std::string_view path) {
  return read_argument(kind, value, path, 0);
}

Result<PredicateTarget> read_predicate_target(const JsonValue& value, std::string_view path) {
  return read_target(value, path, 0);
}

// Reduces a written key to its bare table name in four steps: cut the prefix, lower the first
// letter, cut a `That` ending, then map aliases. `notBeAssignableToTypesThat` becomes
// `AssignableToTypesThat`, then `assignableToTypesThat`, then `assignableTo`, with `negated` and
// `selector_suffix` set. It does not check that the name exists; `find_predicate` does that.
PredicateName parse_predicate_name(std::string_view word, ExpressionMode mode) {
  PredicateName out;
  std::string_view rest = word;
  bool removed = true;
  if (mode == ExpressionMode::kCondition) {
    // The longer prefix is tried first. Cutting only `not` from `notBePublic` would leave
    // `bePublic`, which is not in the table.
    if (word.size() >= 5 && starts_with(word, "notBe")) {
      rest = word.substr(5);
      out.negated = true;
    } else if (word == "be") {
      rest = {};
    } else if (starts_with(word, "not")) {
      rest = word.substr(3);
      out.negated = true;
    } else if (starts_with(word, "be")) {
      rest = word.substr(2);
    } else {
      // Verbs such as `haveName` stand without a prefix, so the word is taken as it is.
      removed = false;
    }
  } else {
    // `areNot` goes before `are` for the same reason as `notBe` before `not`. `doNot` has no
    // positive partner, because the positive form is the bare verb.
    if (word.size() >= 6 && starts_with(word, "areNot")) {
      rest = word.substr(6);
      out.negated = true;
    } else if (word.size() >= 5 && starts_with(word, "doNot")) {
      rest = word.substr(5);
      out.negated = true;
    } else if (starts_with(word, "are")) {
      rest = word.substr(3);
    } else {
      removed = false;
    }
  }
  std::string name(rest);
  // Lowered only after a prefix was cut, so `HaveName` keeps its capital and is not found.
  if (removed && !name.empty() && name[0] >= 'A' && name[0] <= 'Z') {
    name[0] = static_cast<char>(name[0] - 'A' + 'a');
  }
  // `TypesThat` also ends in `That`, so it must be tested first; otherwise `assignableToTypesThat`
  // would leave `assignableToTypes`, which no row has.
  if (name.size() >= 9 && ends_with(name, "TypesThat")) {
    name.resize(name.size() - 9);
    out.selector_suffix = true;
  } else if (name.size() >= 4 && ends_with(name, "That")) {
    name.resize(name.size() - 4);
    out.selector_suffix = true;
  }
  // `areTypesThat` arrives here as `types`: its first letter was already lowered, so only `That`
  // was cut. It then means the same as a plain `are`, the table's empty name.
  if (name == "types" || name == "methodMembers") {
    name.clear();
  } else if (name == "constructors") {
    name = "constructor";
  } else if (name == "noConstructor" || name == "noConstructors") {
    name = "constructor";
    // The negation is flipped, not set, so a double negative cancels out: `notHaveNoGetter` is the
    // same as `haveGetter`.
    out.negated = !out.negated;
  } else if (name == "haveNoGetter") {
    name = "haveGetter";
    out.negated = !out.negated;
  } else if (name == "haveNoSetter") {
    name = "haveSetter";
    out.negated = !out.negated;
  } else if (name == "implementAny") {
    name = "implementAnyInterfaces";
  } else if (name == "haveInitSetter") {
    name = "haveInitOnlySetter";
  }
  out.name = std::move(name);
  return out;
}

// Lists the keys offered as spelling hints, each predicate in its plain and its negated form. The
// `That` endings, the visibility shorthands and `not`, `all` and `any` are left out, so they are
// accepted by the parser but never suggested. The order decides which name wins a tie in
// `suggestion`.
const std::vector<std::string>& predicate_names(ExpressionMode mode) {
  auto build = [](ExpressionMode m) {
    std::vector<std::string> names;
    const bool condition = m == ExpressionMode::kCondition;
    for (const PredicateEntry& e : kTable) {
      if (!condition && !e.in_where) {
        continue;
      }
      bool verb = false;
      // Names that start with one of these verbs are used bare, and the others need `be` or `are`.
      // `callAny` is written in full because `call` would also match `calledBy`, which has to
      // become `beCalledBy`. A new verb in the table needs an entry here, or its hints get the
      // wrong prefix.
      for (std::string_view p :
           {"have", "reside", "depend", "only", "callAny", "implement", "exist", "adhere"}) {
        verb = verb || starts_with(e.name, p);
      }
      if (verb) {
        names.emplace_back(e.name);
        names.push_back(std::string(condition ? "not" : "doNot") + capitalised(e.name));
      } else {
        names.push_back(std::string(condition ? "be" : "are") + capitalised(e.name));
        names.push_back(std::string(condition ? "notBe" : "areNot") + capitalised(e.name));
      }
    }
    // These aliases have no row of their own, so they are added by hand. Each must be a word that
    // `parse_predicate_name` maps to a row.
    if (condition) {
      for (const char* a :
           {"beNoConstructor", "haveNoGetter", "haveNoSetter", "implementAny", "haveInitSetter"}) {
        names.emplace_back(a);
      }
    } else {
      for (const char* a : {"areConstructors", "areNoConstructors", "haveNoGetter", "haveNoSetter",
                            "implementAny", "haveInitSetter"}) {
        names.emplace_back(a);
      }
    }
    return names;
  };
  // Both lists are built on the first call, whichever mode it asks for, and live until the program
  // ends, so the returned reference stays valid.
  static const std::vector<std::string> kSelection = build(ExpressionMode::kSelection);
  static const std::vector<std::string> kCondition = build(ExpressionMode::kCondition);
  return mode == ExpressionMode::kSelection ? kSelection : kCondition;
}

// Keeps the mapping's order. Values of any type are accepted and turned into text, with nested
// ones as compact JSON. Null counts as no arguments.
Result<std::vector<std::pair<std::string, std::string>>> read_named_arguments(
    const JsonValue& value, std::string_view path) {
  std::vector<std::pair<std::string, std::string>> out;
  if (value.is_null()) {
    return out;
  }
  if (!value.is_object()) {
    return config_error(path, "named arguments must be a mapping of name to value");
  }
  for (const auto& member : value.as_object()) {
    out.emplace_back(std::string(member.key()), argument_text(member.value()));
  }
  return out;
}

// A single string becomes a list of one. An empty list passes, so a caller that must have at least
// one entry checks for that itself, as `read_select` does for `language`. Null is refused.
Result<std::vector<std::string>> read_string_or_list(const JsonValue& value,
                                                     std::string_view path) {
  if (value.is_string()) {
    return std::vector<std::string>{std::string(value.as_string())};
  }
  if (!value.is_array()) {
    return config_error(path, "must be a string or a list of strings");
  }
  std::vector<std::string> out;
  for (const JsonValue& item : value.as_array()) {
    if (!item.is_string()) {
      return config_error(path, "every item must be a string");
    }
    out.emplace_back(item.as_string());
  }
  return out;
}

// Writes a scalar as comparable text. Strings lose their quotes, so the number 1 and the string
// `1` give the same text, as do null and the string `null`. Lists and mappings give none, which
// sends `argument_text` on to `json_text`.
std::optional<std::string> scalar_text(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::kNull:
      return "null";
    case JsonKind::kBool:
      // Booleans are capitalised here, unlike in JSON, so a configured `true` matches the text
      // `True`.
      return value.as_bool() ? "True" : "False";
    case JsonKind::kUnsigned:
      return std::to_string(value.as_unsigned());
    case JsonKind::kSigned:
      return std::to_string(value.as_signed());
    case JsonKind::kDouble: {
      std::string out;
      model::append_json_float(out, value.as_double());
      return out;
    }
    case JsonKind::kString:
      return std::string(value.as_string());
    case JsonKind::kArray:
    case JsonKind::kObject:
      return std::nullopt;
  }
  return std::nullopt;
}

// A value the writer refuses gives an empty text rather than an error, since the callers have no
// way to pass one on.
std::string json_text(const JsonValue& value) {
  auto text = model::write_json_value(value, model::JsonStyle::kCompact);
  return text.has_value() ? *text : std::string();
}

// Stops at the first key that is not allowed and lists the allowed ones in the caller's order.
// Required keys are not its concern, so an empty mapping passes.
Status check_rule_keys(const model::JsonObject& mapping,
                       std::span<const std::string_view> allowed,
                       std::string_view path) {
  for (const auto& member : mapping) {
    if (std::find(allowed.begin(), allowed.end(), member.key()) == allowed.end()) {
      std::string list;
      for (std::string_view a : allowed) {
        if (!list.empty()) {
          list += ", ";
        }
        list += a;
      }
      return config_error(path, fmt::format("`{}` is not a key here; use {}", member.key(), list));
    }
  }
  return ok();
}

}  // namespace aw::config
