// The rule-family pass and the violations of element, diagram and slice rules.
#include "rules/families.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "config/config_file.h"
#include "model/violation_id.h"
#include "rules/elements/evaluator.h"
#include "rules/slices.h"

namespace aw::rules {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Set by hand, together with the key, in the one predicate that `diagram_rule_as_element_rule`
// builds in code instead of reading it from a configuration.
constexpr std::size_t kAdhereEntry = 76;

// Puts the raw values of the rules back into one JSON array, the form the `read_*_rules` functions
// take. The values are copied because the configuration is const; no rules give an empty array,
// not null.
JsonValue list_value(const std::vector<config::ArchitectureRule>& rules) {
  JsonArray out;
  for (const config::ArchitectureRule& r : rules) {
    out.emplace_back(JsonValue(r.value));
  }
  return JsonValue(std::move(out));
}

// Finds the decision a comment refers to: the first "adr:" and the letters, digits and colons
// right after it. "values stay put, see adr:0042, later adr:7" gives "adr:0042", because the comma
// ends the run.
std::optional<std::string> decision_of(const std::optional<std::string>& comment) {
  if (!comment) {
    return std::nullopt;
  }
  std::size_t at = comment->find("adr:");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  // The scan starts at the marker itself, whose four characters all pass the test below, so `end -
  // at` is at least 4 afterwards.
  std::size_t end = at;
  while (end < comment->size()) {
    char c = (*comment)[end];
    // Plain ASCII ranges keep the result independent of the locale, and bytes of other characters
    // end the word.
    bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':';
    if (!word) {
      break;
    }
    ++end;
  }
  // Exactly 4 means that nothing follows the marker. The search does not go on to a later one:
  // "adr: or adr:7" gives no decision.
  if (end - at <= 4) {
    return std::nullopt;
  }
  return comment->substr(at, end - at);
}

// One rule as it is listed in the record of used rules. A missing comment or fix leaves its key
// out instead of writing null, and the order of the appends is the order of the keys in the text.
JsonValue summary_value(std::string_view name,
                        model::Severity severity,
                        const std::optional<std::string>& comment,
                        const std::optional<std::string>& fix) {
  JsonObject o;
  o.append_new("name", JsonValue(name));
  o.append_new("severity", JsonValue(model::word_of(severity)));
  if (comment) {
    o.append_new("comment", JsonValue(*comment));
  }
  if (fix) {
    o.append_new("fix", JsonValue(*fix));
  }
  return JsonValue(std::move(o));
}

// A missing key or a value that is not a string reads as empty, so the sort of the violations
// needs no special case. The view points into `violation` and must not outlive it.
std::string_view text_of(const JsonValue& violation, std::string_view key) {
  const JsonValue* v = violation.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string_view();
}

std::string_view rule_name_of(const JsonValue& violation) {
  const JsonValue* rule = violation.find("rule");
  return rule != nullptr ? text_of(*rule, "name") : std::string_view();
}

}  // namespace

// Rules with severity "ignore" count too, so a true result does not mean that any rule will be
// evaluated.
bool has_rule_families(const config::Configuration& configuration) {
  return !configuration.elements.empty() || !configuration.slices.empty() ||
         !configuration.diagrams.empty();
}

// Lets diagram rules run through `collect_element_rule_violations`. Their violations therefore
// have the type "element", and the condition in their ids is the key set here. As `because` stays
// unset, `element_rule_comment` passes the rule's own comment on unchanged.
config::ElementRule diagram_rule_as_element_rule(const config::DiagramRule& rule) {
  config::ElementRule out;
  out.metadata = rule.metadata;
  out.name = rule.name;
  out.select = rule.select;
  config::PredicateTerm term;
  term.key = "adhereToPlantUmlDiagram";
  term.entry = kAdhereEntry;
  term.argument = config::DiagramArgument{rule.adhere_to};
  out.should = config::ElementExpression{std::move(term)};
  return out;
}

// The joined text is also what `decision_of` later searches. The comment comes first, so its
// marker wins, and one in `because` is found only when the comment has none.
std::optional<std::string> element_rule_comment(const config::ElementRule& rule) {
  const auto& comment = rule.metadata.comment;
  if (rule.because && comment) {
    return fmt::format("{} (because {})", *comment, *rule.because);
  }
  if (rule.because) {
    return "because " + *rule.because;
  }
  return comment;
}

