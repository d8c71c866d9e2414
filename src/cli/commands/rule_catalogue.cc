// The rule catalogue and the sentences it states each rule with.
#include "cli/commands/rule_catalogue.h"

#include <fmt/format.h>

#include <map>
#include <variant>

#include "cli/commands/rule_sentences.h"
#include "cli/utilities.h"
#include "config/elements_rules.h"
#include "model/path_text.h"

namespace aw::cli {

namespace {

using config::ElementExpression;
using config::ElementSelect;

// Plain byte comparisons keep the answer independent of the locale. Bytes of 0x80 and above give
// false, so a non-ASCII letter right before a token does not stop read_decision_citations from
// accepting it.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An absent pattern list and one that joins to an empty text both come back as nullopt. Callers
// can therefore make one test for "no pattern", and dependency_entry relies on this to fall back
// from an empty module path to the from path.
std::optional<std::string> joined(const std::optional<model::Patterns>& patterns) {
  if (!patterns) {
    return std::nullopt;
  }
  std::string text = model::join_patterns(*patterns);
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

std::string kind_word(config::SelectKind kind) {
  return std::string(model::word_of(kind));
}

// The target holds either a list of names or a boxed nested selector. The selector case leads back
// through describe_element_selector and render_element_condition, so a predicate can contain a
// whole selection with its own where.
std::string names_or_selector(const config::PredicateTarget& target) {
  if (const auto* names = std::get_if<std::vector<std::string>>(&target.form)) {
    return quote_string_list(*names);
  }
  return describe_element_selector(*std::get<config::Box<ElementSelect>>(target.form));
}

// Renders one leaf of a condition tree as its key followed by its argument in a form set by the
// argument's type. The place matters only for keys without an argument, because the mode decides
// how such a key is parsed.
std::string render_predicate(const config::PredicateTerm& term, ConditionPlace place) {
  const std::string& name = term.key;
  return std::visit(
      [&](const auto& argument) -> std::string {
        using T = std::decay_t<decltype(argument)>;
        if constexpr (std::is_same_v<T, config::NoArgument>) {
          const config::ExpressionMode mode = place == ConditionPlace::kTopLevel
                                                  ? config::ExpressionMode::kCondition
                                                  : config::ExpressionMode::kSelection;
          // The term holds the sense the key and its value give together; the key alone says
          // what it says with the value true.
          const bool value_true = term.negated == config::parse_predicate_name(name, mode).negated;
          return value_true ? name : name + ": false";
        } else if constexpr (std::is_same_v<T, config::NamesArgument>) {
          return fmt::format("{} {}", name, quote_string_list(argument.names));
        } else if constexpr (std::is_same_v<T, config::PatternArgument>) {
          return fmt::format("{} /{}/", name, argument.pattern);
        } else if constexpr (std::is_same_v<T, config::DiagramArgument>) {
          return fmt::format("{} {}", name, argument.path);
        } else if constexpr (std::is_same_v<T, config::PredicateTarget>) {
          return fmt::format("{} {}", name, names_or_selector(argument));
        } else {
          // Positional arguments come first, then the named ones as "key = value". The list is
          // copied because the term is const and the named ones are appended to it. Positional 1
          // with named k = 2 gives the bracketed text "(1, k = 2)", preceded by the attribute's
          // names or selector if there is one.
          std::vector<std::string> parts = argument.positional;
          for (const auto& [key, value] : argument.named) {
            parts.push_back(fmt::format("{} = {}", key, value));
          }
          return fmt::format("{} {}({})", name,
                             argument.attribute ? names_or_selector(*argument.attribute) : "",
                             fmt::join(parts, ", "));
        }
      },
      term.argument);
}

// Joins the items of one all or any group. It calls render_element_condition for each item, which
// calls back here for nested groups, and the place is handed down unchanged.
std::string render_items(const std::vector<ElementExpression>& items,
                         std::string_view joiner,
                         ConditionPlace place) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += joiner;
    }
    const auto& node = items[i].node;
    // A nested group gets brackets so that mixed "and" and "or" can be read in one way only, as
    // in: bePublic and (haveName "A", "B" or beSealed: false). The test looks at the kind of node,
    // not its size, so a nested group of one item is bracketed too. A negation is left out here
    // because it writes its own brackets.
    const bool wrap = std::holds_alternative<ElementExpression::All>(node) ||
                      std::holds_alternative<ElementExpression::Any>(node);
    const std::string text = render_element_condition(items[i], place);
    out += wrap ? "(" + text + ")" : text;
  }
  return out;
}

