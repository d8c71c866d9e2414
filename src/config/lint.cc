// The checks of `config lint` and its report.
#include "config/lint.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "config/decision_tokens.h"
#include "config/js/messages.h"
#include "config/pattern.h"
#include "config/pattern_keys.h"
#include "config/shorthands.h"
#include "config/version.h"
#include "model/path_text.h"

namespace aw::config {

namespace {

using model::Severity;

// Checks a loaded configuration for rules that are incomplete, redundant or without effect, and
// formats the findings. lint_configuration collects the module and dependency texts of the graph
// if there is one, runs lint_rule over the forbidden, allowed and required lists, and then
// compares the lifecycle keys across rules, shorthands and ratchets. Findings go into one vector
// in that order, which the report keeps. Without a graph, the checks that need real modules or
// violations are skipped.
constexpr std::string_view kFillerWords[] = {"a",     "an", "avoid", "do", "don", "dont", "from",
                                             "never", "no", "not",   "t",  "the", "to"};

std::string_view rule_name(const Rule& rule) {
  return rule.display_name();
}

bool has_decision_token(std::string_view text) {
  return extract_decision_tokens(text).has_value();
}

// What the shared never-matches builder fills in: rule name, message and code word.
struct NeverMatches {
  std::string rule;
  std::string message;
  std::string_view code;
};

enum class Family : std::uint8_t { kForbidden, kAllowed, kRequired };

// `rule` must be `list[index]`, since the duplicate checks look at the entries before that index.
// `sources` and `resolved` are read only after the null test on `graph`.
void lint_rule(const Rule& rule,
               std::size_t index,
               Family family,
               std::span<const Rule> list,
               const model::GraphDocument* graph,
               std::span<const std::string_view> sources,
               std::span<const std::string_view> resolved,
               DecisionTokens tokens,
               std::vector<LintFinding>& out) {
  const std::string display =
      family == Family::kAllowed ? fmt::format("allowed[{}]", index) : std::string(rule_name(rule));
  if (!rule.fix) {
    out.push_back({display,
                   "no `fix`: add the imperative an agent should follow when the rule fires",
                   LintCode::kNoFix});
  } else if (fix_restates_name(rule_name(rule), *rule.fix)) {
    out.push_back(
        {display,
         fmt::format("`fix` \"{}\" only restates the rule name; say what to do instead", *rule.fix),
         LintCode::kFixRestatesName});
  }
  if (tokens == DecisionTokens::kRequired &&
      (!rule.comment || !has_decision_token(*rule.comment))) {
    out.push_back({display, "the comment has no decision token; add `adr:NNNN` or `plan:<slug>`",
                   LintCode::kMissingDecisionToken});
  }
  if (auto message = check_type_only_on_dotnet(rule)) {
    out.push_back({display, std::move(*message), LintCode::kTypeOnlyOnDotnet});
  }
  if (family == Family::kAllowed) {
    // Both halves are compared with default-constructed ones, so one set field in either is enough
    // to avoid this finding.
    if (rule.from == FromRestriction{} && rule.to == ToRestriction{}) {
      out.push_back(
          {display,
           "this allowed entry has empty `from` and `to`, so every edge is allowed and the "
           "list checks nothing",
           LintCode::kAllowedAdmitsEverything});
    }
    for (std::size_t k = 0; k < index; ++k) {
      if (same_restrictions(list[k], rule)) {
        out.push_back({display,
                       "this allowed entry admits exactly the edges an earlier entry admits; "
                       "delete one",
                       LintCode::kOverlappingAllowed});
        break;
      }
    }
  } else {
    // Of three equal rules at 0, 1 and 2, the first gets no finding and the other two both name
    // rule 0, because the search stops at its first match.
    for (std::size_t k = 0; k < index; ++k) {
      if (same_restrictions(list[k], rule)) {
        out.push_back({display,
                       fmt::format("the restrictions repeat those of `{}`, so this rule can never "
                                   "add a finding; merge the two",
                                   rule_name(list[k])),
                       LintCode::kShadowed});
        break;
      }
    }
  }
  if (graph == nullptr) {
    return;
  }
  // The never-matches findings are made by the shared builder, which names the rule; every
  // finding of this block carries the display name instead (allowed entries by position).
  std::vector<NeverMatches> never;
  // Only a definite kNo is reported. A pattern that is absent, holds a `$` and digit or does not
  // compile answers kUndecided and gives no finding here.
  if (pattern_matches_any(rule.from.path, sources) == PatternAnswer::kNo) {
    js::report_never_matching_pattern(never, rule.name, "from.path");
  }
  if (rule.module && pattern_matches_any(rule.module->path, sources) == PatternAnswer::kNo) {
    js::report_never_matching_pattern(never, rule.name, "module.path");
  }
  // A `reachable` or required rule has its target pattern tried on the modules' own sources; other
  // rules have it tried on the resolved targets of dependencies.
  const bool against_modules = rule.to.reachable.has_value() || family == Family::kRequired;
  if (pattern_matches_any(rule.to.path, against_modules ? sources : resolved) ==
      PatternAnswer::kNo) {
    js::report_never_matching_pattern(never, rule.name, "to.path");
  }
  for (NeverMatches& f : never) {
    out.push_back({display, std::move(f.message), LintCode::kNeverMatches});
  }
  if (family != Family::kAllowed) {
    // A missing severity counts as warn, so such a rule is also advised to move to error when the
    // graph holds no violation under its name.
    const Severity severity = rule.severity.value_or(Severity::kWarn);
    if (severity == Severity::kInfo || severity == Severity::kWarn) {
      const std::string_view name = rule_name(rule);
      const bool violated =
          std::any_of(graph->summary.violations.begin(), graph->summary.violations.end(),
                      [&](const model::Violation& v) { return v.rule.name == name; });
      if (!violated) {
        out.push_back(
            {display,
             fmt::format("severity is {} but the rule has no current violations; raise it "
                         "to error so it cannot regress",
                         model::word_of(severity)),
             LintCode::kSeverityBelowError});
      }
    }
  }
}

struct LifecycleEntry {
  std::string display;
  std::string name;
  const std::string* since;  // null when the key is not set
  const std::string* deprecated;
  const std::string* replaced_by;
};

// The text an optional field holds, or null.
template <class Holder>
const std::string* text_of(const Holder& field) {
  // This is the address of the string inside the caller's field, so the field has to outlive the
  // pointer; a temporary would leave it dangling.
  return field ? &*field : nullptr;
}

}  // namespace

std::string_view lint_code_word(LintCode code) {
  // Indexed by the enumerator's value, so the words must stand in the order of LintCode; a code
  // added at the end without a word here would read past the table.
  constexpr std::string_view kWords[] = {"no-fix",
                                         "fix-restates-name",
                                         "missing-decision-token",
                                         "type-only-on-dotnet",
                                         "allowed-admits-everything",
                                         "overlapping-allowed",
                                         "shadowed",
                                         "never-matches",
                                         "severity-below-error",
                                         "replaced-by-unknown",
                                         "replaced-by-self",
                                         "since-after-deprecated"};
  return kWords[static_cast<std::size_t>(code)];
}

// Splits at whatever is not an ASCII letter or digit and lower-cases the rest; the set leaves the
// result sorted and free of duplicates. "Don't use the UI" gives don, t, the, ui, use, and the
// filler list has `don` and `t` to match such splits.
std::vector<std::string> fix_words(std::string_view text) {
  std::set<std::string> words;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) {
      words.insert(current);
      current.clear();
    }
  };
  for (char32_t c : base::decode_utf8_lossy(text)) {
    if (c == 0x212A) {  // KELVIN SIGN lower-cases to k
      c = 'k';
    }
    if (c == 0x0130) {  // LATIN CAPITAL I WITH DOT lower-cases to i and a combining dot
      current += 'i';
      flush();
      continue;
    }
    // The range test has to come first: the cast keeps just the low byte, so U+0141 would
    // otherwise pass as 0x41, the letter A.
    if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) {
      current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      flush();
    }
  }
  flush();
  return {words.begin(), words.end()};
}