// Only the path of first items counts: not(all(beSealed, beStatic)) gives "not beSealed". The
// argument of the predicate is not part of the text. The text goes into the violation ids, so
// changing how it is built changes the ids of existing violations.
std::string should_text(const config::ElementExpression& expression) {
  using E = config::ElementExpression;
  std::string prefix;
  const E* at = &expression;
  // Lists give their first item's text and negations prefix "not "; walked as a loop.
  for (;;) {
    if (const auto* all = std::get_if<E::All>(&at->node)) {
      if (all->items.empty()) {
        // An empty list has no first item, so the text is just the negations met so far, which may
        // be empty.
        return prefix;
      }
      at = &all->items.front();
    } else if (const auto* any = std::get_if<E::Any>(&at->node)) {
      if (any->items.empty()) {
        return prefix;
      }
      at = &any->items.front();
    } else if (const auto* negation = std::get_if<E::Not>(&at->node)) {
      prefix += "not ";
      at = &*negation->item;
    } else {
      // The three other node kinds are handled above, so the node must hold a predicate here;
      // `std::get` would throw otherwise.
      return prefix + std::get<config::PredicateTerm>(at->node).key;
    }
  }
}

// `condition` goes into the id alone and gets no key of its own. Severity, comment and fix are not
// part of the id, so editing them keeps the id of a violation stable.
JsonValue make_family_violation(std::string_view rule,
                                model::Severity severity,
                                const std::optional<std::string>& comment,
                                const std::optional<std::string>& fix,
                                std::string_view type,
                                std::string_view from,
                                std::string_view to,
                                std::string_view condition) {
  JsonObject o;
  o.append_new("from", JsonValue(from));
  o.append_new("to", JsonValue(to));
  o.append_new("type", JsonValue(type));
  JsonObject r;
  r.append_new("name", JsonValue(rule));
  r.append_new("severity", JsonValue(model::word_of(severity)));
  o.append_new("rule", JsonValue(std::move(r)));
  o.append_new("id", JsonValue(model::compute_violation_id(rule, from, to, condition)));
  if (comment) {
    o.append_new("comment", JsonValue(*comment));
  }
  if (fix) {
    o.append_new("fix", JsonValue(*fix));
  }
  // Taken from the comment as passed in, which for element rules already includes the `because`
  // text.
  if (auto decision = decision_of(comment)) {
    o.append_new("decision", JsonValue(*decision));
  }
  return JsonValue(std::move(o));
}

// Appends to both lists without clearing them, so the caller can gather many rules into one
// result. If the evaluation fails, the error is returned before anything is appended.
Status collect_element_rule_violations(const CodeLayerIndex& index,
                                       const config::ElementRule& rule,
                                       JsonArray& violations,
                                       std::vector<model::VacuousRule>& vacuous) {
  AW_TRY(ElementRuleOutcome outcome, evaluate_element_rule(index, rule));
  std::optional<std::string> comment = element_rule_comment(rule);
  std::string condition = should_text(rule.should);
  auto add = [&](std::string_view from, std::string_view to) {
    violations.push_back(make_family_violation(rule.name, rule.metadata.severity, comment,
                                               rule.metadata.fix, "element", from, to, condition));
  };
  if (outcome.vacuous) {
    vacuous.push_back({rule.name, "select", std::nullopt});
  }
  if (outcome.empty_selection_failed) {
    // With nothing selected there is no element to name, so both ends are empty and the id rests
    // on the rule and its condition.
    add("", "");
  }
  for (const ElementFinding& f : outcome.findings) {
    if (!f.passed) {
      // The violation starts at the element's file when that is known, else at its name; the
      // target is the name in both cases.
      add(f.file ? *f.file : f.display_name, f.display_name);
    }
  }
  return ok();
}

