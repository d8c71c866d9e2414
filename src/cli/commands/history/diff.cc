// `archwarden diff`: two saved results compared as they are, or a revision (checked out into a
// private worktree, or taken from its cache entry) compared with the working tree, both sides
// cruised with the working directory's configuration.
#include "report/diff.h"

#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "cli/cache/files.h"
#include "cli/cache/git_state.h"
#include "cli/cache/keys.h"
#include "cli/cache/warm_graph.h"
#include "cli/commands.h"
#include "cli/commands/history/diff_base.h"
#include "cli/cruise_args.h"
#include "cli/output_target.h"
#include "cli/read/result_readers.h"
#include "cli/run/config_loading.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/extraction.h"
#include "cli/run/options_used.h"
#include "cli/run/ratchets.h"
#include "cli/run/reporting.h"
#include "cli/run/run_error.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "rules/evaluate.h"

namespace aw::cli {

namespace {

// Passed to prune_warm_graphs for the `.graph/cache` folder under the working directory, where
// base graphs are stored.
constexpr std::size_t kBaseGraphsKept = 8;

// Standard output stays empty, so a script reading the report never gets an error message in its
// place. In this file, code 3 goes with arguments that cannot be used or a report that cannot be
// rendered, and code 2 with input or git that fails; cruise errors bring their own code.
CommandOutput diff_failure(std::string_view message, std::uint8_t code) {
  return CommandOutput{{}, fmt::format("archwarden diff: {}\n", message), code};
}

// An absolute path wins over `cwd`, and an empty `cwd` leaves the path relative: "/w" with
// "old.json" gives "/w/old.json", while "/tmp/old.json" stays as it is. Nothing is normalized, so
// ".." survives.
std::string joined_to(const std::string& cwd, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return cwd.empty() ? path : cwd + "/" + path;
}

// Falls back to the path as given when it cannot be resolved, for example because it does not
// exist, so the caller has to cope with an unresolved path too.
std::string canonical_or(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return path;
  }
  // realpath allocates the buffer when its second argument is null; the text is copied before the
  // buffer is freed.
  std::string out = real;
  std::free(real);
  return out;
}

CommandOutput report_uncruisable_side(std::string_view label, const run::RunError& error) {
  return diff_failure(fmt::format("{} cannot be cruised: {}", label, run::display_run_error(error)),
                      run::run_error_exit_code(error));
}

// One saved result, or the failure output.
std::variant<model::GraphDocument, CommandOutput> read_saved_result_for_diff(
    const std::string& cwd, const std::string& input) {
  std::string path = joined_to(cwd, input);
  Result<std::string> text = base::read_file(path);
  // Invalid UTF-8 is turned into a failed read, so both problems leave through the one "cannot
  // read" message below and the parser only sees valid text.
  if (text && !base::is_valid_utf8(*text)) {
    text = fail(ErrorKind::kIo, "stream did not contain valid UTF-8");
  }
  if (!text) {
    return diff_failure(fmt::format("cannot read {}: {}", path, text.error().message), 2);
  }
  Result<model::GraphDocument> document = cli_read_graph_document_from_str(*text);
  // clear() alone would keep the capacity; shrink_to_fit asks for the raw bytes to be given back,
  // since only the parsed document is needed from here.
  text->clear();
  text->shrink_to_fit();
  if (!document) {
    return diff_failure(fmt::format("{} is not a cruise result: {}; write one with `archwarden "
                                    "cruise -T json -f FILE`",
                                    path, document.error().message),
                        2);
  }
  // Not compared: the code layer is dropped while the other side is read.
  document->code.reset();
  return std::move(*document);
}

// What both sides are evaluated with.
struct DiffSideSettings {
  // One instance serves both sides, so a difference in the report comes from the graphs and not
  // from the options.
  run::RunOptions options;
};

// Takes the document by value and gives it back evaluated, or gives the error. Both sides go
// through here with the same context and configuration: an old revision is judged by today's
// rules, not by the ones it was committed with.
run::RunResult<model::GraphDocument> evaluate_diff_side(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const DiffSideSettings& settings,
    model::GraphDocument document) {
  run::RunResult<model::GraphDocument> out;
  // Results already in the document go first, so that only this evaluation's violations reach the
  // comparison.
  rules::clear_evaluation_results(document);
  StageRecorder log(ProgressMode::kNone);
  run::RunResult<run::EvaluatedResult> evaluated =
      run::run_evaluation(context, configuration, std::move(document), settings.options, log);
  if (!evaluated.has_value()) {
    out.error = std::move(evaluated.error);
    return out;
  }
  model::GraphDocument& result = evaluated.value->document;
  // Ratchets are computed from the evaluated document, so this has to follow run_evaluation. The
  // summary is only touched when there are results.
  run::RatchetEvaluation ratchets =
      run::evaluate_ratchets(context, configuration.config, result, false);
  if (!ratchets.results.empty()) {
    result.summary.ratchets = std::move(ratchets.results);
  }
  // The comparison reads edges, violations and ratchets only; the code layer, most of a
  // document's memory, goes before the other side is cruised.
  result.code.reset();
  out.value = std::move(result);
  return out;
}

// The inputs the base side can cruise: globs, and paths that exist in its working directory.
std::vector<std::string> select_base_paths(const std::string& base_cwd,
                                           const std::vector<std::string>& inputs) {
  std::vector<std::string> kept;
  for (const std::string& input : inputs) {
    // One of these characters is enough to keep the input without looking at the disk, so a
    // pattern that matches nothing in the base is still passed on to the extraction.
    if (input.find_first_of("*?[{") != std::string::npos) {
      kept.push_back(input);
      continue;
    }
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as absent and
    // is dropped.
    if (std::filesystem::exists(joined_to(base_cwd, input), ec)) {
      kept.push_back(input);
    }
  }
  return kept;
}

// Gathers what the base graph depends on: repository, commit, configuration, tool version, the
// subfolder cruised and the inputs. Something new that changes the extraction has to be added
// here, or an entry made without it would still match.
cache::WarmGraphKey build_diff_base_key(const std::string& root,
                                        const run::EffectiveConfiguration& configuration,
                                        const std::string& commit,
                                        const std::string& prefix,
                                        const std::vector<std::string>& inputs) {
  cache::WarmGraphKey key;
  key.root = root;
  std::replace(key.root.begin(), key.root.end(), '\\', '/');
  key.head = commit;
  key.config_hash = cache::hash_configuration(configuration, root);
  key.config_files = cache::list_configuration_sources(configuration, root);
  key.version = std::string(kToolVersion);
  // The inputs are written as a JSON array to keep their boundaries: the single input `a b` and
  // the two inputs `a` and `b` give different keys. Their order counts as well.
  model::JsonArray listed;
  for (const std::string& input : inputs) {
    listed.push_back(model::JsonValue(input));
  }
  Result<std::string> compact =
      model::write_json_value(model::JsonValue(std::move(listed)), model::JsonStyle::kCompact);
  key.inputs = fmt::format("checkout {} from `{}` of {}", commit, prefix,
                           compact ? *compact : std::string("[]"));
  return key;
}

// Writes the entry (key.json with the digest of graph.json, then graph.json); any failure ends
// the writing silently.
void store_base_entry(const std::string& cwd,
                      const std::string& folder,
                      const cache::WarmGraphKey& key,
                      const model::GraphDocument& document) {
  std::string graph;
  if (Status made = model::cli_write_graph_document_json(document, graph); !made) {
    return;
  }
  if (cache::store_keyed_graph(cwd, key, folder, graph)) {
    return;
  }
  cache::prune_warm_graphs(cache::join_path(cwd, ".graph/cache"), kBaseGraphsKept);
}

// Shows the revision as the user typed it beside the commit it resolved to, since a branch name
// alone does not say which commit was cruised.
std::string base_label(std::string_view revision, std::string_view commit) {
  return fmt::format("the base `{}` ({})", revision, commit);
}

// The extracted, unevaluated graph of the revision: the cache entry's, or a checkout's.
std::variant<model::GraphDocument, CommandOutput> cruise_diff_base_side(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const DiffArgs& args,
    const std::string& root,
    const std::string& commit) {
  const base::ProcessRunner& runner = base::system_process_runner();
  const std::string prefix = read_git_path_prefix(context);
  // The key needs only the commit and the configuration, not the files, so a cache hit returns
  // before any worktree is made.
  cache::WarmGraphKey key = build_diff_base_key(root, configuration, commit, prefix, args.inputs);
  const std::string folder = cache::warm_graph_folder(key, context.cwd);
  if (!args.no_cache) {
    // Only an entry whose key.json names this key and the digest of its graph.json: a graph
    // edited, copied from another entry or left by another revision is extracted again.
    if (std::optional<model::GraphDocument> kept = cache::read_keyed_graph(folder, key)) {
      return std::move(*kept);
    }
  }
  // Checks out the resolved commit, not the name the user typed: a branch that moves meanwhile
  // cannot put another commit's graph under this key.
  Result<TemporaryWorktree> checkout = checkout_diff_base(runner, root, commit);
  if (!checkout) {
    return diff_failure(checkout.error().message, 2);
  }
  // Finds the working directory's counterpart in the checkout: with the prefix `web`, the base is
  // cruised from `web` inside the worktree. If the commit has no such folder, the unresolved path
  // is kept.
  std::string base_cwd = canonical_or(checkout->worktree_folder() + "/" + prefix);
  // realpath leaves no trailing slash, so this matters for the fallback path; the size test keeps
  // a lone "/" whole.
  if (!base_cwd.empty() && base_cwd.size() > 1 && base_cwd.back() == '/') {
    base_cwd.pop_back();
  }
  // The base cruise gets an empty input stream instead of the command's own. The context keeps a
  // pointer to it, so it must outlive base_context.
  std::istringstream empty;
  RunContext base_context;
  base_context.cwd = base_cwd;
  base_context.timestamp = context.timestamp;
  base_context.date = context.date;
  base_context.stdin_stream = &empty;
  base_context.stdout_is_terminal = false;

  std::vector<std::string> paths = select_base_paths(base_cwd, args.inputs);
  model::GraphDocument document = model::new_graph_document();
  // Inputs that were given but are all missing from the base must not reach extract_graph as an
  // empty list, which is what a run without inputs passes. With `src/new` absent from the base,
  // the document stays empty and the whole folder counts as added.
  if (args.inputs.empty() || !paths.empty()) {
    run::ExtractResult<model::GraphDocument> extracted =
        run::extract_graph(base_context, configuration, paths);
    if (extracted.has_value()) {
      document = std::move(*extracted.value);
    } else if (!std::holds_alternative<model::ExtractError::NoModules>(extracted.error->value)) {
      // Reached for errors other than NoModules; a base without modules is a valid, empty side of
      // the comparison.
      checkout->release();
      return report_uncruisable_side(base_label(*args.base, commit),
                                     run::RunError::extraction(*extracted.error));
    }
  }
  // The extraction is over, so the worktree goes before the cache is written and before the caller
  // starts evaluating.
  checkout->release();
  if (!args.no_cache) {
    // What is stored is the graph before evaluation, so rule results are worked out afresh on each
    // run. An empty base graph is stored too.
    store_base_entry(context.cwd, folder, key, document);
  }
  return document;
}

// Uses the violations each file already holds; no rule is evaluated here. `approximate` is only
// set once both files have been read.
std::variant<report::ArchitectureDiff, CommandOutput> diff_saved_results(const RunContext& context,
                                                                         const DiffArgs& args,
                                                                         bool& approximate) {
  // Comparing with a default ConfigArgs catches any configuration flag that was set; it is refused
  // because it would have no effect on saved results.
  if (args.config != ConfigArgs{} || args.no_cache) {
    return diff_failure(
        "the configuration flags and --no-cache apply to --base only; two saved results are "
        "compared as they are",
        3);
  }
  if (args.inputs.size() != 2) {
    return diff_failure(fmt::format("give two cruise results, OLD.json NEW.json, or --base REF "
                                    "(got {} argument(s))",
                                    args.inputs.size()),
                        3);
  }
  // The order of the arguments decides the direction: the first file is the old side, so what only
  // the second one has counts as new.
  auto old_side = read_saved_result_for_diff(context.cwd, args.inputs[0]);
  if (auto* failed = std::get_if<CommandOutput>(&old_side)) {
    return std::move(*failed);
  }
  auto new_side = read_saved_result_for_diff(context.cwd, args.inputs[1]);
  if (auto* failed = std::get_if<CommandOutput>(&new_side)) {
    return std::move(*failed);
  }
  const auto& old_document = std::get<model::GraphDocument>(old_side);
  const auto& new_document = std::get<model::GraphDocument>(new_side);
  approximate =
      run::has_approximate_edges(old_document) || run::has_approximate_edges(new_document);
  return report::compute_architecture_diff(old_document, new_document);
}

// Resolves the revision and loads the configuration first, then extracts and evaluates the working
// tree, and only then turns to the base. Cheap failures therefore come before the expensive
// checkout.
std::variant<report::ArchitectureDiff, CommandOutput> diff_with_revision(const RunContext& context,
                                                                         const DiffArgs& args,
                                                                         bool& approximate) {
  const base::ProcessRunner& runner = base::system_process_runner();
  // A revision git would read as an option is refused before any git runs.
  if (args.base->empty() || args.base->front() == '-') {
    // resolve_diff_revision refuses these same two cases before it uses the runner, so error() is
    // certain to be there. A change to either condition has to be made in both places.
    return diff_failure(resolve_diff_revision(runner, context.cwd, *args.base).error().message, 2);
  }
  Result<std::string> toplevel = run_git_without_hooks(
      runner, context.cwd, {"--no-optional-locks", "rev-parse", "--show-toplevel"});
  if (!toplevel || toplevel->empty()) {
    return diff_failure(fmt::format("{} is not inside a git repository, so --base has nothing to "
                                    "check out; compare two saved results with `diff OLD.json "
                                    "NEW.json`",
                                    context.cwd),
                        2);
  }
  const std::string root = cache::resolve_git_toplevel(context.cwd, runner);
  // What earlier runs that were killed left behind goes before this one adds its own.
  sweep_abandoned_diff_checkouts(runner, root);
  Result<std::string> commit = resolve_diff_revision(runner, root, *args.base);
  if (!commit) {
    return diff_failure(commit.error().message, 2);
  }

  run::ConfigLoadOutcome loaded = run::load_command_configuration(context, args.config);
  if (const Error* failed = std::get_if<Error>(&loaded)) {
    return report_uncruisable_side("the configuration", run::configuration_run_error(*failed));
  }
  // A load that gives neither an error nor a configuration is not a failure; the defaults are
  // used.
  run::EffectiveConfiguration configuration =
      std::holds_alternative<run::EffectiveConfiguration>(loaded)
          ? std::move(std::get<run::EffectiveConfiguration>(loaded))
          : run::EffectiveConfiguration{};
  // Only the configuration flags are copied; the other cruise arguments keep their defaults.
  CruiseArgs cruise;
  cruise.config = args.config;
  if (Status applied = run::apply_cruise_args(configuration, cruise, context); !applied) {
    return report_uncruisable_side("the configuration",
                                   run::configuration_run_error(applied.error()));
  }
  // The configuration has been moved out of `loaded`, but a variant keeps its alternative after
  // such a move, so the test still holds.
  const bool found = std::holds_alternative<run::EffectiveConfiguration>(loaded);
  configuration.config.options.metrics = run::metrics_wanted(configuration.config, false, "json");

  DiffSideSettings settings;
  settings.options.options_used =
      run::build_options_used(found ? &configuration.config : nullptr, context, "json", "-");

  run::ExtractResult<model::GraphDocument> working =
      run::extract_graph(context, configuration, args.inputs);
  if (!working.has_value()) {
    return report_uncruisable_side("the working tree", run::RunError::extraction(*working.error));
  }
  // Both sides get the inputs as typed, even where the base extraction left out paths it does not
  // have.
  settings.options.paths = args.inputs;
  run::RunResult<model::GraphDocument> new_side =
      evaluate_diff_side(context, configuration, settings, std::move(*working.value));
  if (!new_side.has_value()) {
    return report_uncruisable_side("the working tree", *new_side.error);
  }

  auto base_graph = cruise_diff_base_side(context, configuration, args, root, *commit);
  if (auto* failed = std::get_if<CommandOutput>(&base_graph)) {
    return std::move(*failed);
  }
  // The base is evaluated with the working directory's context, as its checkout has already been
  // removed.
  run::RunResult<model::GraphDocument> old_side = evaluate_diff_side(
      context, configuration, settings, std::get<model::GraphDocument>(std::move(base_graph)));
  if (!old_side.has_value()) {
    return report_uncruisable_side(base_label(*args.base, *commit), *old_side.error);
  }

  std::string head = cache::read_git_head(root, runner);
  // One approximate side is enough to make the whole comparison approximate.
  approximate =
      run::has_approximate_edges(*old_side.value) || run::has_approximate_edges(*new_side.value);
  report::ArchitectureDiff diff =
      report::compute_architecture_diff(*old_side.value, *new_side.value);
  // An empty HEAD is passed on as no value rather than as an empty commit name.
  return report::set_diff_revisions(std::move(diff), *args.base, *commit, std::nullopt,
                                    head.empty() ? std::nullopt : std::optional<std::string>(head));
}

}  // namespace