// True when each word of the fix is in the name or is filler. For the name `no-circular`, "Avoid
// circular" restates it, while "Extract an interface" does not, as `extract` is in neither set. A
// fix of filler alone, such as "do not", counts as restating.
bool fix_restates_name(std::string_view name, std::string_view fix) {
  const auto fix_set = fix_words(fix);
  // A fix without ASCII words, such as one in a non-Latin script, gives the loop nothing to
  // refuse, so without this test the answer would be true.
  if (fix_set.empty()) {
    return false;
  }
  const auto name_set = fix_words(name);
  for (const std::string& w : fix_set) {
    // The binary search relies on the sorted order that fix_words returns.
    const bool in_name = std::binary_search(name_set.begin(), name_set.end(), w);
    const bool filler =
        std::find(std::begin(kFillerWords), std::end(kFillerWords), w) != std::end(kFillerWords);
    if (!in_name && !filler) {
      return false;
    }
  }
  return true;
}

// Name and severity are left out of the comparison, so two rules that differ just in those count
// as duplicates.
bool same_restrictions(const Rule& a, const Rule& b) {
  return a.scope == b.scope && a.from == b.from && a.to == b.to && a.module == b.module;
}

// kNo means that the pattern compiled and matched none of the texts, which is also the answer when
// the list of texts is empty.
PatternAnswer pattern_matches_any(const std::optional<model::Patterns>& patterns,
                                  std::span<const std::string_view> texts) {
  if (!patterns) {
    return PatternAnswer::kUndecided;
  }
  const std::string text = model::join_patterns(*patterns);
  // A `$` before a digit, as in `$1`, leaves the answer undecided. The bound `i + 1 < size` also
  // holds for an empty text, where `size() - 1` would wrap around.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '$' && text[i + 1] >= '0' && text[i + 1] <= '9') {
      return PatternAnswer::kUndecided;
    }
  }
  auto compiled = compile_pattern(text);
  if (!compiled) {
    return PatternAnswer::kUndecided;
  }
  for (std::string_view t : texts) {
    if (is_pattern_match(*compiled, t)) {
      return PatternAnswer::kYes;
    }
  }
  return PatternAnswer::kNo;
}