// Works in two steps: the findings first become records that settle both ends and the edges of
// each violation, then each record is turned into JSON with its edges as `via`.
Status collect_slice_rule_violations(const CodeLayerIndex& index,
                                     const config::SliceRule& rule,
                                     JsonArray& violations,
                                     std::vector<model::VacuousRule>& vacuous) {
  AW_TRY(SliceRuleOutcome outcome, evaluate_slice_rule(index, rule));
  if (outcome.vacuous) {
    vacuous.push_back({rule.name, "select", std::nullopt});
  }
  for (std::size_t i : outcome.unmatched_ignores) {
    // The index is the entry's position in the rule's ignore list, so the first entry gives
    // "graph.ignore[0]".
    vacuous.push_back({rule.name, fmt::format("graph.ignore[{}]", i), std::nullopt});
  }
  // Maps each member to its slice so that an edge's target can be looked up below. The views point
  // into `outcome`, which has to stay unchanged while the map is in use.
  std::map<std::string_view, std::string_view> slice_of;
  for (const auto& [slice, members] : outcome.slices) {
    for (const std::string& m : members) {
      slice_of[m] = slice;  // the last slice in name order wins
    }
  }
  // Holds views and pointers into `outcome` and owns no text or edge, so a record must not leave
  // this function.
  struct Record {
    std::string_view from, to, condition;
    std::vector<const MemberEdge*> edges;
  };
  std::vector<Record> records;
  for (const SliceFinding& f : outcome.findings) {
    std::string_view first = f.slices.empty() ? std::string_view() : f.slices[0];
    // A cycle stays one violation with all its edges, from its first slice to its second. With a
    // single slice the target is empty.
    if (f.condition == config::SliceCondition::kBeFreeOfCycles) {
      Record r{first,
               f.slices.size() > 1 ? std::string_view(f.slices[1]) : std::string_view(),
               "beFreeOfCycles",
               {}};
      for (const MemberEdge& e : f.edges) {
        r.edges.push_back(&e);
      }
      records.push_back(std::move(r));
      continue;
    }
    // A dependency finding is split by target slice. With edges a/x -> b/y, a/x -> c/z and a/w ->
    // b/q, slice a gives two records: to b with two edges, and to c with one. The map yields the
    // targets in name order.
    std::map<std::string_view, std::vector<const MemberEdge*>> groups;
    for (const MemberEdge& e : f.edges) {
      auto it = slice_of.find(e.second);
      // A target that belongs to no slice goes into the group with the empty name instead of being
      // dropped.
      groups[it == slice_of.end() ? std::string_view() : it->second].push_back(&e);
    }
    for (auto& [to, edges] : groups) {
      records.push_back({first, to, "notDependOnEachOther", std::move(edges)});
    }
  }
  for (const Record& r : records) {
    JsonValue v = make_family_violation(rule.name, rule.metadata.severity, rule.metadata.comment,
                                        rule.metadata.fix, "slice", r.from, r.to, r.condition);
    JsonArray via;
    for (const MemberEdge* e : r.edges) {
      JsonObject step;
      step.append_new("name", JsonValue(fmt::format("{} -> {}", e->first, e->second)));
      step.append_new("dependencyTypes", JsonValue(JsonArray{}));
      via.emplace_back(std::move(step));
    }
    // Added after the shared keys, so `via` comes last in the object, behind `decision` if there
    // is one.
    v.as_object().append_new("via", JsonValue(std::move(via)));
    violations.push_back(std::move(v));
  }
  return ok();
}

namespace {

// A generic lambda, since the three rule types have nothing in common here but `metadata`.
constexpr auto is_active = [](const auto& rule) {
  return rule.metadata.severity != model::Severity::kIgnore;
};

// Source mode reads .NET code into modules only: a run whose .NET part is read so, and whose
// code layer holds no type of an assembly, has nothing the element rules could look at.
bool lacks_dotnet_code_layer(const model::GraphDocument& document,
                             const config::Configuration& configuration) {
  if (!configuration.dotnet || configuration.dotnet->mode != config::ExtractionMode::kSource) {
    return false;
  }
  if (!document.code) {
    return true;
  }
  // A single type with an assembly is enough to go on. A code layer with no types at all counts as
  // lacking, because `none_of` is true for an empty range.
  return std::none_of(document.code->types.begin(), document.code->types.end(),
                      [](const model::TypeElement& t) { return t.assembly.has_value(); });
}

}  // namespace

