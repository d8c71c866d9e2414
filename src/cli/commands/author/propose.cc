// `propose`: drafts one rule (from two globs, from one forbidden edge, or an element rule from a
// selector), judges the draft alone against the current graph and prints it as a YAML fragment
// framed by what it would flag today. Nothing is written.
#include "config/propose.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <variant>

#include "base/confined_write.h"
#include "cli/cache/warm_graph.h"
#include "cli/commands.h"
#include "cli/commands/author/adopt_texts.h"
#include "cli/commands/author/rule_patterns.h"
#include "cli/commands/import/yaml.h"
#include "cli/commands/relative_path.h"
#include "cli/run/config_loading.h"
#include "config/elements_rules.h"
#include "config/pattern_keys.h"
#include "config/yaml_value.h"
#include "model/json_writer.h"
#include "rules/code_index.h"
#include "rules/elements/evaluator.h"
#include "rules/evaluate.h"
#include "rules/family_passes.h"

namespace aw::cli {

namespace {

// Loads the configuration and the graph, then drafts an element rule when a selector is given and
// a dependency rule otherwise. Both paths turn the arguments into a rule value, pass it through a
// config reader, check its patterns or predicates, and only then judge it against the graph, so
// that a bad draft ends in an error and not in an empty result. The YAML text grows in
// stdout_text; a late failure returns a fresh output and drops what was built.
CommandOutput propose_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden propose: {}\n", message);
  out.exit_code = code;
  return out;
}

// "1 module", "0 modules", "3 class objects".
std::string count_phrase(std::size_t n, std::string_view one, std::string_view many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

// Both counts stay 0 when the evaluation reports no liveness entry.
struct DraftOutcome {
  model::GraphDocument document;
  std::uint64_t from_matches = 0;
  std::uint64_t to_matches = 0;
};

// The document judged by a configuration holding the draft alone.
Result<DraftOutcome> evaluate_drafted_rule(const RunContext& context,
                                           model::GraphDocument document,
                                           const config::Rule& rule) {
  // With the draft as the sole rule, the first liveness entry is taken as its own.
  config::Configuration configuration;
  configuration.forbidden.push_back(rule);
  rules::EvaluationContext evaluation;
  evaluation.today = model::calendar_date_of(context.date);
  // The evaluation holds only a pointer to this object, so it has to stay alive until
  // evaluate_graph returns.
  const rules::ArchitectureRulePasses families(context.cwd);
  evaluation.families = &families;
  Result<rules::EvaluationOutcome> evaluated =
      rules::evaluate_graph(std::move(document), configuration, evaluation);
  if (!evaluated.has_value()) {
    return fail(evaluated.error());
  }
  DraftOutcome out;
  out.document = std::move(evaluated->document);
  if (!evaluated->rule_liveness.empty()) {
    out.from_matches = evaluated->rule_liveness.front().from_matches;
    out.to_matches = evaluated->rule_liveness.front().to_matches;
  }
  return out;
}

std::string compact_json(const model::JsonValue& value) {
  // A value that cannot be written becomes the text null, so callers have no error to handle.
  Result<std::string> text = model::write_json_value(value, model::JsonStyle::kCompact);
  return yaml_safe_json(text.has_value() ? *text : std::string("null"));
}

std::string_view kind_word(config::SelectKind kind) {
  return model::word_of(kind);
}

// The document is taken by value because the judging consumes it; the source list and the search
// for the example edge need its modules and so have to come before that.
CommandOutput propose_dependency_rule(const RunContext& context,
                                      const ProposeArgs& args,
                                      model::GraphDocument document) {
  std::vector<std::string> sources;
  sources.reserve(document.modules.size());
  for (const model::Module& module : document.modules) {
    sources.push_back(module.source);
  }
  std::string from_pattern;
  std::string to_pattern;
  std::string comment;
  if (args.from_example) {
    auto edge = parse_edge_text(*args.from_example);
    if (!edge) {
      return propose_failure(
          fmt::format("--from-example `{}` is not \"from -> to\"", *args.from_example), 3);
    }
    const std::string from = forward_slashes(edge->first);
    const std::string to = forward_slashes(edge->second);
    std::tie(from_pattern, to_pattern) = generalise_edge(from, to, sources);
    // Only the wording of the comment depends on this: an edge missing from the graph is still
    // generalised. The comparison is on exact text, so both ends were brought to forward slashes
    // first.
    bool present = false;
    for (const model::Module& module : document.modules) {
      if (module.source != from) {
        continue;
      }
      for (const model::Dependency& dependency : module.dependencies) {
        present = present || dependency.resolved == to;
      }
    }
    comment = fmt::format("generalised from {} -> {}, which {} in the graph today", from, to,
                          present ? "is" : "is not");
  } else {
    from_pattern = glob_to_pattern(args.from.value_or(""), sources);
    to_pattern = glob_to_pattern(args.to.value_or(""), sources);
  }
  // With sides named web and db the default is no-web-to-db.
  const std::string name =
      args.name ? *args.name
                : fmt::format("no-{}-to-{}", side_name(from_pattern), side_name(to_pattern));
  Result<config::Rule> rule = config::read_proposed_rule(config::proposed_rule_value(
      name, side_name(from_pattern), side_name(to_pattern), from_pattern, to_pattern));
  if (!rule.has_value()) {
    return propose_failure(rule.error().message, 3);
  }
  // The engine takes a pattern it cannot compile as one that matches nothing; a configuration
  // load refuses it. The draft is checked as a load checks it, so that it is not offered as a
  // rule that matches nothing today.
  Result<std::vector<config::CompatFinding>> patterns =
      config::check_pattern_keys({*rule}, {}, {}, config::BuildContext{});
  if (!patterns.has_value()) {
    return propose_failure(patterns.error().message, 3);
  }
  Result<DraftOutcome> judged = evaluate_drafted_rule(context, std::move(document), *rule);
  if (!judged.has_value()) {
    return propose_failure(judged.error().message, 3);
  }
  // If violations repeat an edge, it counts once: a -> b, c -> d, a -> b gives two edges. Sorting
  // has to come first, as unique removes only adjacent equals.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const model::Violation& v : judged->document.summary.violations) {
    pairs.emplace_back(v.from, v.to);
  }
  std::stable_sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  CommandOutput out;
  std::string& t = out.stdout_text;
  t = fmt::format(
      "# archwarden propose: `from` matches {}, `to` matches {}; {} would be flagged "
      "today\n",
      count_phrase(judged->from_matches, "module", "modules"),
      count_phrase(judged->to_matches, "dependency", "dependencies"),
      count_phrase(pairs.size(), "edge", "edges"));
  if (!comment.empty()) {
    t += fmt::format("# {}\n", comment);
  }
  // Doubled braces come out as single ones. The name and the patterns are quoted because they can
  // hold characters that YAML would read as syntax.
  t += fmt::format(
      "forbidden:\n  - name: {}\n    severity: error\n    from: {{ path: {} }}\n    to: {{ path: "
      "{} }}\n",
      quote_yaml_scalar(name), yaml_json_literal(from_pattern), yaml_json_literal(to_pattern));
  if (!pairs.empty()) {
    t += "# flagged today:\n";
    // Ten edges are shown and the rest counted: 12 pairs print ten lines and then "and 2 more",
    // while the first line of the output still says 12.
    for (std::size_t i = 0; i < pairs.size() && i < 10; ++i) {
      t += fmt::format("#   {} -> {}\n", pairs[i].first, pairs[i].second);
    }
    if (pairs.size() > 10) {
      t += fmt::format("#   and {} more\n", pairs.size() - 10);
    }
  }
  t += fmt::format(
      "# next: add a comment citing its decision (adr:NNNN) and a fix, then `archwarden test "
      "--generate {}`\n",
      name);
  return out;
}

// Needs args.select to be set, which run_propose_command checks before calling. The graph is only
// read here, so a reference is enough.
CommandOutput propose_element_rule(const ProposeArgs& args, const model::GraphDocument& document) {
  std::optional<model::JsonValue> where;
  std::optional<model::JsonValue> should;
  if (args.where_) {
    Result<model::JsonValue> parsed = config::yaml_to_json_value(*args.where_);
    if (!parsed.has_value()) {
      return propose_failure(fmt::format("--where is not YAML: {}", parsed.error().message), 3);
    }
    where = std::move(*parsed);
  }
  if (args.should) {
    Result<model::JsonValue> parsed = config::yaml_to_json_value(*args.should);
    if (!parsed.has_value()) {
      return propose_failure(fmt::format("--should is not YAML: {}", parsed.error().message), 3);
    }
    should = std::move(*parsed);
  }
  std::string name;
  if (args.name) {
    name = *args.name;
  } else {
    name = slugify_title(fmt::format("{} {}", *args.select, where ? compact_json(*where) : ""));
    // A long condition is cut to 60 bytes. The cut can fall just after a hyphen, so trailing
    // hyphens are stripped afterwards; the other order could leave one.
    if (name.size() > 60) {
      name.resize(60);
    }
    while (!name.empty() && name.back() == '-') {
      name.pop_back();
    }
  }
  // Stays whole after use: the entry below gets a copy and the same object is printed in the
  // fragment, so the selector shown is the one that was judged.
  model::JsonObject select;
  select.append_new("kind", model::JsonValue(*args.select));
  if (where) {
    select.append_new("where", *where);
  }
  model::JsonObject entry;
  entry.append_new("name", model::JsonValue(name));
  entry.append_new("select", model::JsonValue(select));
  if (should) {
    entry.append_new("should", *should);
  } else {
    // Fills `should` when none was given. It does not reach the output: the fragment then omits
    // the key and asks for it.
    model::JsonObject exist;
    exist.append_new("exist", model::JsonValue(true));
    entry.append_new("should", model::JsonValue(std::move(exist)));
  }
  model::JsonArray list;
  list.emplace_back(std::move(entry));
  Result<std::vector<config::ElementRule>> read =
      config::read_element_rules(model::JsonValue(std::move(list)));
  if (!read.has_value()) {
    return propose_failure(read.error().message, 3);
  }
  if (read->empty()) {
    return propose_failure("nothing to draft", 3);
  }
  // A reference into `read`, which must stay alive and unchanged while the rule is in use.
  const config::ElementRule& rule = read->front();
  const rules::CodeLayerIndex index = rules::index_code_layer(document);
  // Runs before the selection, so a predicate refused here is reported as an error and not carried
  // any further.
  if (Status checked = rules::check_element_rule_predicates(index, rule); !checked.has_value()) {
    return propose_failure(checked.error().message, 3);
  }
  rules::ElementEvaluationContext evaluation{index, rule.name, {}, {}, {}};
  Result<std::vector<rules::ElementRef>> selected =
      rules::select_elements(evaluation, rule.select, rules::IncludeReferenced::kNo);
  if (!selected.has_value()) {
    return propose_failure(selected.error().message, 3);
  }
  // A set gives sorted names without repeats, so the count and the sample stand for distinct full
  // names: two elements sharing one count once.
  std::set<std::string> names;
  for (const rules::ElementRef& element : *selected) {
    names.insert(rules::element_full_name(element));
  }
  const std::string kind(kind_word(rule.select.kind));
  CommandOutput out;
  std::string& t = out.stdout_text;
  t = fmt::format("# archwarden propose: {} selected today",
                  count_phrase(names.size(), kind + " object", kind + " objects"));
  if (!names.empty()) {
    std::string sample;
    std::size_t n = 0;
    for (const std::string& selected_name : names) {
      // n is compared before it grows: values 0 to 9 append a name, and the eleventh pass, with n
      // at 10, stops. The count printed before the sample still covers all names.
      if (n++ == 10) {
        break;
      }
      sample += (sample.empty() ? "" : ", ") + selected_name;
    }
    t += "; sample: " + sample;
  }
  t += "\n";
  t += fmt::format("elements:\n  - name: {}\n    severity: error\n    select: {}\n",
                   quote_yaml_scalar(name), compact_json(model::JsonValue(select)));
  if (!should) {
    t += "# add `should`: what every selected object must satisfy, such as { beSealed: true }; "
         "`--should` shows what would fail today\n";
  } else {
    t += fmt::format("    should: {}\n", compact_json(*should));
    // The rule read above already carries the `should` that was given, so judging it yields the
    // findings directly.
    Result<rules::ElementRuleOutcome> judged = rules::evaluate_element_rule(index, rule);
    if (!judged.has_value()) {
      return propose_failure(judged.error().message, 3);
    }
    // The number of failing entries is printed in full, while the list after it stops at ten
    // names.
    std::vector<std::string> failing;
    for (const rules::ElementFinding& finding : judged->findings) {
      if (!finding.passed) {
        failing.push_back(finding.display_name);
      }
    }
    t += fmt::format("# {} of {} fail `should` today", failing.size(), names.size());
    if (!failing.empty()) {
      std::string listed;
      for (std::size_t i = 0; i < failing.size() && i < 10; ++i) {
        listed += (i == 0 ? "" : ", ") + failing[i];
      }
      t += ": " + listed;
    }
    t += "\n";
  }
  t += "# next: add a comment citing its decision (adr:NNNN) and a fix\n";
  return out;
}

}  // namespace

CommandOutput run_propose_command(const RunContext& context, const ProposeArgs& args) {
  auto loaded = run::require_command_configuration(context, args.config);
  // The variant holds either a finished output, handed back with its own exit code, or the
  // configuration that std::get takes out below.
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  cache::WarmGraphRequest request;
  request.graph = args.graph;
  request.no_cache = args.no_cache;
  Result<model::GraphDocument> graph = cache::load_warm_graph_document(
      context, std::get<run::EffectiveConfiguration>(loaded), request);
  if (!graph.has_value()) {
    // A confinement refusal ends with 3, the code the drafting failures also use; any other
    // failure to load the graph ends with 2.
    return propose_failure(graph.error().message,
                           base::is_confinement_refusal(graph.error()) ? 3 : 2);
  }
  // The selector decides: when it is given, the globs and the example edge are not looked at.
  if (args.select) {
    return propose_element_rule(args, *graph);
  }
  return propose_dependency_rule(context, args, std::move(*graph));
}

}  // namespace aw::cli
