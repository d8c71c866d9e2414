// The guard's full read.
#include "cli/guard/engine.h"

#include <variant>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "cli/cache/git_state.h"
#include "cli/cache/keys.h"
#include "cli/guard/findings.h"
#include "cli/run/cruise_options.h"
#include "extract-dotnet/discover/entries.h"
#include "extract-dotnet/source/mod.h"
#include "extract-ts/watch.h"
#include "model/extract_error.h"

namespace aw::cli::guard {

namespace {

// Adds nothing when the entries hold the variant's other alternative, so a discovery without a
// path list leaves `out` as it was.
void add_paths(std::vector<std::string>& out, const dotnet::DiscoveryEntries& entries) {
  if (const auto* paths = std::get_if<std::vector<std::filesystem::path>>(&entries)) {
    for (const std::filesystem::path& path : *paths) {
      out.push_back(path.string());
    }
  }
}

// False when the configuration has no dotnet section; the first test also guards the dereference
// in the second.
bool is_source_mode(const config::Configuration& configuration) {
  return configuration.dotnet && configuration.dotnet->mode == config::ExtractionMode::kSource;
}

}  // namespace

// Works on a copy, so the caller's context stays as it was; whatever is not reset here, such as
// `cwd`, carries over to the guard's read.
RunContext guard_run_context(const RunContext& context) {
  RunContext out = context;
  out.stdout_is_terminal = false;
  out.terminal_columns = 0;
  out.owns_process = false;
  out.progress_sink = nullptr;
  out.server = nullptr;
  return out;
}

// Gathers paths from several collectors into one list, then stamps them in a single pass. Needs
// `engine.parts`, `engine.configuration` and `watch.source_mode` filled in beforehand, since they
// decide which collectors run; `read_start_ns` must be a time taken before the extraction.
void stamp_other_inputs(GuardEngine& engine,
                        const std::string& cwd,
                        std::uint64_t read_start_ns,
                        const GuardPlatform& platform) {
  const config::Configuration& configuration = engine.configuration.config;
  WatchState& watch = engine.watch;
  std::string top_level = cache::resolve_git_toplevel(cwd.empty() ? std::string(".") : cwd);
  watch.top_level = top_level;
  std::vector<std::string> paths;
  for (const std::filesystem::path& source : configuration.sources) {
    paths.push_back(source.string());
  }
  for (std::string& path :
       cache::collect_config_file_stamps(top_level, cwd, engine.configuration)) {
    paths.push_back(std::move(path));
  }
  if (engine.parts.typescript) {
    for (std::string& path : ts::collect_js_watch_paths(configuration.typescript, cwd)) {
      paths.push_back(std::move(path));
    }
  }
  if (engine.parts.dotnet) {
    // The extracted dotnet part can be there without a dotnet section in the configuration;
    // default options then stand in.
    const config::DotnetOptions options = configuration.dotnet.value_or(config::DotnetOptions{});
    const std::filesystem::path root(cwd.empty() ? "." : cwd);
    std::optional<std::vector<std::filesystem::path>> kept =
        dotnet::collect_kept_source_paths(root, engine.parts.dotnet->files);
    // Paths kept from the files just read are preferred; the tree is searched for inputs when
    // there is no such list or it is empty. With one kept path and a mode other than source, the
    // list gains that path and the watch paths below, and no input search runs.
    if (kept && !kept->empty()) {
      for (const std::filesystem::path& path : *kept) {
        paths.push_back(path.string());
      }
    } else {
      add_paths(paths, dotnet::collect_dotnet_input_files(root, options));
    }
    if (!watch.source_mode) {
      add_paths(paths, dotnet::collect_dotnet_watch_paths(root, options));
    }
  }
  for (const std::string& path : paths) {
    // Relative and absolute spellings are resolved against `cwd` before they become keys. A path
    // that two collectors both return is stamped twice but leaves one entry, holding the later
    // stamp. A missing file gets an entry too, as `present` is not tested here.
    std::string absolute = absolute_path(path, cwd);
    FileStamp stamp = platform.stamp(absolute);
    note_changed_while_read(watch, absolute, stamp, read_start_ns, cwd);
    watch.others.insert_or_assign(absolute, stamp);
  }
  if (engine.parts.typescript) {
    stamp_walked_folders(watch, cwd, *engine.parts.typescript, WalkedFolders::kAll, read_start_ns,
                         platform);
  }
  if (engine.parts.typescript) {
    stamp_lookup_inputs(watch, cwd, engine.configuration, *engine.parts.typescript, nullptr,
                        read_start_ns, platform);
  }
}

// Returns either an engine or an error: each failure leaves early with `out.engine` unset, and the
// engine is handed over once every stamp and the hash are in place.
GuardReadOutcome read_guard_engine(const RunContext& context,
                                   const CruiseArgs& options,
                                   const GuardPlatform& platform) {
  GuardReadOutcome out;
  const std::string& cwd = context.cwd;
  (void)base::confined_folder(cwd, guard_folder(cwd));
  // Making the guard's folder may have just moved the time of the folders it lies in, which the
  // read would then find changed meanwhile: it begins once those times are settled.
  for (const std::string& made : {absolute_path(".", cwd), absolute_path(".graph", cwd)}) {
    FileStamp stamp = platform.stamp(made);
    // A folder that does not exist has no modification time to wait out.
    if (stamp.present) {
      wait_until_settled(platform, stamp.modified);
    }
  }
  RunContext run_context = guard_run_context(context);
  run::ConfigLoadOutcome loaded = run::load_command_configuration(run_context, options.config);
  if (const Error* error = std::get_if<Error>(&loaded)) {
    out.error = GuardReadError{GuardReadClass::kConfiguration, error->message};
    return out;
  }
  // `found` points into `loaded`, and is null when loading gave neither an error nor a
  // configuration; the read then goes on with a default one.
  const auto* found = std::get_if<run::EffectiveConfiguration>(&loaded);
  auto engine = std::make_unique<GuardEngine>();
  // A copy, so that the command-line options applied next change the engine's configuration and
  // leave `loaded` untouched for the hash at the end.
  engine->configuration = found != nullptr ? *found : run::EffectiveConfiguration{};
  if (Status applied = run::apply_cruise_args(engine->configuration, options, run_context);
      !applied) {
    out.error = GuardReadError{GuardReadClass::kConfiguration, applied.error().message};
    return out;
  }
  // Taken before the extractors open anything, so that a change made during the read can be told
  // from one made earlier.
  std::uint64_t read_start = platform.wall_ns();
  // Carries two flags and no parts of an earlier read, which is what makes this a full read.
  run::PriorParts prior;
  prior.keep_file_states = true;
  prior.keep_walk = true;
  run::ExtractResult<run::Parts> parts = run::run_language_extractors(
      run_context, engine->configuration, options.paths, std::move(prior));
  // An extraction can fail without error details; the outcome then has the extraction class and an
  // empty text.
  if (!parts.has_value()) {
    std::string text;
    if (parts.error) {
      model::display_extract_error(*parts.error, text);
    }
    out.error = GuardReadError{GuardReadClass::kExtraction, std::move(text)};
    return out;
  }
  engine->parts = std::move(*parts.value);
  engine->watch.typescript = engine->configuration.config.typescript;
  // Must be set before `stamp_other_inputs`, which reads it to decide whether the dotnet watch
  // paths are added.
  engine->watch.source_mode = is_source_mode(engine->configuration.config);
  stamp_extracted_files(engine->watch, cwd, engine->configuration, engine->parts, read_start,
                        platform);
  stamp_other_inputs(*engine, cwd, read_start, platform);
  // Hashes the configuration as loaded, before options were applied, because an asker hashes its
  // own freshly loaded configuration and compares options through the request key. Hashing the
  // engine's copy could make equal configurations look different.
  engine->config_hash = hash_current_configuration(cwd, found);
  out.engine = std::move(engine);
  return out;
}

}  // namespace aw::cli::guard