// Builds the entry shared by the forbidden, allowed and required families. The family is kept as a
// view, so the text passed in must outlive the entry; group_rules_by_family passes string
// literals.
CatalogueEntry dependency_entry(const config::Rule& rule,
                                std::string_view family,
                                std::string name,
                                std::optional<model::Severity> severity,
                                PatternStyle style) {
  std::optional<std::string> pattern;
  // The module side names the subject when it has a path that is not empty, otherwise the from
  // side does. A rule with module path "" and from path "^lib/" is thus grouped under "lib/". If
  // neither side has a path, the subject is none.
  if (rule.module) {
    pattern = joined(rule.module->path);
  }
  if (!pattern) {
    pattern = joined(rule.from.path);
  }
  CatalogueEntry entry;
  entry.subject = describe_rule_subject(pattern, style);
  entry.name = std::move(name);
  entry.sentence = catalogue_rule_sentence(family, rule, style);
  entry.fix = rule.fix.to_optional();
  entry.comment = rule.comment.to_optional();
  entry.family = family;
  entry.severity = severity;
  return entry;
}

// Reads one family's entries from their stored values; an entry the reader refuses (the loader
// has already accepted them) is passed over.
template <class R>
std::vector<R> read_family(const std::vector<config::ArchitectureRule>& rules,
                           Result<std::vector<R>> (*reader)(const model::JsonValue&)) {
  std::vector<R> out;
  for (const config::ArchitectureRule& rule : rules) {
    // The reader takes a list of rules, so each stored value is wrapped in an array of its own.
    // Reading them one at a time means that a refused value drops only itself and the others still
    // arrive in configuration order.
    model::JsonArray one;
    one.emplace_back(model::JsonValue(rule.value));
    Result<std::vector<R>> read = reader(model::JsonValue(std::move(one)));
    // The size test guards the front() call below: a result with no rule, or with more than one,
    // adds nothing.
    if (read.has_value() && read->size() == 1) {
      out.push_back(std::move(read->front()));
    }
  }
  return out;
}

// Builds the entry for the element, slice and diagram families. The caller supplies the subject
// and the sentence, since these depend on the family. The severity is taken from the metadata as
// it stands, with no fallback to warn as the dependency rules have.
CatalogueEntry family_entry(const config::RuleMetadata& metadata,
                            std::string name,
                            std::string_view family,
                            RuleSubject subject,
                            std::string sentence) {
  CatalogueEntry entry;
  entry.subject = std::move(subject);
  entry.name = std::move(name);
  entry.sentence = std::move(sentence);
  entry.fix = metadata.fix;
  entry.comment = metadata.comment;
  entry.family = family;
  entry.severity = metadata.severity;
  return entry;
}

}  // namespace

// The placeholder is "x" whichever side is described, so a ratchet sentence uses the same letter
// for groups on its from and to sides.
std::string describe_rule_side_patterns(const std::optional<model::Patterns>& patterns,
                                        PatternStyle style) {
  std::optional<std::string> text = joined(patterns);
  return text ? show_pattern(*text, "x", style) : "any file";
}

RuleSubject describe_rule_subject(const std::optional<std::string>& joined_pattern,
                                  PatternStyle style) {
  // The empty text is tested as well as the absent one because this function is public and a
  // caller may pass a pattern that did not go through joined().
  if (!joined_pattern || joined_pattern->empty()) {
    return {RuleSubject::Kind::kNone, {}};
  }
  if (style == PatternStyle::kAsWritten) {
    return {RuleSubject::Kind::kPathPattern, *joined_pattern};
  }
  // The described form is written for a sentence and carries backticks, which would otherwise
  // become part of the grouping key. Only those at the two ends are cut off; any inside the text
  // stay.
  std::string text = describe_path_pattern(*joined_pattern, "x");
  std::size_t begin = text.find_first_not_of('`');
  // A description made of backticks alone leaves nothing to show. It stays a path pattern with an
  // empty text, which compares as different from the subject none.
  if (begin == std::string::npos) {
    return {RuleSubject::Kind::kPathPattern, {}};
  }
  // A character other than a backtick was found above, so this search finds one too. For src/a/ in
  // single backticks, begin is 1 and end is 6, and the six characters between them are kept.
  std::size_t end = text.find_last_not_of('`');
  return {RuleSubject::Kind::kPathPattern, text.substr(begin, end - begin + 1)};
}

std::string catalogue_rule_sentence(std::string_view family,
                                    const config::Rule& rule,
                                    PatternStyle style) {
  // Any word other than "allowed" and "required" is rendered as a forbidden rule, so a new
  // dependency family needs its own branch here.
  const RuleFamily of = family == "allowed"    ? RuleFamily::kAllowed
                        : family == "required" ? RuleFamily::kRequired
                                               : RuleFamily::kForbidden;
  return render_rule_sentence(of, rule, style);
}

