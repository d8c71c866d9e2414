// `place`: the folders where a new module with given edges would break no new error rule.
//
// The new module is written into a copy of the graph once per folder that holds modules of its
// language, and a copy is evaluated whole; a folder is ruled out by the error violations that
// the graph did not already have.
//
// Most folders need no evaluation of their own. When nothing imports the new module, nothing
// reaches it: its folder can change the evaluation only through what the rules read of its
// path, which is what the configuration's texts, read as patterns, find in it (whether each
// matches, what it captures where a rule reads captures back, and whether the path equals one
// of them), and whether some dependency already names that path. Folders whose paths look the
// same to every such text give the same evaluation up to the path's own text, so one evaluation
// answers for all of them.
//
// Importers make the new module a target, which adds two ways for its path to be read. A rule
// side that names a capture ("$1") is filled with the captures of another module's match and
// then tested on the new path: every such filled pattern the graph's modules can give joins the
// texts. And the walks that find cycles and paths take each module's targets in the order of
// their texts, so where the new path falls among each importer's targets joins the kind.
// Configurations whose answer depends on more than the path (folder metrics, element, slice and
// diagram rules) are evaluated folder by folder.
#include "cli/commands/query/place.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>

#include "base/confined_write.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/cache/warm_graph.h"
#include "cli/commands.h"
#include "cli/commands/query/hypothetical_import.h"
#include "cli/commands/relative_path.h"
#include "cli/run/config_loading.h"
#include "cli/run/reporting.h"
#include "model/graph_document.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/path_text.h"
#include "model/record_codec.h"
#include "rules/evaluate.h"
#include "rules/family_passes.h"
#include "rules/pattern_cache.h"

namespace aw::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

CommandOutput failure(std::string message, std::uint8_t exit_code = 2) {
  return CommandOutput{{}, "archwarden place: " + message + "\n", exit_code};
}

std::string_view default_name(model::Language language) {
  switch (language) {
    case model::Language::kTypeScript:
      return "new-module.ts";
    case model::Language::kJavaScript:
      return "new-module.js";
    case model::Language::kDotnet:
      return "NewModule.cs";
    case model::Language::kPython:
      break;
  }
  return "new_module.py";
}

bool is_script_language(model::Language language) {
  return language == model::Language::kTypeScript || language == model::Language::kJavaScript;
}

std::vector<std::string> split_entries(const std::vector<std::string>& values) {
  std::vector<std::string> entries;
  for (const std::string& value : values) {
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t comma = value.find(',', start);
      if (comma == std::string::npos) {
        comma = value.size();
      }
      entries.emplace_back(value.substr(start, comma - start));
      start = comma + 1;
    }
  }
  return entries;
}

bool is_regular_file(const RunContext& context, const std::string& path) {
  std::error_code error;
  const std::string file =
      path.starts_with('/') ? path : (std::filesystem::path(context.cwd) / path).string();
  return std::filesystem::is_regular_file(file, error);
}

// The rule name and key of each error-severity violation of an evaluated graph, or the
// engine's error.
using RuleAndKey = std::pair<std::string, std::string>;
Result<std::vector<RuleAndKey>> error_violations(model::GraphDocument document,
                                                 const config::Configuration& configuration,
                                                 const RunContext& context) {
  rules::EvaluationContext evaluation;
  evaluation.today = model::calendar_date_of(context.date);
  evaluation.validate = true;
  evaluation.liveness = false;
  evaluation.metrics = false;
  const rules::ArchitectureRulePasses families(context.cwd);
  evaluation.families = &families;
  Result<rules::EvaluationOutcome> evaluated =
      rules::evaluate_graph(std::move(document), configuration, evaluation);
  if (!evaluated.has_value()) {
    return fail(evaluated.error());
  }
  std::vector<RuleAndKey> found;
  for (const model::Violation& violation : evaluated->document.summary.violations) {
    if (violation.rule.severity == model::Severity::kError) {
      Result<std::string> key = violation_key(violation);
      if (!key.has_value()) {
        return fail(key.error());
      }
      found.emplace_back(violation.rule.name, std::move(*key));
    }
  }
  return found;
}