Result<FamiliesResult> evaluate_rule_families(const model::GraphDocument& document,
                                              const config::Configuration& configuration,
                                              const std::string& repository_root) {
  CodeLayerIndex index = index_code_layer(document);
  // A bare file name has no parent path; `diagram_base` then stays as the index set it. This must
  // come before the search for the repository root, which starts from that folder.
  if (!configuration.sources.empty()) {
    std::filesystem::path parent = configuration.sources.front().parent_path();
    if (!parent.empty()) {
      index.diagram_base = parent.string();
    }
  }
  index.repository_root = repository_root;
  if (index.repository_root.empty()) {
    std::error_code ec;
    // This overload reports failure through `ec` instead of throwing. Normalizing removes the "."
    // that stands for the working folder: "/w/." becomes "/w/".
    std::filesystem::path start =
        std::filesystem::absolute(index.diagram_base.empty() ? "." : index.diagram_base, ec);
    index.repository_root = config::find_repository_root(start.lexically_normal().string());
  }

  // All three lists are read before any rule runs, so a slice rule that cannot be read fails the
  // pass before the first element rule is evaluated. Ignored rules are read too and can fail it in
  // the same way.
  AW_TRY(std::vector<config::ElementRule> elements,
         config::read_element_rules(list_value(configuration.elements)));
  AW_TRY(std::vector<config::DiagramRule> diagrams,
         config::read_diagram_rules(list_value(configuration.diagrams)));
  AW_TRY(std::vector<config::SliceRule> slices,
         config::read_slice_rules(list_value(configuration.slices)));

  FamiliesResult out;
  // Rules that are all ignored would check nothing in any mode, so they must not bring up the
  // warning.
  const bool any_active = std::any_of(elements.begin(), elements.end(), is_active) ||
                          std::any_of(diagrams.begin(), diagrams.end(), is_active) ||
                          std::any_of(slices.begin(), slices.end(), is_active);
  if (any_active && lacks_dotnet_code_layer(document, configuration)) {
    out.warnings.emplace_back(kElementRulesNeedCompiledMode);
    return out;
  }
  // Elements, diagrams, slices: this order is the order of the vacuous entries and decides between
  // violations with equal sort keys. An error returns at once, and what was gathered until then is
  // dropped.
  for (const config::ElementRule& rule : elements) {
    if (rule.metadata.severity != model::Severity::kIgnore) {
      AW_TRY(collect_element_rule_violations(index, rule, out.violations, out.vacuous));
    }
  }
  for (const config::DiagramRule& rule : diagrams) {
    if (rule.metadata.severity != model::Severity::kIgnore) {
      AW_TRY(collect_element_rule_violations(index, diagram_rule_as_element_rule(rule),
                                             out.violations, out.vacuous));
    }
  }
  for (const config::SliceRule& rule : slices) {
    if (rule.metadata.severity != model::Severity::kIgnore) {
      AW_TRY(collect_slice_rule_violations(index, rule, out.violations, out.vacuous));
    }
  }
  // Stability matters because one slice rule can report the same pair of slices for both of its
  // conditions; those two keep the order in which they were found.
  std::stable_sort(out.violations.begin(), out.violations.end(),
                   [](const JsonValue& a, const JsonValue& b) {
                     auto key = [](const JsonValue& v) {
                       // The tuple holds views into the two values, so comparing copies no text;
                       // string views compare byte by byte.
                       return std::tuple(rule_name_of(v), text_of(v, "from"), text_of(v, "to"));
                     };
                     return key(a) < key(b);
                   });
  return out;
}

// Lists ignored rules as well, with their severity. The keys come out as elements, slices,
// diagrams, which is not the order of evaluation.
Result<JsonValue> rule_families_to_value(const config::Configuration& configuration) {
  JsonObject out;
  if (!configuration.elements.empty()) {
    AW_TRY(std::vector<config::ElementRule> elements,
           config::read_element_rules(list_value(configuration.elements)));
    JsonArray list;
    for (const config::ElementRule& r : elements) {
      JsonValue v =
          summary_value(r.name, r.metadata.severity, element_rule_comment(r), r.metadata.fix);
      // `because` appears twice on purpose of the format: inside the joined comment and again as a
      // key of its own.
      if (r.because) {
        v.as_object().append_new("because", JsonValue(*r.because));
      }
      list.push_back(std::move(v));
    }
    out.append_new("elements", JsonValue(std::move(list)));
  }
  auto summaries = [](const auto& rules) {
    JsonArray list;
    for (const auto& r : rules) {
      list.push_back(
          summary_value(r.name, r.metadata.severity, r.metadata.comment, r.metadata.fix));
    }
    return JsonValue(std::move(list));
  };
  if (!configuration.slices.empty()) {
    AW_TRY(std::vector<config::SliceRule> slices,
           config::read_slice_rules(list_value(configuration.slices)));
    out.append_new("slices", summaries(slices));
  }
  if (!configuration.diagrams.empty()) {
    AW_TRY(std::vector<config::DiagramRule> diagrams,
           config::read_diagram_rules(list_value(configuration.diagrams)));
    out.append_new("diagrams", summaries(diagrams));
  }
  return JsonValue(std::move(out));
}

// Severity is not looked at, so the files of ignored rules are listed too. The paths of diagram
// rules are taken as written, and two spellings of one file stay two entries.
Result<std::vector<std::string>> list_diagram_files(const config::Configuration& configuration) {
  std::vector<std::string> paths;
  AW_TRY(std::vector<config::ElementRule> elements,
         config::read_element_rules(list_value(configuration.elements)));
  for (const config::ElementRule& r : elements) {
    collect_diagram_paths(r.should, paths);
  }
  AW_TRY(std::vector<config::DiagramRule> diagrams,
         config::read_diagram_rules(list_value(configuration.diagrams)));
  for (const config::DiagramRule& r : diagrams) {
    paths.push_back(r.adhere_to);
  }
  std::sort(paths.begin(), paths.end());
  // `std::unique` only removes equal neighbours, so it relies on the sort before it.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

}  // namespace aw::rules