CommandOutput run_diff_command(const RunContext& context, const DiffArgs& args) {
  const std::string& type = args.output_type;
  // Checked before any work, so a mistyped output type costs neither a cruise nor a checkout.
  if (type != "json" && type != "markdown" && type != "agent") {
    return diff_failure(
        fmt::format("`{}` is not an output type of diff; use json, markdown or agent", type), 3);
  }
  bool approximate = false;
  auto computed = args.base ? diff_with_revision(context, args, approximate)
                            : diff_saved_results(context, args, approximate);
  if (auto* failed = std::get_if<CommandOutput>(&computed)) {
    return std::move(*failed);
  }
  const report::ArchitectureDiff& diff = std::get<report::ArchitectureDiff>(computed);
  Result<std::string> text = report::render_architecture_diff(type, diff);
  if (!text) {
    return diff_failure(text.error().message, 3);
  }
  CommandOutput out;
  // A failed write returns here, so its exit code takes precedence over the one derived from
  // violations.
  if (std::optional<OutputFailure> failed =
          write_to_output_target(context, args.output_to, *text, out.stdout_text)) {
    return diff_failure(failed->text, failed->exit_code);
  }
  // Without the flag, neither new violations nor approximate edges affect the exit code.
  if (!args.exit_code) {
    return out;
  }
  std::uint64_t n = 0;
  // Only new violations of error severity count; those of other severities appear in the diff
  // without changing the exit code.
  for (const auto& v : diff.new_violations) {
    if (v.severity == model::Severity::kError) {
      ++n;
    }
  }
  // Tested before the count, so an approximate comparison ends with 2 even when it found no new
  // errors. The report has been written by then.
  if (approximate && !args.allow_approximate_gate) {
    out.stderr_text = fmt::format("warning: {}\n", run::kApproximateNotAGateText);
    out.exit_code = 2;
  } else if (n == 0) {
    out.exit_code = 0;
  } else if (args.exit_code_mode == ExitCodeMode::kStrict) {
    // Strict codes start at 11, clear of the 2 and 3 used for failures: 1 error gives 11, 245 give
    // 255, and more stay at 255. Without the cap, 246 + 10 = 256 would become 0 in eight bits and
    // read as success.
    out.exit_code = static_cast<std::uint8_t>(n > 245 ? 255 : n + 10);
  } else {
    // The code is the count itself, capped for the same reason: 3 errors give 3, and 256 give 255
    // instead of wrapping to 0.
    out.exit_code = static_cast<std::uint8_t>(std::min<std::uint64_t>(n, 255));
  }
  return out;
}

}  // namespace aw::cli