// Every text of a JSON value, depth first with an explicit stack.
void collect_texts(const JsonValue& root, std::set<std::string>& out) {
  std::vector<const JsonValue*> stack{&root};
  while (!stack.empty()) {
    const JsonValue* value = stack.back();
    stack.pop_back();
    if (value->is_string()) {
      out.emplace(value->as_string());
    } else if (value->is_array()) {
      for (const JsonValue& element : value->as_array()) {
        stack.push_back(&element);
      }
    } else if (value->is_object()) {
      for (const auto& member : value->as_object()) {
        stack.push_back(&member.value());
      }
    }
  }
}

// A side given as a list is matched as one pattern, its items joined: what that pattern matches
// and captures is read as well as each item's.
void add_joined_sides(const config::Rule& rule, std::set<std::string>& out) {
  auto add = [&out](const model::Patterns& patterns) {
    out.insert(model::join_patterns(patterns));
  };
  if (rule.from.path) {
    add(*rule.from.path);
  }
  if (rule.from.path_not) {
    add(*rule.from.path_not);
  }
  if (rule.to.path) {
    add(*rule.to.path);
  }
  if (rule.to.path_not) {
    add(*rule.to.path_not);
  }
  if (rule.module && rule.module->path) {
    add(*rule.module->path);
  }
  if (rule.module && rule.module->path_not) {
    add(*rule.module->path_not);
  }
}

// The texts a rule may test a module's path with: every text of the rules, the known
// violations, the options and the configuration object as written.
std::vector<std::string> configuration_texts(const config::Configuration& configuration) {
  std::set<std::string> texts;
  for (const auto* list : {&configuration.forbidden, &configuration.allowed,
                           &configuration.required}) {
    for (const config::Rule& rule : *list) {
      collect_texts(model::to_json_value(rule), texts);
      add_joined_sides(rule, texts);
    }
  }
  for (const config::KnownViolation& known : configuration.known_violations) {
    collect_texts(model::to_json_value(known), texts);
  }
  if (configuration.options_value) {
    collect_texts(*configuration.options_value, texts);
  }
  if (Result<JsonValue> written = model::parse_json(configuration.compact_value)) {
    collect_texts(*written, texts);
  }
  return {texts.begin(), texts.end()};
}

// Which parts of a match the rules can read back: a rule side whose pattern names a capture
// ("$1", or "$0" for the whole match) reads that part of the other side's match.
struct CaptureUse {
  bool groups = false;
  bool whole = false;
};
CaptureUse capture_use(const std::vector<std::string>& texts) {
  CaptureUse use;
  for (const std::string& text : texts) {
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
      if (at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
        use.groups = true;
        use.whole = use.whole || text[at + 1] == '0';
      }
    }
  }
  return use;
}

// What the evaluation can see of a new module's path: for each text, whether it is the path,
// whether it matches the path as a pattern and, where the rules read captures back, the parts
// of the match they read. Each part carries its length.
std::string path_signature(const std::string& path,
                           const std::vector<std::string>& texts,
                           const std::vector<rules::PatternHandle>& patterns,
                           CaptureUse use) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += texts[i] == path ? '=' : '-';
    if (patterns[i] == nullptr) {
      continue;
    }
    if (!use.groups) {
      out += patterns[i]->is_match(path) ? 'm' : '.';
      continue;
    }
    std::vector<std::string> captures = patterns[i]->captures(path);
    out += captures.empty() ? '.' : 'm';
    for (std::size_t k = use.whole ? 0 : 1; k < captures.size(); ++k) {
      out += std::to_string(captures[k].size());
      out += ':';
      out += captures[k];
    }
    out += ';';
  }
  return out;
}

bool names_capture(std::string_view text) {
  for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
      return true;
    }
  }
  return false;
}

// What a new module with importers shows of its path beyond its signature.
struct ImportedView {
  // The configuration's texts that name a capture.
  std::vector<std::string> filling;
  // Those texts filled with every capture list a rule pattern takes from a graph module.
  std::vector<rules::PatternHandle> filled;
  // Each importer's sorted, distinct targets.
  std::vector<std::vector<std::string_view>> importer_targets;
};