std::string quote_string_list(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += "\"" + texts[i] + "\"";
  }
  return out;
}

// The condition trees are as deep as their reader allows (it refuses deeper nesting), so the
// walk below is bounded by that budget.
std::string render_element_condition(const ElementExpression& condition, ConditionPlace place) {
  return std::visit(
      [&](const auto& node) -> std::string {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ElementExpression::All>) {
          // An all group without items would otherwise render as an empty text and leave a gap in
          // the sentence, so it is given a word.
          return node.items.empty() ? std::string("nothing")
                                    : render_items(node.items, " and ", place);
        } else if constexpr (std::is_same_v<T, ElementExpression::Any>) {
          return render_items(node.items, " or ", place);
        } else if constexpr (std::is_same_v<T, ElementExpression::Not>) {
          // The brackets are written whatever the item is, so the reach of the negation is clear
          // even over a group. A single predicate reads as: not (haveNameMatching /^get/).
          return "not (" + render_element_condition(*node.item, place) + ")";
        } else {
          return render_predicate(node, place);
        }
      },
      condition.node);
}

std::string describe_element_selector(const ElementSelect& select) {
  std::string text = kind_word(select.kind);
  // An empty language list means no prefix at all, so the text begins with the kind word.
  // Languages are joined with "or" because the selection accepts each of them.
  if (!select.language.empty()) {
    std::vector<std::string_view> words;
    for (model::Language language : select.language) {
      words.push_back(model::word_of(language));
    }
    text = fmt::format("{} {}", fmt::join(words, " or "), text);
  }
  if (select.where) {
    // The keys of a where are in selector form, whatever form the surrounding condition uses, so
    // the place is fixed here and not passed in.
    text = fmt::format("{} where {}", text,
                       render_element_condition(*select.where, ConditionPlace::kInsideSelection));
  }
  return text;
}

// Splits the plain text so that the selection and its condition get a code span each and the word
// "where" stays outside both. This depends on the separator that describe_element_selector writes.
std::string describe_element_selection(const ElementSelect& select) {
  const std::string plain = describe_element_selector(select);
  // The first match is the one wanted: the separator comes before the condition, and a later "
  // where " belongs to a nested selector or an argument. The 7 below is the length of " where "
  // with its two blanks.
  const std::size_t where = plain.find(" where ");
  if (where != std::string::npos) {
    return fmt::format("`{}` where `{}`", plain.substr(0, where), plain.substr(where + 7));
  }
  return "`" + plain + "`";
}

std::string element_rule_sentence(const ElementSelect& select, const ElementExpression& should) {
  return fmt::format("Every {} must satisfy `{}`.", describe_element_selection(select),
                     render_element_condition(should, ConditionPlace::kTopLevel));
}

