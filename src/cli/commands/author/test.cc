// `test` proves each rule's examples on graphs of one edge judged by the rule alone; with
// `--generate` it chooses such examples from the current graph and writes them into the YAML
// configuration in place, then reads the file back and restores it when the examples do not
// come back as written.
#include "cli/commands/author/test.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "base/confined_write.h"
#include "cli/cache/warm_graph.h"
#include "cli/commands.h"
#include "cli/commands/author/examples_editor.h"
#include "cli/commands/author/rule_patterns.h"
#include "cli/commands/relative_path.h"
#include "cli/run/config_loading.h"
#include "cli/utilities.h"
#include "config/pattern_scope_keys.h"
#include "model/json_writer.h"
#include "model/path_text.h"
#include "model/record_codec.h"
#include "rules/evaluate.h"
#include "rules/pattern_cache.h"

namespace aw::cli {

namespace {

constexpr std::size_t kMostExamples = 3;
constexpr std::size_t kMostAllowedCandidates = 200;

CommandOutput generate_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden test --generate: {}\n", message);
  out.exit_code = code;
  return out;
}

Result<rules::EvaluationOutcome> evaluate_alone(model::GraphDocument document,
                                                const config::Configuration& configuration,
                                                const base::CivilDate& date) {
  rules::EvaluationContext evaluation;
  evaluation.today = model::calendar_date_of(date);
  return rules::evaluate_graph(std::move(document), configuration, evaluation);
}

const std::vector<config::Rule>& list_of(const config::Configuration& configuration,
                                         RuleFamily list) {
  switch (list) {
    case RuleFamily::kAllowed:
      return configuration.allowed;
    case RuleFamily::kRequired:
      return configuration.required;
    case RuleFamily::kForbidden:
      break;
  }
  return configuration.forbidden;
}

// "{}" for a real path when one can be made, else the path as given.
std::string real_path_or(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) {
    return buffer;
  }
  return path;
}

// A configuration's examples by the key, as reading the file back finds them.
std::optional<config::Examples> examples_of_first_target(
    const std::vector<ExampleTarget>& targets) {
  if (targets.empty() || !targets.front().rule->examples) {
    return std::nullopt;
  }
  return *targets.front().rule->examples;
}

struct EditRecord {
  std::string key;
  RuleLocator locator;
  config::Examples examples;
  std::string note;  // a comment in the block: why it has no forbidden example
};

// Writes the earlier text back after a failed edit, through the same confined walk as the edit.
// A restore that fails leaves the earlier text in a new file beside the configuration and says
// where.
CommandOutput restore_config_and_report(const base::FileSystem& fs,
                                        const std::string& cwd,
                                        const std::string& path,
                                        const std::string& shown,
                                        const std::string& earlier,
                                        const std::string& message) {
  Status restored = fs.write_confined_file(cwd, path, earlier);
  if (restored.has_value()) {
    return generate_failure(fmt::format("{}; {} is unchanged", message, shown), 2);
  }
  std::string backup;
  for (int n = 0; n < 1000 && backup.empty(); ++n) {
    const std::string candidate =
        n == 0 ? path + ".before-generate" : fmt::format("{}.before-generate.{}", path, n);
    if (::access(candidate.c_str(), F_OK) != 0) {
      backup = candidate;
    }
  }
  if (!backup.empty() && fs.write_confined_file(cwd, backup, earlier).has_value()) {
    return generate_failure(
        fmt::format("{}; restoring {} failed too ({}), so it holds the edited text; its earlier "
                    "text is in {}",
                    message, shown, restored.error().message, backup),
        2);
  }
  return generate_failure(
      fmt::format("{}; restoring {} failed too ({}), so it holds the edited text, and no backup "
                  "of its earlier text could be written beside it",
                  message, shown, restored.error().message),
      2);
}

}  // namespace