ImportedView imported_view(const PlaceRequest& request,
                           const std::vector<std::string>& texts,
                           const std::vector<rules::PatternHandle>& patterns,
                           CaptureUse use) {
  ImportedView view;
  const model::GraphDocument& graph = *request.graph;
  for (const std::string& importer : request.importers) {
    std::vector<std::string_view> targets;
    for (const model::Module& module : graph.modules) {
      if (module.source == importer) {
        for (const model::Dependency& dependency : module.dependencies) {
          targets.push_back(dependency.resolved);
        }
      }
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    view.importer_targets.push_back(std::move(targets));
  }
  if (!use.groups) {
    return view;
  }
  for (const std::string& text : texts) {
    if (names_capture(text)) {
      view.filling.push_back(text);
    }
  }
  // The captures come from the rules' own patterns, not from known violations or options.
  std::set<std::string> rule_texts;
  for (const auto* list : {&request.configuration->forbidden, &request.configuration->allowed,
                           &request.configuration->required}) {
    for (const config::Rule& rule : *list) {
      collect_texts(model::to_json_value(rule), rule_texts);
      add_joined_sides(rule, rule_texts);
    }
  }
  std::set<std::vector<std::string>> capture_lists;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (patterns[i] == nullptr || !rule_texts.contains(texts[i])) {
      continue;
    }
    for (const model::Module& module : graph.modules) {
      std::vector<std::string> captures = patterns[i]->captures(module.source);
      if (captures.size() > 1 || (use.whole && !captures.empty())) {
        if (!use.whole) {
          captures[0].clear();
        }
        capture_lists.insert(std::move(captures));
      }
    }
  }
  std::set<std::string> filled;
  for (const std::string& text : view.filling) {
    for (const std::vector<std::string>& captures : capture_lists) {
      filled.insert(rules::substitute_capture_references(text, captures));
    }
  }
  for (const std::string& text : filled) {
    view.filled.push_back(rules::get_cached_pattern(text));
  }
  return view;
}

// The part of an imported new module's kind its signature leaves out: whether each filled
// pattern matches the path, whether each capture-naming text filled with the path's own
// captures does, and where the path falls among each importer's targets.
std::string imported_signature(const std::string& path,
                               const ImportedView& view,
                               const std::vector<rules::PatternHandle>& patterns) {
  std::string out = "|";
  for (const rules::PatternHandle& pattern : view.filled) {
    out += pattern != nullptr && pattern->is_match(path) ? 'm' : '.';
  }
  out += '|';
  if (!view.filling.empty()) {
    for (const rules::PatternHandle& pattern : patterns) {
      if (pattern == nullptr) {
        continue;
      }
      const std::vector<std::string> captures = pattern->captures(path);
      if (captures.empty()) {
        continue;
      }
      for (const std::string& text : view.filling) {
        out += rules::test_cached_pattern(rules::substitute_capture_references(text, captures),
                                          path)
                   ? 'm'
                   : '.';
      }
    }
  }
  for (const std::vector<std::string_view>& targets : view.importer_targets) {
    out += '|';
    out += std::to_string(std::lower_bound(targets.begin(), targets.end(), path) - targets.begin());
  }
  return out;
}

}  // namespace

