// The import command's frame. Importers never write: they return a document or an error, and
// nothing reaches the output before the written text has loaded as a configuration.
#include "cli/commands/import/import.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <filesystem>

#include "cli/commands.h"
#include "cli/commands/import/archunit.h"
#include "cli/commands/import/eslint.h"
#include "cli/commands/import/import_linter.h"
#include "cli/commands/import/pattern.h"
#include "cli/cruise_args.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/extraction.h"
#include "cli/run/options_used.h"
#include "config/load.h"

namespace aw::cli {
namespace {

constexpr std::array<std::string_view, 3> kImportLinterCandidates = {".importlinter", "setup.cfg",
                                                                     "pyproject.toml"};
constexpr std::array<std::string_view, 10> kEslintCandidates = {
    "eslint.config.js", "eslint.config.mjs", "eslint.config.cjs", ".eslintrc.js", ".eslintrc.cjs",
    ".eslintrc.yaml",   ".eslintrc.yml",     ".eslintrc.json",    ".eslintrc",    "package.json"};

std::string resolve(const RunContext& context, std::string_view text) {
  if (!text.empty() && text.front() == '/') {
    return std::string(text);
  }
  if (text.empty()) {
    return context.cwd;
  }
  return (std::filesystem::path(context.cwd) / std::string(text)).string();
}

CommandOutput failure(const std::string& text, std::uint8_t code) {
  return CommandOutput{{}, fmt::format("archwarden import: {}\n", text), code};
}

ImportOutcome run_importer(SettingsImporter importer,
                           const std::string& path,
                           const std::string& display,
                           const std::string& cwd) {
  if (importer == SettingsImporter::kImportLinter) {
    return run_import_linter_import(path, display);
  }
  return run_eslint_import(path, display, cwd);
}

}  // namespace

std::optional<std::string> reload_imported_configuration(std::string_view yaml_text,
                                                         const std::string& working_directory) {
  config::LoadOptions options;
  options.root = working_directory;
  Result<config::Configuration> loaded = config::load_configuration_from_text(
      yaml_text, config::ConfigurationFormat::kYaml, working_directory, options);
  if (loaded.has_value()) {
    return std::nullopt;
  }
  return loaded.error().message;
}

// How many rules a cruise may stop on before the import gives up: each costs a cruise.
constexpr std::size_t kMostRefusedRules = 32;

// Whether the rule item holds the pair `name: {name}`.
bool names_rule(const YamlNode& node, std::string_view name) {
  if (node.kind != YamlNode::Kind::kMapping) {
    return false;
  }
  for (const YamlPair& p : node.pairs) {
    if (p.key == "name") {
      return p.node.kind == YamlNode::Kind::kString && p.node.text == name;
    }
  }
  return false;
}

// The numbers of the header line "{read} rule chains read: {imported} imported, {out} commented
// out." moved by one rule from imported to commented out.
void count_one_more_commented_out(std::vector<std::string>& header) {
  for (std::string& line : header) {
    unsigned read = 0;
    unsigned imported = 0;
    const char* at = line.data();
    const char* end = line.data() + line.size();
    auto number = [&](unsigned& n, std::string_view then) {
      auto [next, ec] = std::from_chars(at, end, n);
      if (ec != std::errc() || !std::string_view(next, end - next).starts_with(then)) {
        return false;
      }
      at = next + then.size();
      return true;
    };
    if (number(read, " rule chains read: ") && number(imported, " imported, ") && imported > 0) {
      line = fmt::format("{} rule chains read: {} imported, {} commented out.", read, imported - 1,
                         read - imported + 1);
      return;
    }
  }
}

// Comments out the rule a cruise stopped on, as its error names it ("rule `{name}`: {why}"),
// with the reason; false when the error names no rule the document holds uncommented.
bool comment_out_refused_rule(YamlDocument& document, std::string_view refused) {
  constexpr std::string_view kRule = "rule `";
  const std::size_t at = refused.find(kRule);
  if (at == std::string_view::npos) {
    return false;
  }
  const std::size_t start = at + kRule.size();
  const std::size_t end = refused.find('`', start);
  if (end == std::string_view::npos) {
    return false;
  }
  const std::string_view name = refused.substr(start, end - start);
  std::string_view why = refused.substr(end + 1);
  if (why.starts_with(": ")) {
    why.remove_prefix(2);
  }
  // Rules are items of a top-level list (forbidden) or of a list under `rules` (elements).
  std::vector<YamlNode*> lists;
  for (YamlPair& top : document.entries) {
    if (top.node.kind == YamlNode::Kind::kSequence) {
      lists.push_back(&top.node);
    } else if (top.node.kind == YamlNode::Kind::kMapping) {
      for (YamlPair& inner : top.node.pairs) {
        if (inner.node.kind == YamlNode::Kind::kSequence) {
          lists.push_back(&inner.node);
        }
      }
    }
  }
  for (YamlNode* list : lists) {
    for (YamlItem& item : list->items) {
      if (item.commented_out || !names_rule(item.node, name)) {
        continue;
      }
      item.comments.push_back(
          fmt::format("not imported: a cruise of this repository with it stops: {}", why));
      item.commented_out = true;
      ++document.untranslated;
      count_one_more_commented_out(document.header);
      return true;
    }
  }
  return false;
}

// Cruises the working directory with the imported text as far as the evaluation of its rules.
// The graph is extracted once, into `extracted`, and each later try evaluates a copy: the tries
// differ in their rules alone.
std::optional<std::string> try_imported_rules(const RunContext& context,
                                              std::string_view yaml_text,
                                              std::optional<run::AssembledGraph>& extracted) {
  config::LoadOptions options;
  options.root = context.cwd;
  Result<config::Configuration> loaded = config::load_configuration_from_text(
      yaml_text, config::ConfigurationFormat::kYaml, context.cwd, options);
  if (!loaded.has_value()) {
    return loaded.error().message;
  }
  run::EffectiveConfiguration configuration{std::move(*loaded), std::nullopt, false};
  CruiseArgs cruise;
  cruise.paths = {"."};
  if (Status applied = run::apply_cruise_args(configuration, cruise, context);
      !applied.has_value()) {
    return applied.error().message;
  }
  run::RunOptions run_options;
  run_options.options_used = run::build_options_used(&configuration.config, context, "err", "-");
  run_options.paths = cruise.paths;
  run_options.cycles_unread = true;
  StageRecorder log(ProgressMode::kNone);
  // A cruise exits 3 only for what the configuration says; anything else (nothing built yet,
  // an assembly that does not read) is the repository's state: the rules cannot be tried on
  // it, which the written text's header already tells (build, then cruise).
  auto stopped = [](const run::RunError& error) -> std::optional<std::string> {
    if (run::run_error_exit_code(error) == 3) {
      return run::display_run_error(error);
    }
    return std::nullopt;
  };
  if (!extracted.has_value()) {
    run::ExtractResult<run::Parts> parts =
        run::run_language_extractors(context, configuration, run_options.paths, run::PriorParts{});
    if (!parts.has_value()) {
      return stopped(run::RunError::extraction(*parts.error));
    }
    run::ExtractResult<run::AssembledGraph> graph =
        run::assemble_graph_document(configuration.config, std::move(*parts.value));
    if (!graph.has_value()) {
      return stopped(run::RunError::extraction(*graph.error));
    }
    extracted = std::move(*graph.value);
  }
  run::AssembledGraph graph{run::copy_document_parallel(extracted->document), extracted->warnings,
                            extracted->code_beside};
  run::RunResult<run::EvaluatedResult> evaluated =
      run::evaluate_assembled_graph(context, configuration, std::move(graph), run_options, log);
  if (evaluated.has_value()) {
    return std::nullopt;
  }
  const run::RunError& error = *evaluated.error;
  return stopped(error);
}

CommandOutput run_settings_import(const RunContext& context,
                                  SettingsImporter importer,
                                  const std::optional<std::string>& from,
                                  const std::optional<std::string>& out) {
  std::optional<ImportOutcome> outcome;
  if (from.has_value()) {
    const std::string path = resolve(context, *from);
    if (is_regular_file(path)) {
      outcome = run_importer(importer, path, normalize_slash_path(*from), context.cwd);
    } else {
      outcome = ImportError::read(*from, "no such file");
    }
  } else {
    std::string names;
    auto try_candidates = [&](const auto& candidates) {
      for (std::string_view name : candidates) {
        if (!names.empty()) {
          names += ", ";
        }
        names += name;
      }
      for (std::string_view name : candidates) {
        const std::string path = resolve(context, name);
        if (!is_regular_file(path)) {
          continue;
        }
        const bool has = importer == SettingsImporter::kImportLinter
                             ? probe_import_linter_settings(path)
                             : eslint_file_has_settings(path);
        if (has) {
          outcome = run_importer(importer, path, std::string(name), context.cwd);
          return;
        }
      }
    };
    if (importer == SettingsImporter::kImportLinter) {
      try_candidates(kImportLinterCandidates);
    } else {
      try_candidates(kEslintCandidates);
    }
    if (!outcome.has_value()) {
      outcome = ImportError::sentence(fmt::format(
          "none of {} is here with settings to import; name the file with --from", names));
    }
  }
  return finish_import(context, std::move(*outcome), out);
}

CommandOutput finish_import(const RunContext& context,
                            ImportOutcome outcome,
                            const std::optional<std::string>& out,
                            ImportTrial trial,
                            std::optional<model::GraphDocument> graph) {
  if (const ImportError* error = std::get_if<ImportError>(&outcome)) {
    return failure(error->text(), 3);
  }
  YamlDocument& document = std::get<YamlDocument>(outcome);
  std::string text = write_yaml_document(document);
  if (std::optional<std::string> refused = reload_imported_configuration(text, context.cwd)) {
    return CommandOutput{
        {},
        fmt::format("archwarden import: the configuration written does not load, which is a bug "
                    "in the importer: {}\n",
                    *refused),
        2};
  }
  CommandOutput output;
  // A rule the cruise stops on is kept as a comment with the reason, and the rest tried again;
  // each round comments out one rule, so the rounds end.
  std::optional<run::AssembledGraph> extracted;
  // A graph with no code layer cannot hold the types the element rules select, so the rules
  // are tried on the repository's own extraction instead.
  if (graph.has_value() && graph->code.has_value()) {
    extracted = run::AssembledGraph{std::move(*graph), {}, nullptr};
  }
  for (std::size_t round = 0; trial == ImportTrial::kCruise; ++round) {
    std::optional<std::string> refused = try_imported_rules(context, text, extracted);
    if (!refused) {
      break;
    }
    if (round == kMostRefusedRules || !comment_out_refused_rule(document, *refused)) {
      return CommandOutput{{},
                           fmt::format("archwarden import: the configuration written loads, "
                                       "but a cruise of this repository with it stops: {}\n",
                                       *refused),
                           2};
    }
    text = write_yaml_document(document);
  }
  if (std::size_t skipped = document.untranslated; skipped > 0) {
    output.stderr_text = fmt::format(
        "archwarden import: {} {} not translated; each is kept in the output as a comment with "
        "the reason\n",
        skipped, skipped == 1 ? "setting was" : "settings were");
  }
  if (std::optional<OutputFailure> write_error =
          write_to_output_target(context, out.value_or("-"), text, output.stdout_text)) {
    return failure(write_error->text, write_error->exit_code);
  }
  return output;
}

// The test folder, its text as typed, and every other path resolved against the working
// directory; a path's "." and ".." steps are resolved as text so the folders it names compare
// equal to the paths a walk finds under them.
CommandOutput run_archunit_import_command(const RunContext& context, const ArchunitArgs& args) {
  auto absolute = [&](std::string_view text) {
    std::filesystem::path p = std::filesystem::path(resolve(context, text)).lexically_normal();
    if (p.has_relative_path() && !p.has_filename()) {
      p = p.parent_path();  // no trailing separator
    }
    return p.string();
  };
  const std::string dir = absolute(args.dir);
  if (!is_directory(dir)) {
    return finish_import(
        context, ImportError::sentence(fmt::format("{} is not a directory", args.dir)), args.out);
  }
  ArchunitImportRequest request;
  request.dir = dir;
  request.dir_text = normalize_slash_path(args.dir);
  for (const std::string& source : args.sources) {
    request.sources.push_back(absolute(source));
  }
  request.working_directory = context.cwd;
  if (args.graph.has_value()) {
    request.graph = absolute(*args.graph);
  }
  std::optional<model::GraphDocument> graph;
  ImportOutcome outcome = run_archunit_import(request, &graph);
  return finish_import(context, std::move(outcome), args.out, ImportTrial::kCruise,
                       std::move(graph));
}

CommandOutput run_import_command(const RunContext& context, const ImportCommand& command) {
  switch (command.value.index()) {
    case 1: {
      const FromArgs& args = std::get<1>(command.value);
      return run_settings_import(context, SettingsImporter::kImportLinter, args.from, args.out);
    }
    case 2: {
      const FromArgs& args = std::get<2>(command.value);
      return run_settings_import(context, SettingsImporter::kEslint, args.from, args.out);
    }
    default:
      return run_archunit_import_command(context, std::get<0>(command.value));
  }
}

}  // namespace aw::cli