model::GraphDocument build_example_graph(const std::vector<Edge>& edges) {
  model::GraphDocument document = model::new_graph_document();
  auto module_of = [&document](const std::string& source) -> model::Module& {
    for (model::Module& module : document.modules) {
      if (module.source == source) {
        return module;
      }
    }
    model::Module module;
    module.source = source;
    module.valid = true;
    document.modules.push_back(std::move(module));
    return document.modules.back();
  };
  for (const Edge& edge : edges) {
    module_of(edge.first);
    module_of(edge.second);
  }
  for (const Edge& edge : edges) {
    model::Dependency dependency;
    dependency.module = edge.second;
    dependency.resolved = edge.second;
    dependency.dependency_types = {model::DependencyType::kLocal};
    dependency.module_system = model::ModuleSystem::kEs6;
    dependency.followable = true;
    dependency.valid = true;
    module_of(edge.first).dependencies.push_back(std::move(dependency));
  }
  return document;
}

config::Configuration single_rule_configuration(const config::Rule& rule,
                                                RuleFamily list,
                                                const config::Configuration& configuration) {
  config::Configuration single;
  switch (list) {
    case RuleFamily::kForbidden:
      single.forbidden.push_back(rule);
      break;
    case RuleFamily::kAllowed:
      single.allowed.push_back(rule);
      single.allowed_severity = configuration.allowed_severity;
      break;
    case RuleFamily::kRequired:
      single.required.push_back(rule);
      break;
  }
  return single;
}

bool example_is_flagged(const config::Rule& rule,
                        RuleFamily list,
                        const config::Configuration& configuration,
                        const Edge& edge,
                        const base::CivilDate& date) {
  Result<rules::EvaluationOutcome> evaluated = evaluate_alone(
      build_example_graph({edge}), single_rule_configuration(rule, list, configuration), date);
  if (!evaluated.has_value()) {
    return false;
  }
  for (const model::Violation& v : evaluated->document.summary.violations) {
    if (v.from != edge.first || (v.to != edge.second && v.to != edge.first)) {
      continue;
    }
    if (list == RuleFamily::kAllowed || v.rule.name == rule.display_name()) {
      return true;
    }
  }
  return false;
}

std::variant<std::vector<ExampleTarget>, CommandOutput> list_example_targets(
    const config::Configuration& configuration, const std::optional<std::string>& key) {
  std::vector<ExampleTarget> all;
  for (RuleFamily list : {RuleFamily::kForbidden, RuleFamily::kAllowed, RuleFamily::kRequired}) {
    const std::vector<config::Rule>& rules = list_of(configuration, list);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      all.push_back(ExampleTarget{&rules[i], list,
                                  list == RuleFamily::kAllowed
                                      ? fmt::format("allowed[{}]", i)
                                      : std::string(rules[i].display_name()),
                                  i});
    }
  }
  if (!key) {
    return all;
  }
  std::vector<ExampleTarget> chosen;
  std::string keys;
  for (const ExampleTarget& target : all) {
    keys += (keys.empty() ? "" : ", ") + target.key;
    if (target.key == *key) {
      chosen.push_back(target);
    }
  }
  if (chosen.empty()) {
    return generate_failure(fmt::format("no rule `{}`; the rules are {}", *key, keys), 3);
  }
  return chosen;
}

std::variant<config::Examples, std::string> derive_rule_examples(
    const config::Rule& rule,
    RuleFamily list,
    const config::Configuration& configuration,
    const model::GraphDocument& graph,
    const base::CivilDate& date) {
  Result<rules::EvaluationOutcome> evaluated =
      evaluate_alone(model::clone_graph_document(graph),
                     single_rule_configuration(rule, list, configuration), date);
  if (!evaluated.has_value()) {
    return evaluated.error().message;
  }
  std::set<Edge> flagged;
  for (const model::Violation& v : evaluated->document.summary.violations) {
    flagged.emplace(v.from, v.to);
  }
  config::Examples examples;
  for (const Edge& edge : flagged) {
    if (examples.forbidden.size() == kMostExamples) {
      break;
    }
    if (edge.first != edge.second && example_is_flagged(rule, list, configuration, edge, date)) {
      examples.forbidden.push_back(edge.first + " -> " + edge.second);
    }
  }
  std::set<Edge> pairs;
  for (const model::Module& module : graph.modules) {
    for (const model::Dependency& dependency : module.dependencies) {
      Edge edge{module.source, dependency.resolved};
      if (flagged.count(edge) == 0) {
        pairs.insert(std::move(edge));
      }
    }
  }
  std::vector<Edge> candidates(pairs.begin(), pairs.end());
  std::string pattern;
  if (rule.module && rule.module->path) {
    pattern = model::join_patterns(*rule.module->path);
  }
  if (pattern.empty() && rule.from.path) {
    pattern = model::join_patterns(*rule.from.path);
  }
  if (!pattern.empty()) {
    std::stable_partition(candidates.begin(), candidates.end(), [&](const Edge& edge) {
      return rules::test_cached_pattern(pattern, edge.first);
    });
  }
  for (std::size_t i = 0; i < candidates.size() && i < kMostAllowedCandidates; ++i) {
    if (examples.allowed.size() == kMostExamples) {
      break;
    }
    if (!example_is_flagged(rule, list, configuration, candidates[i], date)) {
      examples.allowed.push_back(candidates[i].first + " -> " + candidates[i].second);
    }
  }
  return examples;
}