Result<PlaceVerdicts> judge_folders(const PlaceRequest& request, FolderSearch search) {
  const model::GraphDocument& graph = *request.graph;
  const config::Configuration& configuration = *request.configuration;
  Result<std::vector<RuleAndKey>> before =
      error_violations(model::clone_graph_document(graph), configuration, *request.context);
  if (!before.has_value()) {
    return fail(before.error());
  }
  std::set<std::string> baseline;
  for (auto& [rule, key] : *before) {
    baseline.insert(std::move(key));
  }

  std::set<std::string> sources;
  std::set<std::string> resolved;
  for (const model::Module& module : graph.modules) {
    sources.insert(module.source);
    for (const model::Dependency& dependency : module.dependencies) {
      resolved.insert(dependency.resolved);
    }
  }
  const bool by_kind = search == FolderSearch::kByKind &&
                       !rules::rules_need_metrics(configuration) &&
                       !rules::evaluation_options_of(configuration.options).metrics &&
                       configuration.elements.empty() && configuration.slices.empty() &&
                       configuration.diagrams.empty();
  std::vector<std::string> texts;
  std::vector<rules::PatternHandle> patterns;
  CaptureUse use;
  if (by_kind) {
    texts = configuration_texts(configuration);
    for (const std::string& text : texts) {
      patterns.push_back(rules::get_cached_pattern(text));
    }
    use = capture_use(texts);
  }
  const ImportedView imported = by_kind && !request.importers.empty()
                                    ? imported_view(request, texts, patterns, use)
                                    : ImportedView{};
  // The verdict of each kind of path met so far.
  std::unordered_map<std::string, std::vector<std::string>> kinds;

  PlaceVerdicts out;
  for (const std::string& folder : candidate_folders(graph, request.language)) {
    if (run_cancelled(*request.context)) {
      return fail("the request was cancelled");
    }
    const std::string path = folder.empty() ? request.name : folder + "/" + request.name;
    if (sources.contains(path)) {
      continue;
    }
    std::string kind;
    if (by_kind) {
      // A path that some dependency already names turns that dependency into an edge to the
      // new module: its kind is its own.
      if (resolved.contains(path)) {
        kind = "path:" + path;
      } else {
        kind = path_signature(path, texts, patterns, use);
        if (!request.importers.empty()) {
          kind += imported_signature(path, imported, patterns);
        }
      }
    }
    auto known = by_kind ? kinds.find(kind) : kinds.end();
    std::vector<std::string> rules_out;
    if (known != kinds.end()) {
      rules_out = known->second;
    } else {
      model::GraphDocument copy = model::clone_graph_document(graph);
      model::Module module;
      module.source = path;
      module.dependencies = request.edges;
      module.valid = true;
      module.language = request.language;
      copy.modules.push_back(std::move(module));
      for (const std::string& importer : request.importers) {
        auto found = std::find_if(copy.modules.begin(), copy.modules.end(),
                                  [&](const model::Module& m) { return m.source == importer; });
        found->dependencies.push_back(
            new_module_dependency(found->language.value_or(request.language), path, {}));
      }
      Result<std::vector<RuleAndKey>> judged =
          error_violations(std::move(copy), configuration, *request.context);
      if (!judged.has_value()) {
        return fail(judged.error());
      }
      std::set<std::string> ruled_out;
      for (const auto& [rule, key] : *judged) {
        if (!baseline.contains(key)) {
          ruled_out.insert(rule);
        }
      }
      rules_out.assign(ruled_out.begin(), ruled_out.end());
      if (by_kind) {
        kinds.emplace(std::move(kind), rules_out);
      }
    }
    std::string shown = folder.empty() ? std::string("./") : folder + "/";
    if (rules_out.empty()) {
      out.legal.push_back(std::move(shown));
    } else {
      out.illegal.emplace_back(std::move(shown), std::move(rules_out));
    }
  }
  return out;
}

std::optional<model::Language> parse_new_module_language(std::string_view text) {
  std::string lower = base::ascii_lower(text);
  struct Alias {
    std::string_view word;
    model::Language language;
  };
  static constexpr Alias kAliases[] = {
      {"ts", model::Language::kTypeScript}, {"tsx", model::Language::kTypeScript},
      {"js", model::Language::kJavaScript}, {"jsx", model::Language::kJavaScript},
      {"cs", model::Language::kDotnet},     {"c#", model::Language::kDotnet},
      {"csharp", model::Language::kDotnet}, {"net", model::Language::kDotnet},
      {".net", model::Language::kDotnet},   {"py", model::Language::kPython},
  };
  for (const Alias& alias : kAliases) {
    if (alias.word == lower) {
      return alias.language;
    }
  }
  return model::find_word<model::Language>(lower);
}

std::string normalize_module_path(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  std::size_t start = 0;
  while (out.compare(start, 2, "./") == 0) {
    start += 2;
  }
  return out.substr(start);
}

model::Dependency new_module_dependency(model::Language language,
                                        const std::string& target,
                                        std::vector<model::DependencyType> types) {
  model::Dependency dependency;
  dependency.module = target;
  dependency.resolved = target;
  if (types.empty()) {
    types.push_back(model::DependencyType::kLocal);
  }
  if (is_script_language(language)) {
    types.push_back(model::DependencyType::kImport);
  }
  dependency.dependency_types = std::move(types);
  dependency.module_system = language == model::Language::kDotnet   ? model::ModuleSystem::kClr
                             : language == model::Language::kPython ? model::ModuleSystem::kPy
                                                                    : model::ModuleSystem::kEs6;
  dependency.dependency_kind = model::DependencyKind::kImport;
  dependency.core_module = false;
  dependency.followable = true;
  dependency.dynamic = false;
  dependency.exotically_required = false;
  dependency.could_not_resolve = false;
  dependency.circular = false;
  dependency.valid = true;
  return dependency;
}

