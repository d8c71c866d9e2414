// The cached extraction of a cruise: from the manifest, the worktree and the kept extraction it
// decides whether the last run's graph can be taken unchanged, which files must be read again
// and which languages extracted afresh, and it can skip extraction altogether when a kept
// evaluation matches. Nothing kept can fail a run: every missing, stale or damaged entry is a
// reason to extract in full, and that reason is shown in the stage text "extract ({})".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cache/input_states.h"
#include "cli/cache/manifest.h"
#include "cli/cache/writer_chain.h"
#include "cli/run/extraction.h"
#include "cli/run/run_error.h"
#include "cli/run_context.h"
#include "config/option_values.h"

namespace aw::cli::cache {

// How the cache served the extraction.
struct FromCache {};
struct Incremental {
  std::size_t typescript = 0;
  std::size_t python = 0;
  bool dotnet = false;  // read again
};
struct InFull {
  std::string reason;
};
using CacheUse = std::variant<FromCache, Incremental, InFull>;

// "from the cache", "incremental: {} TypeScript and {} Python files read again, .NET {}",
// "in full: {}".
std::string display_cache_use(const CacheUse& use);

// The probes of the environment an extraction depends on besides its files, by name; the way
// TypeScript files read is taken from `typescript` when given, a context prepared ahead.
StringMap collect_cache_probes(const std::string& working_directory,
                               const config::Configuration& configuration,
                               const run::PreparedJavaScript* typescript = nullptr);

// A kept evaluation matched: what the cruise run needs to read it.
struct KeptEvaluation {
  std::string folder;
  std::string evaluation_key;
  bool compress = false;
};

struct CachedExtraction {
  CacheUse use;
  PendingCacheWrite writer;  // the first link of the chain
  std::optional<run::AssembledGraph> graph;
  // A kept evaluation that serves the run, with no graph beside it: should the evaluation prove
  // unreadable, the run extracts again.
  std::optional<KeptEvaluation> kept;
  std::optional<run::RunError> error;  // of the extractors or the assembly, never of the cache
  // Set when the files read again gave the kept extraction back as it was and the caller said it
  // holds the graph assembled from it (see KeptGraphHeld): that extraction's reference, with no
  // graph beside it. The writer only rewrites the manifest.
  std::optional<std::string> kept_stands;
};

// The cache folder of a setting: absolute as given, else below the working folder.
std::string cache_folder_of(const std::string& working_directory,
                            const config::CacheOptions& cache);

// Told how the cache will serve the extraction once that is known, before the extraction's
// own work; told again should that change on the way (a kept file found damaged late).
using CacheUseKnown = std::function<void(const CacheUse&)>;

// Whether the run reads the TypeScript code layer. One that does not makes none when it extracts
// afresh, and keeps its extraction without it; a later run that reads it extracts again.
enum class CodeLayerUse : std::uint8_t { kRead, kUnread };

// What a probe that found its kept extraction out of date compared: handed to
// run_cached_extraction of the same folder and paths, which then takes it instead of reading the
// manifest and comparing the tree again.
struct ProbedComparison;

class EarlyGit;

// Asked, once the files read again prove to give the kept extraction back as it was, whether the
// caller holds the graph assembled from the extraction of that reference; when it does, none is
// assembled. Called on the calling thread.
using KeptGraphHeld = std::function<bool(const std::string& reference)>;

// `report_key` is given when a kept evaluation may serve the run (a run with kUnread gives one
// of its own, as its evaluation is made without a code layer); `on_use`, when set, is called
// on the calling thread; so is `held`. `early`, when given, holds git's answers begun for this
// working directory, taken where they fit the run. `writer_start` tells when the writer of a
// new kept extraction begins its work (see WriterStart).
CachedExtraction run_cached_extraction(const RunContext& context,
                                       const run::EffectiveConfiguration& configuration,
                                       const std::vector<std::string>& paths,
                                       const config::CacheOptions& cache,
                                       const std::optional<std::string>& report_key,
                                       const CacheUseKnown& on_use = nullptr,
                                       CodeLayerUse code_use = CodeLayerUse::kRead,
                                       std::shared_ptr<ProbedComparison> probed = nullptr,
                                       EarlyGit* early = nullptr,
                                       const KeptGraphHeld& held = nullptr,
                                       WriterStart writer_start = WriterStart::kAtOnce);

// Whether the kept extraction of `cache` is the one a run with these paths would take whole:
// its reference (the kept file's name) when the manifest's header matches and no input it
// records has changed, checked as a run checks it (stamps first, digests of what moved), with
// the manifest's refreshed states written on `writer`; else no reference. The kept file is read
// only once an input is seen to differ: when the kept extraction is there but out of date,
// `compared` holds what was compared and that read, which run_cached_extraction then takes.
// `top_level`, when given, is the repository root resolve_git_toplevel gives for the working
// directory, which the caller has already asked git for. `stamps_differ`, when set, is called
// on the probe's thread as soon as an input is seen to differ from its record, before git's
// listing is waited for.
struct KeptExtractionProbe {
  std::optional<std::string> reference;
  PendingCacheWrite writer;
  std::shared_ptr<ProbedComparison> compared;
};
KeptExtractionProbe probe_kept_extraction(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const std::vector<std::string>& paths,
    const config::CacheOptions& cache,
    const std::optional<std::string>& top_level = std::nullopt,
    const std::function<void()>& stamps_differ = {});

// The tracked path of a TypeScript state key (relative to the configured baseDir).
std::string typescript_key_to_tracked_path(const InputScope& scope,
                                           const config::Configuration& configuration,
                                           std::string_view key);

}  // namespace aw::cli::cache