namespace {

// A module path the pattern matches, made from its literal: the literal itself when the pattern
// ends with "$" or names a file; a file `stem` + `extension` under it otherwise.
std::optional<std::string> path_from_pattern(std::string_view pattern,
                                             std::string_view stem,
                                             std::string_view extension,
                                             LiteralChoice choice) {
  const std::optional<std::string> literal = pattern_literal(pattern, choice);
  if (!literal) {
    return std::nullopt;
  }
  std::size_t escapes = 0;
  for (std::size_t i = pattern.size(); i >= 2 && pattern[i - 2] == '\\'; --i) {
    ++escapes;
  }
  const bool anchored_end = pattern.ends_with('$') && escapes % 2 == 0;
  const std::string_view last = std::string_view(*literal).substr(literal->rfind('/') + 1);
  if ((anchored_end || last.find('.') != std::string_view::npos) && !last.empty()) {
    return *literal;
  }
  if (literal->empty() || literal->ends_with('/')) {
    return fmt::format("{}{}{}", *literal, stem, extension);
  }
  return fmt::format("{}/{}{}", *literal, stem, extension);
}

// The most frequent extension of the graph's module names (".ts" when none has one).
std::string usual_extension(const model::GraphDocument& graph) {
  std::map<std::string, std::size_t> counts;
  for (const model::Module& module : graph.modules) {
    const std::string_view source = module.source;
    const std::string_view name = source.substr(source.rfind('/') + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
      ++counts[std::string(name.substr(dot))];
    }
  }
  std::string best = ".ts";
  std::size_t most = 0;
  for (const auto& [extension, count] : counts) {
    if (count > most) {
      best = extension;
      most = count;
    }
  }
  return best;
}

}  // namespace

PatternExample forbidden_example_from_patterns(const config::Rule& rule,
                                               RuleFamily list,
                                               const config::Configuration& configuration,
                                               std::string_view extension,
                                               const base::CivilDate& date) {
  std::string from_pattern;
  if (rule.module && rule.module->path) {
    from_pattern = model::join_patterns(*rule.module->path);
  } else if (rule.from.path) {
    from_pattern = model::join_patterns(*rule.from.path);
  }
  std::string to_pattern = rule.to.path ? model::join_patterns(*rule.to.path) : std::string();
  auto unmade = [](std::string_view pattern) {
    return PatternExample{std::nullopt,
                          fmt::format("no forbidden example: the pattern {} yields no literal "
                                      "path; write one by hand",
                                      pattern)};
  };
  // Each side made with the first and with the last choices, so that a `pathNot` that shuts out
  // one of them (a to side outside the from side's folder) may leave the other.
  std::vector<Edge> candidates;
  for (LiteralChoice from_choice : {LiteralChoice::kFirst, LiteralChoice::kLast}) {
    const std::optional<std::string> from =
        path_from_pattern(from_pattern, "source", extension, from_choice);
    if (!from) {
      return unmade(from_pattern);
    }
    // A to side that names the from side's captures is filled with the from path's.
    const std::string filled = rules::substitute_capture_references(
        to_pattern, rules::capture_cached_pattern(from_pattern, *from));
    for (LiteralChoice to_choice : {LiteralChoice::kFirst, LiteralChoice::kLast}) {
      const std::optional<std::string> to =
          path_from_pattern(filled, "target", extension, to_choice);
      if (!to) {
        return unmade(to_pattern);
      }
      if (list == RuleFamily::kAllowed) {
        // An allowed rule flags what it does not allow: an edge that leaves one of its sides.
        candidates.emplace_back(fmt::format("outside/source{}", extension), *to);
        candidates.emplace_back(*from, fmt::format("outside/target{}", extension));
      } else if (list == RuleFamily::kRequired) {
        // A required rule flags a module of its side whose one edge goes elsewhere.
        candidates.emplace_back(*from, fmt::format("outside/target{}", extension));
      } else {
        candidates.emplace_back(*from, *to);
      }
    }
  }
  for (const Edge& edge : candidates) {
    if (edge.first != edge.second && example_is_flagged(rule, list, configuration, edge, date)) {
      return PatternExample{edge, {}};
    }
  }
  // Today's findings of the rule that are known violations are not "nothing": they are counted.
  std::size_t known = 0;
  for (const config::KnownViolation& entry : configuration.known_violations) {
    known += entry.rule && entry.rule->name == rule.display_name();
  }
  const std::string today =
      known == 0 ? std::string("flags nothing today")
                 : fmt::format("flags nothing new today; {} {} known violation{}", known,
                               known == 1 ? "is a" : "are", known == 1 ? "" : "s");
  return PatternExample{
      std::nullopt,
      fmt::format("no forbidden example: the rule {}, and no edge made from its patterns shows it "
                  "alone (it may need a cycle, a path or more than two paths); write one by hand",
                  today)};
}