std::set<std::string> candidate_folders(const model::GraphDocument& graph,
                                        model::Language language) {
  std::set<std::string> folders;
  for (const model::Module& module : graph.modules) {
    if (module.language != language || module.source.find("node_modules/") != std::string::npos ||
        module.core_module == true) {
      continue;
    }
    folders.insert(std::string());
    for (std::size_t slash = module.source.find('/'); slash != std::string::npos;
         slash = module.source.find('/', slash + 1)) {
      folders.insert(module.source.substr(0, slash));
    }
  }
  return folders;
}

Result<std::string> violation_key(const model::Violation& violation) {
  if (violation.id) {
    return *violation.id;
  }
  JsonArray key;
  key.emplace_back(violation.rule.name);
  key.push_back(violation.type ? JsonValue(model::word_of(*violation.type)) : JsonValue(nullptr));
  key.emplace_back(violation.from);
  key.emplace_back(violation.to);
  key.push_back(violation.cycle ? model::to_json_value(*violation.cycle) : JsonValue(nullptr));
  key.push_back(violation.via ? model::to_json_value(*violation.via) : JsonValue(nullptr));
  Result<std::string> text =
      model::write_json_value(JsonValue(std::move(key)), model::JsonStyle::kCompact);
  if (!text.has_value()) {
    return fail("a violation of " + violation.rule.name +
                " could not be told from the others: " + text.error().message);
  }
  return text;
}

namespace {

// The new module's own edges, each to a module of the graph or a file here. Absolute names are
// reduced like the graph's own, so an agent's absolute path meets the rules written for module
// names. An edge to a target the graph already reaches takes that edge's kinds and facts.
Result<std::vector<model::Dependency>> new_module_edges(const RunContext& context,
                                                        const model::GraphDocument& graph,
                                                        model::Language language,
                                                        const std::vector<std::string>& imports) {
  std::vector<model::Dependency> edges;
  for (const std::string& entry : split_entries(imports)) {
    const std::string target =
        relative_to_working_directory(context.cwd, normalize_module_path(entry));
    if (target.empty()) {
      continue;
    }
    const model::Dependency* existing = nullptr;
    bool is_module = false;
    for (const model::Module& module : graph.modules) {
      is_module = is_module || module.source == target;
      for (const model::Dependency& dependency : module.dependencies) {
        if (existing == nullptr && dependency.resolved == target) {
          existing = &dependency;
        }
      }
    }
    if (existing != nullptr) {
      std::vector<model::DependencyType> kept;
      for (model::DependencyType type : existing->dependency_types) {
        if (target_kind_word(model::word_of(type)) == TargetKindWord::kKept) {
          kept.push_back(type);
        }
      }
      model::Dependency edge = new_module_dependency(language, target, std::move(kept));
      edge.core_module = existing->core_module;
      edge.followable = existing->followable;
      edge.could_not_resolve = existing->could_not_resolve;
      edge.matches_do_not_follow = existing->matches_do_not_follow;
      edge.protocol = existing->protocol;
      edge.mime_type = existing->mime_type;
      edge.license = existing->license;
      edge.instability = existing->instability;
      edges.push_back(std::move(edge));
    } else if (is_module ||
               (!target.starts_with("node_modules/") && is_regular_file(context, target))) {
      edges.push_back(new_module_dependency(language, target, {}));
    } else {
      return fail(fmt::format(
          "{} is not in the graph and is not a file here, so its kind of dependency is unknown",
          target));
    }
  }
  return edges;
}

// The graph modules that would import the new module.
Result<std::vector<std::string>> new_module_importers(const RunContext& context,
                                                      const model::GraphDocument& graph,
                                                      const std::vector<std::string>& imported_by) {
  std::vector<std::string> importers;
  for (const std::string& entry : split_entries(imported_by)) {
    std::string importer = relative_to_working_directory(context.cwd, normalize_module_path(entry));
    if (importer.empty()) {
      continue;
    }
    const bool known = std::any_of(graph.modules.begin(), graph.modules.end(),
                                   [&](const model::Module& m) { return m.source == importer; });
    if (!known) {
      return fail(fmt::format("{} is not a module of the graph, so it cannot import the new module",
                              importer));
    }
    importers.push_back(std::move(importer));
  }
  return importers;
}

// The verdicts as the command prints them: the legal folders a line each, or with --json the
// module, its language, the legal folders and the rules that rule out each other folder.
Result<CommandOutput> place_answer(const PlaceVerdicts& verdicts,
                                   const std::string& name,
                                   model::Language language,
                                   bool json) {
  CommandOutput output;
  if (json) {
    JsonObject answer;
    answer.append_new("module", JsonValue(name));
    answer.append_new("language", JsonValue(model::word_of(language)));
    JsonArray legal_values;
    for (const std::string& folder : verdicts.legal) {
      legal_values.emplace_back(folder);
    }
    answer.append_new("legal", JsonValue(std::move(legal_values)));
    JsonArray illegal_values;
    for (const auto& [folder, rules] : verdicts.illegal) {
      JsonObject entry;
      entry.append_new("folder", JsonValue(folder));
      JsonArray names;
      for (const std::string& rule : rules) {
        names.emplace_back(rule);
      }
      entry.append_new("rules", JsonValue(std::move(names)));
      illegal_values.emplace_back(std::move(entry));
    }
    answer.append_new("illegal", JsonValue(std::move(illegal_values)));
    Result<std::string> text =
        model::write_json_value(JsonValue(std::move(answer)), model::JsonStyle::kPretty);
    if (!text.has_value()) {
      return fail("the answer could not be written as JSON: " + text.error().message);
    }
    output.stdout_text = *text + "\n";
  } else {
    // One folder a line, read in consoles and CI logs: written as the console reports write
    // names; --json keeps them whole.
    for (const std::string& folder : verdicts.legal) {
      output.stdout_text += base::escape_for_log_line(folder) + "\n";
    }
  }
  if (verdicts.legal.empty()) {
    output.stderr_text = fmt::format(
        "archwarden place: no folder of the {} modules takes a module with these edges; "
        "`--json` names the rules that rule each one out\n",
        model::word_of(language));
    output.exit_code = 1;
  }
  return output;
}

}  // namespace

