// `snapshot`: records the current release as a snapshot and its cruise result in
// ".graph/snapshots".
#include <fmt/format.h>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/commands/history/diff_base.h"
#include "cli/commands/history/snapshot_file.h"
#include "cli/cruise_args.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/run/config_loading.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/options_used.h"
#include "cli/run/ratchets.h"
#include "cli/run/saved_result.h"
#include "config/version.h"
#include "report/dispatch.h"
#include "rules/evaluate.h"

namespace aw::cli {

namespace {

// Turns the state of a working directory into two files for one release: a small record of counts
// and the full cruise result it was taken from. The command settles the version first, then the
// configuration, then the graph, evaluates that graph, and writes only once both texts can be
// made. Each step that fails ends the command through one shared failure form. Exit code 3 goes
// with a version, configuration or confinement refusal, and 2 with a failure to read, extract,
// render or write; evaluation errors bring their own code.
CommandOutput snapshot_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden snapshot: {}\n", message);
  out.exit_code = code;
  return out;
}

// The greatest of the tags at HEAD in release order, or nothing.
std::optional<std::string> tag_at_head(const RunContext& context) {
  // A failing git call and a commit without tags both end in nothing, so the caller words one
  // message for the two.
  Result<std::string> listed =
      run_git_without_hooks(base::system_process_runner(), context.cwd,
                            {"--no-optional-locks", "tag", "--points-at", "HEAD"});
  if (!listed.has_value()) {
    return std::nullopt;
  }
  std::vector<std::string> tags;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    // On a last line without a line break `end` is npos, and `substr` then takes all that is left.
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    line = base::trim_unicode_white_space(line);
    if (!line.empty()) {
      tags.emplace_back(line);
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (tags.empty()) {
    return std::nullopt;
  }
  // The sort is oldest first, so the last element is the greatest: tags 1.9.0 and 1.10.0 on one
  // commit give 1.10.0, where a byte sort would give 1.9.0.
  sort_release_order(tags);
  return tags.back();
}

// The commit HEAD names, or nothing for any failure.
std::optional<std::string> head_commit(const RunContext& context) {
  // `^{commit}` makes git resolve HEAD down to a commit object, and `--verify --quiet` keeps it
  // from printing an error text when there is none, as in a repository without commits.
  Result<std::string> commit = run_git_without_hooks(
      base::system_process_runner(), context.cwd,
      {"--no-optional-locks", "rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
  if (!commit.has_value() || commit->empty()) {
    return std::nullopt;
  }
  return *commit;
}

// Works on its arguments alone, with no file or git access. The document must already be
// evaluated, because the violation counts are read from its summary and not counted again here.
Snapshot build_snapshot(std::string version,
                        std::optional<std::string> sha,
                        const model::GraphDocument& document,
                        const std::vector<rules::RuleLiveness>& statistics,
                        const std::vector<model::RatchetResult>& ratchets) {
  Snapshot snapshot;
  snapshot.version = std::move(version);
  snapshot.sha = std::move(sha);
  snapshot.counts.modules = document.modules.size();
  for (const model::Module& module : document.modules) {
    // Dependencies are summed per module, so two modules that depend on the same target count as
    // two.
    snapshot.counts.dependencies += module.dependencies.size();
  }
  snapshot.counts.violations = {document.summary.error, document.summary.warn,
                                document.summary.info};
  // Folders and projects share this step. One without an instability gets no entry, which keeps
  // "not measured" apart from a measured 0.
  auto instability = [](const std::optional<std::vector<model::Folder>>& folders,
                        InstabilityMap& out) {
    if (!folders) {
      return;
    }
    for (const model::Folder& folder : *folders) {
      if (folder.instability) {
        out[folder.name] = *folder.instability;
      }
    }
  };
  instability(document.folders, snapshot.instability);
  instability(document.projects, snapshot.project_instability);
  for (const rules::RuleLiveness& rule : statistics) {
    // The counts are added up because several rules may share a name: two with 3 and 4 violations
    // are recorded as one entry with 7.
    RuleCounts& counts = snapshot.rules[rule.name];
    counts.from_matches += rule.from_matches;
    counts.to_matches += rule.to_matches;
    counts.violations += rule.violations;
  }
  for (const model::RatchetResult& ratchet : ratchets) {
    // Ratchet counts are assigned, not added, so the last result under a name is the one kept.
    snapshot.ratchets[ratchet.name] = ratchet.count;
  }
  return snapshot;
}

// Replaces `path` inside the repository with `bytes`; the failure as the command words it.
std::optional<std::string> write_snapshot_file(const RunContext& context,
                                               const std::string& path,
                                               std::string_view bytes) {
  if (Status written = base::write_confined_file(context.cwd, path, bytes); !written) {
    return fmt::format("cannot write {}: {}", path, written.error().message);
  }
  return std::nullopt;
}

}  // namespace

// An explicit release wins over a tag, and git is asked for tags only when none was given.
CommandOutput run_snapshot_command(const RunContext& context, const SnapshotArgs& args) {
  std::string version;
  if (args.release) {
    version = *args.release;
  } else if (std::optional<std::string> tag = tag_at_head(context)) {
    version = std::move(*tag);
  } else {
    return snapshot_failure(
        "no --version was given and HEAD carries no git tag; pass --version with the release "
        "this snapshot records",
        3);
  }
  // Tags go through the same check as a typed version, since either becomes a file name: a tag
  // "release/7" is refused for its slash, before any configuration is loaded.
  if (std::optional<std::string> bad = check_snapshot_version(version)) {
    return snapshot_failure(*bad, 3);
  }

  run::ConfigLoadOutcome loaded = run::load_command_configuration(context, args.config);
  // The load has three outcomes: an error, a configuration, or neither, which goes on with a
  // default configuration. `found` remembers which, so that the options recorded below name no
  // configuration when there was none.
  if (const Error* failed = std::get_if<Error>(&loaded)) {
    return snapshot_failure(failed->message, 3);
  }
  const bool found = std::holds_alternative<run::EffectiveConfiguration>(loaded);
  run::EffectiveConfiguration configuration =
      found ? std::move(std::get<run::EffectiveConfiguration>(loaded))
            : run::EffectiveConfiguration{};
  CruiseArgs cruise;
  cruise.config = clone_config_args(args.config);
  // Applied to the default configuration as well, so both cases reach the evaluation by the same
  // route.
  if (Status applied = run::apply_cruise_args(configuration, cruise, context);
      !applied.has_value()) {
    return snapshot_failure(applied.error().message, 3);
  }

  // The result document of this release, evaluated afresh.
  model::GraphDocument document;
  // A saved graph takes the place of extraction, but the paths given are still handed to the
  // evaluation below.
  if (args.graph) {
    run::SavedGraph saved = run::read_saved_result(context, *args.graph);
    if (!saved.document) {
      return snapshot_failure(saved.error, 2);
    }
    document = std::move(*saved.document);
  } else {
    run::ExtractResult<model::GraphDocument> extracted =
        run::extract_graph(context, configuration, args.paths);
    if (!extracted.has_value()) {
      return snapshot_failure(run::display_run_error(run::RunError::extraction(*extracted.error)),
                              2);
    }
    document = std::move(*extracted.value);
  }
  // A saved graph can carry the results of an earlier run; they are dropped so that the recorded
  // counts come from this evaluation.
  rules::clear_evaluation_results(document);
  run::RunOptions options;
  options.options_used =
      run::build_options_used(found ? &configuration.config : nullptr, context, "json", "-");
  options.paths = run::cruise_paths(configuration.config, args.paths);
  StageRecorder log(ProgressMode::kNone);
  run::RunResult<run::EvaluatedResult> evaluated =
      run::run_evaluation(context, configuration, std::move(document), options, log);
  if (!evaluated.has_value()) {
    return snapshot_failure(run::display_run_error(*evaluated.error),
                            run::run_error_exit_code(*evaluated.error));
  }
  // `result` and `evaluated_document` are references into `evaluated`, which therefore has to
  // outlive everything below that reads them.
  run::EvaluatedResult& result = *evaluated.value;
  // The unfiltered document is preferred when there is one, so the record covers the whole graph
  // and not just a filtered part.
  const model::GraphDocument& evaluated_document =
      result.unfiltered ? *result.unfiltered : result.document;
  run::RatchetEvaluation ratchets =
      run::evaluate_ratchets(context, configuration.config, evaluated_document, false);
  // A named empty vector lets the choice below bind a reference in all three cases without copying
  // a list.
  const std::vector<model::RatchetResult> no_results;
  // Ratchets evaluated now come first, then those in the document's summary, then none.
  const std::vector<model::RatchetResult>& ratchet_results =
      !ratchets.results.empty()             ? ratchets.results
      : evaluated_document.summary.ratchets ? *evaluated_document.summary.ratchets
                                            : no_results;

  std::optional<std::string> sha;
  // The revision stored with the graph wins over HEAD, since a saved graph may have been taken at
  // another commit. An empty hash counts as missing.
  if (evaluated_document.revision_data && !evaluated_document.revision_data->sha1.empty()) {
    sha = evaluated_document.revision_data->sha1;
  } else {
    sha = head_commit(context);
  }
  // `version` is copied here, not moved, because the file paths and the closing message still need
  // it.
  const Snapshot snapshot = build_snapshot(version, std::move(sha), evaluated_document,
                                           result.rule_statistics, ratchet_results);

  // Rendering comes before the folder is created, so a render error leaves nothing behind on disk.
  const model::JsonValue tree = model::cli_graph_document_to_value(evaluated_document);
  report::RenderResult rendered = report::render_report("json", tree, report::ReportOptions{});
  if (!rendered.has_value()) {
    return snapshot_failure(report::format_render_error(rendered.error()), 2);
  }

  const std::string folder = context.cwd + "/" + std::string(kSnapshotsFolder);
  if (Result<std::string> created = base::confined_folder(context.cwd, folder);
      !created.has_value()) {
    return snapshot_failure(fmt::format("cannot create {}: {}", folder, created.error().message),
                            base::is_confinement_refusal(created.error()) ? 3 : 2);
  }
  if (auto failed = write_snapshot_file(context, snapshot_file_path(folder, version),
                                        write_snapshot_json(snapshot))) {
    return snapshot_failure(*failed, 2);
  }
  if (auto failed = write_snapshot_file(context, snapshot_cruise_result_path(folder, version),
                                        rendered.value().text)) {
    return snapshot_failure(*failed, 2);
  }
  CommandOutput out;
  // For version 1.3.0 this names ".graph/snapshots/1.3.0.json" and
  // ".graph/snapshots/1.3.0.cruise.json".
  out.stdout_text = fmt::format("archwarden snapshot: wrote {0}/{1}.json and {0}/{1}{2}\n",
                                kSnapshotsFolder, version, kCruiseResultSuffix);
  return out;
}

}  // namespace aw::cli