namespace {

// Whether the file's extension is yaml or yml, in any case (".yaml" alone has none).
bool names_yaml_file(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return extension == ".yaml" || extension == ".yml";
}

}  // namespace

CommandOutput generate_rule_examples(const RunContext& context,
                                     const TestArgs& args,
                                     const base::FileSystem& fs) {
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);
  const config::Configuration& config = configuration.config;
  auto listed = list_example_targets(config, args.rule);
  if (auto* output = std::get_if<CommandOutput>(&listed)) {
    return std::move(*output);
  }
  const std::vector<ExampleTarget>& targets = std::get<std::vector<ExampleTarget>>(listed);
  auto has_examples = [](const ExampleTarget& target) {
    const auto& examples = target.rule->examples;
    return examples && (!examples->allowed.empty() || !examples->forbidden.empty());
  };
  if (args.rule && has_examples(targets.front()) && !args.force) {
    return generate_failure(
        fmt::format("`{}` already has examples; pass --force to replace them", targets.front().key),
        3);
  }
  cache::WarmGraphRequest request;
  request.graph = args.graph;
  request.no_cache = args.no_cache;
  Result<model::GraphDocument> graph =
      cache::load_warm_graph_document(context, configuration, request);
  if (!graph.has_value()) {
    return generate_failure(graph.error().message, 2);
  }

  // The YAML text the examples will go into, read now so that a rule written elsewhere (one
  // that `extends` brings in, or an item in flow form) is passed over with a line rather than
  // stopping every other rule. A file that cannot be read fails later, where it is written.
  std::optional<std::string> yaml_text;
  if (config.path && names_yaml_file(*config.path)) {
    if (Result<std::string> text = fs.read_file(config.path->string()); text.has_value()) {
      yaml_text = std::move(*text);
    }
  }
  std::string report;
  std::vector<EditRecord> edits;
  const std::string extension = usual_extension(*graph);
  for (const ExampleTarget& target : targets) {
    if (has_examples(target) && !args.force) {
      report += fmt::format("{}: kept its examples (--force replaces them)\n", target.key);
      continue;
    }
    // A single-edge graph carries only the two paths: a rule that also asks for a language, a
    // namespace or a project of its modules could never be proven by it.
    std::vector<std::string_view> unproven =
        config::list_set_scope_keys(target.rule->from.language_scope);
    for (std::string_view key : config::list_set_edge_scope_keys(target.rule->to)) {
      if (std::find(unproven.begin(), unproven.end(), key) == unproven.end()) {
        unproven.push_back(key);
      }
    }
    if (!unproven.empty()) {
      report += fmt::format(
          "{}: left out: it matches on {}, which the single-edge graph of an example does not "
          "carry; write its examples by hand\n",
          target.key, fmt::join(unproven, ", "));
      continue;
    }
    RuleLocator locator = target.list == RuleFamily::kAllowed
                              ? RuleLocator(target.position)
                              : RuleLocator(std::string(target.rule->display_name()));
    if (yaml_text) {
      auto probe = write_examples_into_yaml(*yaml_text, locator, config::Examples{});
      if (auto* refused = std::get_if<ExamplesRefusal>(&probe)) {
        // A rule brought in by `extends` is checked by examples written beside it in its own
        // file, which is not edited here: the examples are given to paste there.
        std::string where =
            "; write them by hand in the rule where it is written (the file `extends` names, or "
            "its item in flow form)";
        auto derived =
            derive_rule_examples(*target.rule, target.list, config, *graph, context.date);
        if (const auto* made = std::get_if<config::Examples>(&derived);
            made != nullptr && (!made->forbidden.empty() || !made->allowed.empty())) {
          Result<std::string> json =
              model::write_json_value(model::to_json_value(*made), model::JsonStyle::kCompact);
          if (json.has_value()) {
            where = fmt::format(
                "; add them to the rule where it is written (the file `extends` names, or its "
                "item in flow form), as its \"examples\": {}",
                *json);
          }
        }
        report +=
            fmt::format("{}: skipped: {} in {}, so its examples are not written there{}\n",
                        target.key, refused->message, config.path->filename().string(), where);
        continue;
      }
    }
    auto derived = derive_rule_examples(*target.rule, target.list, config, *graph, context.date);
    if (auto* error = std::get_if<std::string>(&derived)) {
      return generate_failure(*error, 2);
    }
    config::Examples& examples = std::get<config::Examples>(derived);
    // A rule that flags nothing today still gets a forbidden example, made from its patterns,
    // so that `test` shows it can fire.
    std::string made;
    std::string note;
    if (examples.forbidden.empty()) {
      PatternExample example = forbidden_example_from_patterns(*target.rule, target.list, config,
                                                               extension, context.date);
      if (example.edge) {
        examples.forbidden.push_back(example.edge->first + " -> " + example.edge->second);
        made = " (made from its patterns)";
      } else {
        note = std::move(example.note);
      }
    }
    if (examples.forbidden.empty() && examples.allowed.empty()) {
      report += fmt::format(
          "{}: no edge of the graph makes an example that a single-edge graph proves; write them "
          "by hand\n",
          target.key);
      continue;
    }
    report += fmt::format("{}: {} forbidden{}, {} allowed\n", target.key, examples.forbidden.size(),
                          made, examples.allowed.size());
    if (!note.empty()) {
      report += fmt::format("  {}\n", note);
    }
    edits.push_back(EditRecord{target.key, std::move(locator), std::move(examples), note});
  }
  CommandOutput out;
  if (edits.empty()) {
    out.stdout_text = std::move(report);
    return out;
  }
  if (!config.path) {
    return make_test_generate_stdin_output();
  }
  const std::string path = config.path->string();
  if (!names_yaml_file(*config.path)) {
    out.stdout_text = std::move(report);
    for (const EditRecord& edit : edits) {
      std::string block;
      for (const std::string& line : render_examples_block(0, edit.examples, edit.note)) {
        block += (block.empty() ? "" : "\n") + line;
      }
      out.stdout_text += fmt::format("\n# {}\n{}\n", edit.key, block);
    }
    out.stderr_text = fmt::format(
        "archwarden test --generate: {} is not YAML, so it is not edited; paste the examples "
        "above into it\n",
        path);
    out.exit_code = 3;
    return out;
  }
  // The configuration is edited where its link leads, which must be inside the repository: the
  // check takes the path as it is named, so that a link on its way is judged, not passed.
  // The read, the edit and the restore each go through the confined walk from the repository's
  // root, so a link swapped in after the check is refused or replaced, never written through.
  const run::ConfigSource named = run::find_configuration_file(context, args.config);
  const std::string* named_path = std::get_if<std::string>(&named);
  const std::string edited_path = named_path ? *named_path : path;
  if (Status confined = base::check_confined_edit(context.cwd, edited_path); !confined) {
    return generate_failure(fmt::format("cannot edit {}: {}", path, confined.error().message), 3);
  }
  Result<std::string> earlier = base::read_confined_file(context.cwd, edited_path);
  if (!earlier.has_value()) {
    return generate_failure(fmt::format("cannot read {}: {}", path, earlier.error().message),
                            base::is_confinement_refusal(earlier.error()) ? 3 : 2);
  }
  std::string text = *earlier;
  for (const EditRecord& edit : edits) {
    auto edited = write_examples_into_yaml(text, edit.locator, edit.examples, edit.note);
    if (auto* refused = std::get_if<ExamplesRefusal>(&edited)) {
      return generate_failure(fmt::format("{}: {}; nothing was written", path, refused->message),
                              3);
    }
    text = std::move(std::get<std::string>(edited));
  }
  // The file is replaced whole through a temporary file, where a link inside the repository
  // leads.
  const std::string target = real_path_or(path);
  if (Status written = fs.write_confined_file(context.cwd, edited_path, text);
      !written.has_value()) {
    // Nothing replaced the file, so it holds its earlier text.
    return generate_failure(
        fmt::format("cannot write {}: {}; {} is unchanged", path, written.error().message, path),
        base::is_confinement_refusal(written.error()) ? 3 : 2);
  }
  run::ConfigLoadOutcome reloaded = run::load_command_configuration(context, args.config);
  std::optional<std::string> problem;
  if (std::holds_alternative<run::NothingFound>(reloaded)) {
    problem = "the configuration vanished";
  } else if (const Error* error = std::get_if<Error>(&reloaded)) {
    problem = fmt::format("the edited file does not load ({})", error->message);
  } else {
    const config::Configuration& again = std::get<run::EffectiveConfiguration>(reloaded).config;
    for (const EditRecord& edit : edits) {
      auto found = list_example_targets(again, edit.key);
      std::optional<config::Examples> read;
      if (auto* list = std::get_if<std::vector<ExampleTarget>>(&found)) {
        read = examples_of_first_target(*list);
      }
      if (!read || *read != edit.examples) {
        problem = fmt::format("`{}` reads different examples back after the edit", edit.key);
        break;
      }
    }
  }
  if (problem) {
    return restore_config_and_report(fs, context.cwd, edited_path, path, *earlier, *problem);
  }
  out.stdout_text = std::move(report);
  out.stdout_text += fmt::format("wrote {}; run `archwarden test` to prove them\n",
                                 canonicalize_cli_path(real_path_or(context.cwd), target));
  return out;
}