CommandOutput run_place_command(const RunContext& context, const PlaceArgs& args) {
  const std::optional<model::Language> language = parse_new_module_language(args.language);
  if (!language) {
    return failure(fmt::format("`{}` is not a language; use typescript, javascript, dotnet or "
                               "python",
                               args.language),
                   3);
  }
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);

  cache::WarmGraphRequest request;
  request.graph = args.graph;
  request.no_cache = args.no_cache;
  // The verdicts are the rules' evaluations: a code layer that no rule reads stays unread, and
  // out of every copy evaluated.
  request.parts = cache::evaluation_parts(configuration.config);
  bool stale = false;
  request.stale_build = &stale;
  Result<model::GraphDocument> graph =
      cache::load_warm_graph_document(context, configuration, request);
  if (!graph.has_value()) {
    return failure(graph.error().message, base::is_confinement_refusal(graph.error()) ? 3 : 2);
  }
  Result<std::vector<model::Dependency>> edges =
      new_module_edges(context, *graph, *language, args.imports);
  if (!edges.has_value()) {
    return failure(edges.error().message);
  }
  Result<std::vector<std::string>> importers =
      new_module_importers(context, *graph, args.imported_by);
  if (!importers.has_value()) {
    return failure(importers.error().message);
  }

  // The baseline evaluation and a verdict for every folder.
  PlaceRequest place;
  place.graph = &*graph;
  place.configuration = &configuration.config;
  place.context = &context;
  place.edges = std::move(*edges);
  place.importers = std::move(*importers);
  place.name = args.name ? *args.name : std::string(default_name(*language));
  place.language = *language;
  Result<PlaceVerdicts> verdicts = judge_folders(place, FolderSearch::kByKind);
  if (!verdicts.has_value()) {
    return failure(verdicts.error().message);
  }
  Result<CommandOutput> answer = place_answer(*verdicts, place.name, *language, args.json);
  if (!answer.has_value()) {
    return failure(answer.error().message);
  }
  if (stale) {
    answer->stderr_text += fmt::format("warning: {}\n", run::kStaleBuildQueryText);
  }
  return std::move(*answer);
}

}  // namespace aw::cli