// Appends the families one after another in the order of kCatalogueFamilies. Nothing is sorted
// afterwards, so moving a loop changes the catalogue order and the order of entries inside the
// subject groups.
std::vector<CatalogueEntry> group_rules_by_family(const config::Configuration& configuration,
                                                  PatternStyle style) {
  std::vector<CatalogueEntry> out;
  for (const config::Rule& rule : configuration.forbidden) {
    out.push_back(dependency_entry(rule, "forbidden", std::string(rule.display_name()),
                                   rule.severity.value_or(model::Severity::kWarn), style));
  }
  // Allowed rules are named by their position: the second one is "not-in-allowed (allowed[1])".
  // Inserting or moving an entry therefore renames those after it. They share one severity, set
  // for the whole list, with warn as the fallback.
  for (std::size_t i = 0; i < configuration.allowed.size(); ++i) {
    out.push_back(dependency_entry(
        configuration.allowed[i], "allowed", fmt::format("not-in-allowed (allowed[{}])", i),
        configuration.allowed_severity.value_or(model::Severity::kWarn), style));
  }
  for (const config::Rule& rule : configuration.required) {
    out.push_back(dependency_entry(rule, "required", std::string(rule.display_name()),
                                   rule.severity.value_or(model::Severity::kWarn), style));
  }
  // The severity is left unset for ratchets, and readers of the catalogue must expect that. The
  // subject comes from the importing side alone, so ratchets that differ only in their target
  // share a group.
  for (const config::Ratchet& ratchet : configuration.ratchets) {
    CatalogueEntry entry;
    entry.subject = describe_rule_subject(joined(ratchet.from.path), style);
    entry.name = ratchet.name;
    entry.sentence = fmt::format(
        "Imports from {} to {} may not outnumber the ceiling in `{}`, which only falls.",
        describe_rule_side_patterns(ratchet.from.path, style),
        describe_rule_side_patterns(ratchet.to.path, style), ratchet.budget);
    entry.fix = ratchet.fix;
    entry.comment = ratchet.comment;
    entry.family = "ratchets";
    out.push_back(std::move(entry));
  }
  for (const config::ElementRule& rule :
       read_family<config::ElementRule>(configuration.elements, &config::read_element_rules)) {
    out.push_back(family_entry(rule.metadata, rule.name, "elements",
                               {RuleSubject::Kind::kElementKind, kind_word(rule.select.kind)},
                               element_rule_sentence(rule.select, rule.should)));
  }
  for (const config::SliceRule& rule :
       read_family<config::SliceRule>(configuration.slices, &config::read_slice_rules)) {
    std::vector<std::string_view> musts;
    for (config::SliceCondition condition : rule.should) {
      // The choice has two outcomes: every condition other than kNotDependOnEachOther reads "be
      // free of cycles". A further slice condition would need its own text here.
      musts.push_back(condition == config::SliceCondition::kNotDependOnEachOther
                          ? "not depend on each other"
                          : "be free of cycles");
    }
    out.push_back(family_entry(
        rule.metadata, rule.name, "slices", {RuleSubject::Kind::kSlices, {}},
        fmt::format("The slices of `{}` must {}.", rule.matching, fmt::join(musts, " and "))));
  }
  for (const config::DiagramRule& rule :
       read_family<config::DiagramRule>(configuration.diagrams, &config::read_diagram_rules)) {
    out.push_back(
        family_entry(rule.metadata, rule.name, "diagrams", {RuleSubject::Kind::kDiagrams, {}},
                     fmt::format("Every {} must follow the dependencies drawn in `{}`.",
                                 describe_element_selection(rule.select), rule.adhere_to)));
  }
  return out;
}

// Scans the comment once for each prefix, remembers where each token starts, then sorts by that
// position and drops repeats.
std::vector<std::string> read_decision_citations(std::string_view comment) {
  struct Found {
    std::size_t at;
    std::string token;
  };
  std::vector<Found> found;
  for (std::string_view prefix : {std::string_view("adr:"), std::string_view("plan:")}) {
    const bool plan = prefix == "plan:";
    // The search moves on from the byte after the last match, also when the body skips one with
    // continue, so the loop always advances.
    for (std::size_t at = comment.find(prefix); at != std::string_view::npos;
         at = comment.find(prefix, at + 1)) {
      // A letter or digit before the prefix means it is the tail of a longer word. In "myadr:8"
      // the byte before is "y" and nothing is taken, while "x-adr:7" gives adr:7.
      if (at > 0 && is_ascii_alnum(comment[at - 1])) {
        continue;
      }
      std::size_t end = at + prefix.size();
      // An adr token takes digits only, a plan token also letters, "-" and "_". "plan:a_b-c.d"
      // therefore ends at the dot and gives plan:a_b-c.
      while (end < comment.size() &&
             (plan ? (is_ascii_alnum(comment[end]) || comment[end] == '-' || comment[end] == '_')
                   : (comment[end] >= '0' && comment[end] <= '9'))) {
        ++end;
      }
      // A prefix with nothing usable after it, as in "adr:x" or "plan: none", is not a citation.
      if (end > at + prefix.size()) {
        found.push_back({at, std::string(comment.substr(at, end - at))});
      }
    }
  }
  // All adr tokens were collected before the plan tokens, so without this sort "(plan:first)
  // adr:2" would list adr:2 first.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.at < b.at; });
  std::vector<std::string> out;
  for (Found& f : found) {
    // Tokens are compared as text, not by number, so adr:12 and adr:0012 both stay. Since the list
    // is in order of position, the first mention is the one kept.
    if (std::find(out.begin(), out.end(), f.token) == out.end()) {
      out.push_back(std::move(f.token));
    }
  }
  return out;
}

// The groups hold pointers into the vector passed in. The caller must keep that vector alive and
// must not add to it or reorder it while the groups are in use.
std::vector<std::pair<RuleSubject, std::vector<const CatalogueEntry*>>> group_entries_by_subject(
    const std::vector<CatalogueEntry>& entries) {
  // The map's ordering is the comparison of RuleSubject, which gives the groups their order;
  // pushing the entries in vector order keeps catalogue order within each group.
  std::map<RuleSubject, std::vector<const CatalogueEntry*>> groups;
  for (const CatalogueEntry& entry : entries) {
    groups[entry.subject].push_back(&entry);
  }
  return {groups.begin(), groups.end()};
}

}  // namespace aw::cli