CommandOutput run_test_command(const RunContext& context, const TestArgs& args) {
  if (args.generate) {
    return generate_rule_examples(context, args, base::local_file_system());
  }
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const config::Configuration& config = std::get<run::EffectiveConfiguration>(loaded).config;
  CommandOutput out;
  std::size_t with_examples = 0;
  std::size_t without = 0;
  std::size_t failures = 0;
  for (RuleFamily list : {RuleFamily::kForbidden, RuleFamily::kAllowed, RuleFamily::kRequired}) {
    for (const config::Rule& rule : list_of(config, list)) {
      if (!rule.examples) {
        ++without;
        continue;
      }
      ++with_examples;
      out.stdout_text += fmt::format("{}\n", rule.display_name());
      auto judge = [&](const std::vector<std::string>& entries, bool must_flag,
                       std::string_view word) {
        for (const std::string& entry : entries) {
          auto edge = parse_edge_text(entry);
          if (!edge) {
            out.stdout_text += fmt::format("  FAIL `{}` is not \"from -> to\"\n", entry);
            ++failures;
            continue;
          }
          const bool ok = example_is_flagged(rule, list, config, *edge, context.date) == must_flag;
          failures += !ok;
          out.stdout_text += fmt::format("  {} {} {} -> {}\n", ok ? "ok  " : "FAIL", word,
                                         edge->first, edge->second);
        }
      };
      judge(rule.examples->forbidden, true, "flags");
      judge(rule.examples->allowed, false, "allows");
    }
  }
  out.stdout_text +=
      fmt::format("\n{} rule(s) with examples, {} failing; {} rule(s) without examples\n",
                  with_examples, failures, without);
  out.exit_code = static_cast<std::uint8_t>(std::min<std::size_t>(failures, 255));
  return out;
}

}  // namespace aw::cli