std::vector<LintFinding> lint_configuration(const Configuration& configuration,
                                            const model::GraphDocument* graph,
                                            DecisionTokens decision_tokens) {
  std::vector<LintFinding> out;
  std::vector<std::string_view> sources;
  std::vector<std::string_view> resolved;
  if (graph != nullptr) {
    for (const model::Module& m : graph->modules) {
      sources.push_back(m.source);
      for (const model::Dependency& d : m.dependencies) {
        resolved.push_back(d.resolved);
      }
    }
  }
  const std::pair<std::span<const Rule>, Family> lists[] = {
      {configuration.forbidden, Family::kForbidden},
      {configuration.allowed, Family::kAllowed},
      {configuration.required, Family::kRequired}};
  for (const auto& [list, family] : lists) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      lint_rule(list[i], i, family, list, graph, sources, resolved, decision_tokens, out);
    }
  }

  // Lifecycle: every rule, shorthand and ratchet with a name.
  std::set<std::string, std::less<>> expanded;
  // The generated names are used twice below: to leave such rules out of the entries and to accept
  // the names as `replacedBy` targets.
  for (const LayersShorthand& l : configuration.layers) {
    for (std::string& name : layers_shorthand_rule_names(l)) {
      expanded.insert(std::move(name));
    }
  }
  std::vector<LifecycleEntry> entries;
  for (const auto& [list, family] : lists) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Rule& r = list[i];
      const std::string name(rule_name(r));
      // A rule bearing a generated name gets no entry, since its layers shorthand is entered below
      // under its own name.
      if (r.name && expanded.count(*r.name) != 0) {
        continue;
      }
      entries.push_back({family == Family::kAllowed ? fmt::format("allowed[{}]", i) : name, name,
                         text_of(r.since), text_of(r.deprecated), text_of(r.replaced_by)});
    }
  }
  for (const LayersShorthand& l : configuration.layers) {
    entries.push_back(
        {l.name, l.name, text_of(l.since), text_of(l.deprecated), text_of(l.replaced_by)});
  }
  auto add_arch = [&](const auto& rules) {
    for (const auto& r : rules) {
      entries.push_back({r.name, r.name, text_of(r.metadata.since), text_of(r.metadata.deprecated),
                         text_of(r.metadata.replaced_by)});
    }
  };
  add_arch(configuration.elements);
  add_arch(configuration.slices);
  add_arch(configuration.diagrams);
  for (const Ratchet& r : configuration.ratchets) {
    entries.push_back(
        {r.name, r.name, text_of(r.since), text_of(r.deprecated), text_of(r.replaced_by)});
  }
  std::set<std::string, std::less<>> known(expanded.begin(), expanded.end());
  // The names are complete before the checks start, so `replacedBy` may point at a rule that comes
  // later in the configuration.
  for (const LifecycleEntry& e : entries) {
    known.insert(e.name);
  }
  // Independence shorthands can be named as a replacement but have no entry, so the loop below
  // does not visit them.
  for (const IndependenceShorthand& i : configuration.independence) {
    known.insert(i.name);
  }

  for (const LifecycleEntry& e : entries) {
    if (const std::string* replaced = e.replaced_by) {
      // Tested before the lookup, because the rule's own name is in `known` too and would pass
      // there.
      if (*replaced == e.name) {
        out.push_back({e.display,
                       "`replacedBy` names the rule itself; name the rule that takes over, or "
                       "remove the key",
                       LintCode::kReplacedBySelf});
      } else if (known.count(*replaced) == 0) {
        out.push_back({e.display,
                       fmt::format("`replacedBy` names `{}`, which is no rule, shorthand or "
                                   "ratchet of this configuration; add that rule or correct the "
                                   "name",
                                   *replaced),
                       LintCode::kReplacedByUnknown});
      }
    }
    // Both texts must parse before they are compared; a version that does not parse gives no
    // finding here, and neither do equal versions.
    if (e.since && e.deprecated && parse_version(*e.since) && parse_version(*e.deprecated) &&
        compare_versions(*e.since, *e.deprecated) == Order::kGreater) {
      out.push_back({e.display,
                     fmt::format("`since` {} is later than `deprecated` {}; a rule is deprecated "
                                 "after it arrives, so correct one of the two",
                                 *e.since, *e.deprecated),
                     LintCode::kSinceAfterDeprecated});
    }
  }
  return out;
}

// Gives one line for each finding in the order found, starting like `no-fix allowed[0]:`, and then
// the count.
std::string format_lint_report(const std::vector<LintFinding>& findings) {
  if (findings.empty()) {
    return "config lint: no findings\n";
  }
  std::string out;
  for (const LintFinding& f : findings) {
    out += fmt::format("{} {}: {}\n", lint_code_word(f.code), f.rule, f.message);
  }
  out += fmt::format("config lint: {} finding(s)\n", findings.size());
  return out;
}

}  // namespace aw::config
