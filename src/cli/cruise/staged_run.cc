// The staged cruise run.
#include "cli/cruise/staged_run.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/confined_write.h"
#include "base/memory_stage.h"
#include "base/message_text.h"
#include "cli/cache/cache_tag.h"
#include "cli/cache/cached_extraction.h"
#include "cli/cache/report_cache.h"
#include "cli/command_table.h"
#include "cli/cruise/cached_report.h"
#include "cli/output_target.h"
#include "cli/run/affected.h"
#include "cli/run/config_loading.h"
#include "cli/run/configured_paths.h"
#include "cli/run/cruise_options.h"
#include "cli/run/graphviz.h"
#include "cli/run/language_listing.h"
#include "cli/run/options_used.h"
#include "cli/run/saved_result.h"
#include "cli/utilities.h"
#include "config/options_block.h"
#include "report/dispatch.h"
#include "report/style.h"
#include "rules/validate.h"

namespace aw::cli::run {

std::pair<std::string, std::string> choose_output_type_and_target(
    const CruiseArgs& args, const config::Configuration& configuration) {
  if (args.from_hook) {
    return {"agent", "-"};
  }
  std::string type =
      args.output_type ? *args.output_type : configuration.options.output_type.value_or("err");
  std::string target =
      args.output_to ? *args.output_to : configuration.options.output_to.value_or("-");
  return {type, target};
}

std::optional<RunError> check_plantuml_from(const CruiseArgs& args, std::string_view output_type) {
  if (args.from && output_type != "plantuml") {
    return RunError::invalid_configuration(fmt::format(
        "--from {} applies to --output-type plantuml, not {}", *args.from, output_type));
  }
  return std::nullopt;
}

report::ReportOptions build_report_options(const RunContext& context,
                                           const config::Configuration& configuration,
                                           const CruiseArgs& args,
                                           std::string_view output_type,
                                           std::string_view output_target) {
  report::ReportOptions options;
  switch (args.color) {
    case ColorMode::kNever:
      options.color = false;
      break;
    case ColorMode::kAlways:
      options.color = output_target == "-";
      break;
    case ColorMode::kAuto:
      options.color = context.stdout_is_terminal && !report::no_color_set_in_environment() &&
                      output_target == "-";
      break;
  }
  options.strict_schema = args.strict_schema;
  options.max_findings = args.max_findings;
  options.timestamp = context.timestamp;
  if (output_type == "sarif" || output_type == "github-annotations") {
    options.path_prefix = read_git_path_prefix(context);
  }
  options.collapse_pattern = collapse_pattern_of(configuration);
  options.plantuml_from = args.from;
  options.graphviz = make_graphviz_runner();
  return options;
}

std::string report_identity_text(std::string_view output_type,
                                 std::string_view output_target,
                                 const report::ReportOptions& options) {
  report::ReportOptions copy = options;
  if (!report::is_timestamped_output_type(output_type)) {
    copy.timestamp.clear();
  }
  return fmt::format("{}\n{}\n{}", output_type, output_target,
                     report::report_options_debug_text(copy));
}

bool is_report_cacheable(std::string_view output_type) {
  if (output_type == "x-dot-webpage") {
    return false;
  }
  return !(output_type.starts_with("plugin:") && output_type.size() > 7);
}

LivenessMode liveness_mode_of(const CruiseArgs& args, bool configuration_found, bool native) {
  if (!configuration_found || args.no_liveness) {
    return LivenessMode::kOff;
  }
  if (args.liveness) {
    return *args.liveness;
  }
  return native ? LivenessMode::kStrict : LivenessMode::kWarn;
}

std::string no_configuration_line(std::string_view folder) {
  return fmt::format("warning: no configuration file found in {}; cruising with no rules\n",
                     folder.empty() ? std::string_view(".") : folder);
}

namespace {

std::string_view plain_path(std::string_view p) {
  while (p.size() > 2 && p.substr(0, 2) == "./") {
    p.remove_prefix(2);
  }
  while (p.size() > 1 && p.back() == '/') {
    p.remove_suffix(1);
  }
  return p;
}

// Whether a folder holds source files at its top or one level down: a cache folder never does.
// The look is bounded, so a large folder costs no more than a few hundred entries.
bool holds_sources(const std::string& folder) {
  static constexpr std::string_view kSources[] = {".ts", ".tsx", ".mts", ".cts", ".js", ".jsx",
                                                  ".mjs", ".cjs", ".vue", ".svelte", ".py",
                                                  ".cs", ".csproj", ".sln"};
  std::error_code ec;
  std::vector<std::filesystem::path> folders{folder};
  std::size_t looked = 0;
  for (std::size_t level = 0; level < 2 && !folders.empty(); ++level) {
    std::vector<std::filesystem::path> next;
    for (const std::filesystem::path& f : folders) {
      for (std::filesystem::directory_iterator it(f, ec), end; !ec && it != end;
           it.increment(ec)) {
        if (++looked > 512) {
          return false;
        }
        const std::filesystem::directory_entry& e = *it;
        std::error_code kind;
        if (e.is_directory(kind)) {
          next.push_back(e.path());
        } else if (e.is_regular_file(kind)) {
          const std::string ext = e.path().extension().string();
          for (std::string_view s : kSources) {
            if (ext == s) {
              return true;
            }
          }
        }
      }
    }
    folders = std::move(next);
  }
  return false;
}

std::string absolute_lexical(const std::string& cwd, std::string_view p) {
  std::filesystem::path path(plain_path(p));
  if (path.is_relative()) {
    std::error_code ec;
    path = (cwd.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(cwd)) / path;
  }
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

// Why the cache folder may not be used, when it may not: it is one of the cruised paths, or it
// holds sources. The cache writes its files there and removes its older ones, which must never
// happen among sources. A `--cache` value is most likely a path to cruise that the option's
// optional value took, and the answer says how to write what was meant.
std::optional<std::string> cache_folder_refusal(const RunContext& context,
                                                const CruiseArgs& args,
                                                const std::vector<std::string>& paths,
                                                const std::string& folder) {
  const std::string cache = absolute_lexical(context.cwd, folder);
  bool cruised = false;
  for (const std::string& p : paths) {
    cruised = cruised || absolute_lexical(context.cwd, p) == cache;
  }
  if (!cruised && !holds_sources(folder)) {
    return std::nullopt;
  }
  const std::string_view why = cruised ? "one of the cruised paths" : "a folder of sources";
  if (args.cache && !args.cache->empty()) {
    return fmt::format(
        "`--cache {0}` uses {0} as the cache folder, which is {1}; write `--cache -- {0}` or "
        "`--cache .graph/cache {0}`",
        *args.cache, why);
  }
  return fmt::format(
      "cannot use the cache folder {}: it is {}, where the cache would write and remove files",
      folder, why);
}

// Git's answers for a run whose command line turns the cache on with the metadata strategy,
// begun for the folder it names, else for the first of the default folders that the cache
// already uses; none when no such folder is the cache's yet.
std::shared_ptr<cache::EarlyGit> start_early_git(const RunContext& context,
                                                 const CruiseArgs& args) {
  if (!args.cache || args.no_cache || args.graph ||
      args.cache_strategy == CacheStrategyChoice::kContent) {
    return nullptr;
  }
  if (!args.cache->empty()) {
    return cache::EarlyGit::start(context.cwd, *args.cache);
  }
  for (config::ConfigurationKind layout :
       {config::ConfigurationKind::kNative, config::ConfigurationKind::kVoduvovuruZarevad}) {
    if (std::unique_ptr<cache::EarlyGit> early =
            cache::EarlyGit::start(context.cwd, config::default_cache_folder(layout))) {
      return early;
    }
  }
  return nullptr;
}

}  // namespace

CachePlan plan_cruise_cache(const RunContext& context,
                            const EffectiveConfiguration& configuration,
                            const CruiseArgs& args,
                            const RunOptions& options,
                            LivenessMode liveness,
                            std::string_view output_type,
                            std::string_view output_target,
                            const report::ReportOptions& report_options) {
  CachePlan plan;
  const auto* cache = std::get_if<config::CacheOptions>(&configuration.config.options.cache);
  if (args.graph || cache == nullptr) {
    return plan;
  }
  plan.settings = *cache;
  plan.folder = cache::cache_folder_of(context.cwd, *cache);
  cache::ReportContext report{&options.options_used, &options.paths, options.affected.has_value()};
  plan.report_key = cache::compute_report_key(context, configuration, report, liveness);
  if (is_report_cacheable(output_type)) {
    plan.report_identity = report_identity_text(output_type, output_target, report_options);
  }
  plan.kept_code_unread = !context.evaluated_sink && report::output_type_reads_no_code(output_type);
  // Nor does the run: no rule, ratchet or affected set reads it. Its extraction is then kept
  // without one, and its evaluation under a key of its own, apart from those made with one.
  const config::Configuration& set = configuration.config;
  plan.code_unread = plan.kept_code_unread && set.ratchets.empty() && !options.affected &&
                     set.elements.empty() && set.slices.empty() && set.diagrams.empty() &&
                     !rules::uses_language_scope_keys(set.forbidden, set.allowed, set.required);
  if (plan.code_unread && plan.report_key) {
    plan.report_key = cache::chained_key(*plan.report_key, "without a code layer");
  }
  return plan;
}

namespace {

// The extraction through the cache: a kept report or a kept evaluation when the tree and the
// keys match, else the graph (reused, partly read again or extracted afresh) evaluated.
void run_cached_stages(const RunContext& context,
                       const EffectiveConfiguration& configuration,
                       const RunOptions& options,
                       StageRecorder& log,
                       const CachePlan& plan,
                       StagedOutcome& out) {
  // The stage's line says how the cache serves it, as the evaluation's does: it is begun once
  // the cache knows that, before the extraction's own work.
  auto begin_extract = [&log](const cache::CacheUse& use) {
    log.begin_stage(fmt::format("extract ({})", cache::display_cache_use(use)));
  };
  base::enter_stage("extracting");
  const cache::CodeLayerUse code_use =
      plan.code_unread ? cache::CodeLayerUse::kUnread : cache::CodeLayerUse::kRead;
  cache::CachedExtraction extracted = cache::run_cached_extraction(
      context, configuration, options.paths, *plan.settings, plan.report_key, begin_extract,
      code_use, nullptr, plan.early_git.get());
  log.record_stage(fmt::format("extract ({})", cache::display_cache_use(extracted.use)));
  if (extracted.kept) {
    const cache::KeptEvaluation& kept = *extracted.kept;
    if (plan.report_identity) {
      cache::RenderedRead rendered = cache::read_rendered_cache(
          kept.folder, cache::chained_key(kept.evaluation_key, *plan.report_identity));
      if (rendered.report) {
        log.begin_stage("evaluate (from the cache)");
        log.record_stage("evaluate (from the cache)");
        out.kept_report = std::move(rendered.report);
        out.writer = std::move(extracted.writer);
        return;
      }
    }
    cache::VerdictRead verdict = cache::read_evaluated_cache(
        kept.folder, kept.evaluation_key, kept.compress,
        plan.kept_code_unread ? cache::CodeLists::kLeftUnread : cache::CodeLists::kRead);
    if (verdict.verdict) {
      log.begin_stage("evaluate (from the cache)");
      log.record_stage("evaluate (from the cache)");
      out.kept_verdict = std::move(verdict.verdict);
      out.evaluation_key = kept.evaluation_key;
      out.writer = std::move(extracted.writer);
      return;
    }
    // The pointer named a body that is gone or damaged: a graph read again beside it is
    // evaluated; else extract, reusing what can be. The first chain is finished first, so no
    // writer of this run outlives it.
    if (!extracted.graph) {
      (void)cache::join_cache_writer(std::move(extracted.writer));
      extracted = cache::run_cached_extraction(context, configuration, options.paths,
                                               *plan.settings, std::nullopt, nullptr, code_use);
    }
  }
  if (extracted.error) {
    out.error = std::move(extracted.error);
    out.writer = std::move(extracted.writer);
    return;
  }
  if (!extracted.graph) {
    out.error = RunError::extraction(model::ExtractError{model::ExtractError::NoModules{}});
    out.writer = std::move(extracted.writer);
    return;
  }
  RunResult<EvaluatedResult> evaluated =
      evaluate_assembled_graph(context, configuration, std::move(*extracted.graph), options, log);
  out.writer = std::move(extracted.writer);
  if (!evaluated.has_value()) {
    out.error = std::move(evaluated.error);
    return;
  }
  out.fresh = std::move(evaluated.value);
}

}  // namespace

StagedOutcome run_cruise_stages(const RunContext& context,
                                const EffectiveConfiguration& configuration,
                                const CruiseArgs& args,
                                const RunOptions& options,
                                StageRecorder& log,
                                const CachePlan& plan) {
  StagedOutcome out;
  RunResult<EvaluatedResult> evaluated;
  if (args.graph) {
    log.begin_stage("read graph");
    base::enter_stage("reading the saved result");
    SavedGraph saved = read_saved_result(context, *args.graph);
    if (!saved.document) {
      out.message = std::move(saved.error);
      return out;
    }
    rules::clear_evaluation_results(*saved.document);
    log.record_stage("read graph");
    evaluated = run_evaluation(context, configuration, std::move(*saved.document), options, log);
  } else if (plan.settings) {
    run_cached_stages(context, configuration, options, log, plan, out);
    return out;
  } else {
    evaluated = extract_and_evaluate(context, configuration, options, log);
  }
  if (!evaluated.has_value()) {
    out.error = std::move(evaluated.error);
    return out;
  }
  out.fresh = std::move(evaluated.value);
  return out;
}

std::string render_supported_extensions() {
  std::string out = "archwarden supports:\n\n  extension  how\n";
  for (std::string_view ext : {"js", "mjs", "cjs", "jsx", "ts", "tsx", "mts", "cts"}) {
    out += fmt::format("  .{:<9} native (tree-sitter)\n", ext);
  }
  for (std::string_view ext : {"coffee", "litcoffee", "ls", "cjsx", "csx"}) {
    out += fmt::format(
        "  .{:<9} --sidecar node: the repository's voduvovuru-zarevad, run by Node; without it "
        "the run exits 2 (ADR-0017)\n",
        ext);
  }
  out +=
      "\nThe parser option's values acorn, swc and tsc are accepted and recorded; the built-in "
      "parser reads every one of them.\n";
  out +=
      "TypeScript view: with tsPreCompilationDeps false and parser acorn (the defaults) the graph "
      "is the compiled JavaScript's, without type-only imports and imports used only as types; "
      "true gives the sources' imports, specify marks those compilation drops as "
      "pre-compilation-only.\n";
  return out;
}

std::optional<CommandOutput> refuse_unknown_output_type(const CruiseArgs& args) {
  if (!args.output_type) {
    return std::nullopt;
  }
  // The option takes free text only so that "plugin:<file>" can be given; any other word that
  // names no reporter is a slip on the command line, answered as the parser answers one.
  const std::string& type = *args.output_type;
  if (type.starts_with("plugin:") && type.size() > 7) {
    return std::nullopt;
  }
  std::vector<std::string_view> names;
  std::string all;
  for (const report::OutputTypeRow& row : report::kOutputTypeTable) {
    if (row.name == type) {
      return std::nullopt;
    }
    names.push_back(row.name);
    all += std::string(row.name) + ", ";
  }
  std::string message = fmt::format(
      "invalid value '{}' for '--output-type <TYPE>'\n  [possible values: "
      "{}plugin:<file>]{}",
      base::echoed_input(type), all, suggestion_tip(type, names, SuggestionList::kWithout));
  CommandSpec root = build_cli_command();
  const std::string path[] = {"cruise"};
  return CommandOutput{{}, render_error(message, render_usage(root, path)), 3};
}

CommandOutput run_cruise(const RunContext& context,
                         const CruiseArgs& args,
                         std::optional<AssembledGraph> given) {
  if (std::optional<CommandOutput> refused = refuse_unknown_output_type(args)) {
    return std::move(*refused);
  }
  if (args.info) {
    // The fixed listing, then the languages this folder's cruise reads; a configuration that
    // does not load still leaves the listing, with the defaults' languages.
    ConfigLoadOutcome loaded = load_command_configuration(context, args.config);
    std::string text = render_supported_extensions();
    if (const auto* effective = std::get_if<EffectiveConfiguration>(&loaded)) {
      text += render_languages_in_use(context, effective->config, args.paths);
    } else {
      text += render_languages_in_use(context, config::Configuration{}, args.paths);
      if (const Error* failed = std::get_if<Error>(&loaded)) {
        text += fmt::format("  (the configuration was not read: {})\n", failed->message);
      }
    }
    return CommandOutput{std::move(text), "", 0};
  }
  StageRecorder log(progress_mode_of(args.progress, args.no_progress), base::system_clock(),
                    context.progress_sink);
  log.begin_stage("configuration");
  base::enter_stage("reading the configuration");
  auto config_failure = [](const Error& error) {
    CommandOutput out;
    out.stderr_text = fmt::format("archwarden cruise: {}\n", error.message);
    out.exit_code = 3;
    return out;
  };

  // Git's first answers take longer than the configuration: asked meanwhile, for the folder the
  // command line's --cache most likely names.
  std::shared_ptr<cache::EarlyGit> early_git;
  if (!given) {
    early_git = start_early_git(context, args);
  }
  ConfigLoadOutcome loaded = load_command_configuration(context, args.config);
  if (const Error* failed = std::get_if<Error>(&loaded)) {
    return config_failure(*failed);
  }
  bool found = std::holds_alternative<EffectiveConfiguration>(loaded);
  EffectiveConfiguration configuration =
      found ? std::move(std::get<EffectiveConfiguration>(loaded)) : EffectiveConfiguration{};
  LivenessMode liveness = liveness_mode_of(args, found, configuration.config.native);

  // Checked before the command line is folded in, while what came from the configuration is
  // still told apart from what the user typed.
  if (Status confined = check_configured_paths(
          context.cwd, configured_write_paths(configuration.config.options, args));
      !confined) {
    return config_failure(confined.error());
  }
  if (Status applied = apply_cruise_args(configuration, args, context); !applied.has_value()) {
    return config_failure(applied.error());
  }

  std::optional<AffectedRequest> request = resolve_affected_request(
      args.affected, args.affected_depth.has_value(), args.affected_depth.value_or(0),
      configuration.config, configuration.config.compat_findings);
  std::optional<AffectedRun> affected;
  if (!request && args.affected_depth) {
    CommandOutput out;
    out.stderr_text =
        "archwarden cruise: --affected-depth needs --affected [revision], or options.affected "
        "in a archwarden.* configuration\n";
    out.exit_code = 3;
    return out;
  }
  if (request) {
    std::string saved = context.cwd + "/" + std::string(kDefaultSavedResult);
    PreparedAffected prepared =
        prepare_affected_run(context.cwd, saved, *request, configuration.config);
    if (prepared.error) {
      CommandOutput out;
      out.stderr_text =
          fmt::format("archwarden cruise: {}\n", display_affected_error(*prepared.error));
      out.exit_code = 2;
      return out;
    }
    affected = std::move(prepared.run);
  }
  log.record_stage("configuration");

  std::string warnings = format_configuration_warnings(configuration.config.compat_findings);
  if (!found && !args.config.no_config) {
    // A gate whose configuration is not where the run looks would pass with no rules; say so.
    warnings.insert(0, no_configuration_line(context.cwd));
  }
  auto [output_type, output_target] = choose_output_type_and_target(args, configuration.config);
  if (std::optional<RunError> from = check_plantuml_from(args, output_type)) {
    return run_error_output(warnings, *from);
  }
  configuration.config.options.metrics =
      metrics_wanted(configuration.config, configuration.config.options.metrics.value_or(false),
                     output_type);

  RunOptions options;
  options.options_used = build_options_used(found ? &configuration.config : nullptr, context,
                                            output_type, output_target);
  options.paths = cruise_paths(configuration.config, args.paths);
  options.affected = std::move(affected);
  options.liveness = liveness != LivenessMode::kOff;
  // The report reads the unfiltered evaluation only to count the ratchets' edges, which may
  // group modules by the code layer; without ratchets the view's code layer is the only one.
  options.unfiltered_code =
      configuration.config.ratchets.empty() ? UnfilteredCode::kShared : UnfilteredCode::kCopied;

  ReportingInputs inputs;
  inputs.args = &args;
  inputs.output_type = output_type;
  inputs.output_target = output_target;
  inputs.liveness = liveness;
  inputs.report_options =
      build_report_options(context, configuration.config, args, output_type, output_target);
  inputs.warnings_text = warnings;

  CachePlan plan;
  if (!given) {
    plan = plan_cruise_cache(context, configuration, args, options, liveness, output_type,
                             output_target, inputs.report_options);
    plan.early_git = std::move(early_git);
  }
  if (plan.settings) {
    // The cache is written on the run's own account: a folder that a link leads out of the
    // repository is refused before anything is read from it or written to it.
    Result<std::string> folder =
        base::confined_folder(context.cwd, plan.folder, base::MissingFolders::kLeave);
    if (!folder && base::is_confinement_refusal(folder.error())) {
      CommandOutput out;
      out.stderr_text = fmt::format("{}archwarden cruise: cannot use the cache folder {}: {}\n",
                                    warnings, plan.folder, folder.error().message);
      out.exit_code = 3;
      return out;
    }
    std::optional<std::string> refused =
        cache_folder_refusal(context, args, options.paths, plan.folder);
    Status claimed = ok();
    if (!refused) {
      claimed = cache::claim_cache_folder(context.cwd, plan.folder);
    }
    if (refused || !claimed) {
      CommandOutput out;
      out.stderr_text = fmt::format("{}archwarden cruise: {}\n", warnings,
                                    refused ? *refused : claimed.error().message);
      out.exit_code = 3;
      return out;
    }
  }
  // Only the report reads the document after the run: no kept evaluation, ratchet or given
  // graph's caller does.
  const config::Configuration& set = configuration.config;
  const bool report_alone_reads = !given && !plan.settings && set.ratchets.empty();
  // A report of violations alone never shows a dependency's cycle: the search is left out.
  options.cycles_unread = report_alone_reads && report::output_type_shows_no_cycles(output_type);
  // Nothing the cruise makes reads how many modules each rule matched: no report, ratchet or
  // kept verdict holds the counts (the snapshot and the queries evaluate on their own), so they
  // are left out with the cache too.
  options.rule_counts_unread = true;
  // A rule family, a rule with language-scope keys or an affected run reads the code layer
  // before the report does.
  const bool report_alone_reads_code =
      report_alone_reads && !options.affected && set.elements.empty() && set.slices.empty() &&
      set.diagrams.empty() &&
      !rules::uses_language_scope_keys(set.forbidden, set.allowed, set.required);
  // Nor is the code layer made when no rule and no report reads it.
  options.code_unread = report_alone_reads_code && report::output_type_reads_no_code(output_type);
  // When only the report reads it, the layer is merged while the rules are judged.
  if (report_alone_reads_code && !options.code_unread) {
    options.code_merge = CodeMerge::kBesideEvaluation;
  }
  StagedOutcome staged;
  if (given) {
    RunResult<EvaluatedResult> evaluated =
        evaluate_assembled_graph(context, configuration, std::move(*given), options, log);
    staged.fresh = std::move(evaluated.value);
    staged.error = std::move(evaluated.error);
  } else {
    staged = run_cruise_stages(context, configuration, args, options, log, plan);
  }
  if (staged.message) {
    CommandOutput out;
    out.stderr_text = fmt::format("{}archwarden cruise: {}\n", warnings, *staged.message);
    out.exit_code = 2;
    return out;
  }
  if (staged.error) {
    return run_error_output(warnings, *staged.error);
  }
  if (staged.kept_report) {
    return report_kept_report(context, configuration, std::move(staged.kept_report->first),
                              staged.kept_report->second, inputs, log, std::move(staged.writer));
  }
  if (staged.kept_verdict) {
    return report_kept_verdict(context, configuration, std::move(*staged.kept_verdict),
                               staged.evaluation_key, inputs, log, plan, std::move(staged.writer));
  }
  return report_cruise(context, configuration, options.liveness, std::move(*staged.fresh), inputs,
                       log, plan, std::move(staged.writer));
}

}  // namespace aw::cli::run
