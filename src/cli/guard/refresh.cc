// The guard's options, change batches, re-check and refresh.
#include "cli/guard/refresh.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <set>

#include "cli/cruise/staged_run.h"
#include "cli/guard/folder_events.h"
#include "cli/run/evaluation.h"
#include "model/extract_error.h"

namespace aw::cli::guard {

namespace {

constexpr std::string_view kCruiseErrorPrefix = "archwarden cruise:";

// The first line of a cruise's standard error that is its failure, without the line end.
std::optional<std::string> cruise_error_line(std::string_view stderr_text) {
  while (!stderr_text.empty()) {
    std::size_t end = stderr_text.find('\n');
    std::string_view line = stderr_text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.starts_with(kCruiseErrorPrefix)) {
      return std::string(line);
    }
    if (end == std::string_view::npos) {
      break;
    }
    stderr_text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<model::Extraction>& slot_of(run::Parts& parts, GuardLanguage language) {
  switch (language) {
    case GuardLanguage::kTypeScript:
      return parts.typescript;
    case GuardLanguage::kDotnet:
      return parts.dotnet;
    case GuardLanguage::kPython:
      break;
  }
  return parts.python;
}

// What the assembly reads of one language's part: everything but the per-file states and the
// walk, which only the next extraction reads and which are by far the largest part to copy.
std::optional<model::Extraction> graph_share_of(const std::optional<model::Extraction>& part) {
  if (!part) {
    return std::nullopt;
  }
  model::Extraction out;
  run::copy_modules_and_code(part->modules, part->code, out.modules, out.code);
  out.inspected = part->inspected;
  out.warnings = part->warnings;
  out.sidecar = part->sidecar;
  return out;
}

}  // namespace

run::Parts graph_share_of(const run::Parts& parts) {
  run::Parts out;
  out.typescript = graph_share_of(parts.typescript);
  out.dotnet = graph_share_of(parts.dotnet);
  out.python = graph_share_of(parts.python);
  out.empty_reasons = parts.empty_reasons;
  return out;
}

CruiseArgs clone_guard_args(const GuardArgs& args) {
  CruiseArgs out;
  out.paths = args.paths;
  out.config = args.config;
  out.max_findings = args.max_findings;
  out.sidecar = args.sidecar;
  out.affected = args.affected;
  out.affected_depth = args.affected_depth;
  out.liveness = args.liveness;
  out.no_liveness = args.no_liveness;
  out.mode = args.mode.value_or(DotnetMode::kSource);
  out.from_hook = true;
  out.color = ColorMode::kAuto;
  return out;
}

bool stop_after_one_check() {
  return true;
}

GuardLanguageWork split_guard_batch(const std::vector<ChangedFile>& batch,
                                    GuardLanguage language,
                                    std::optional<model::Extraction>& slot,
                                    const std::vector<ChangedFile>& went,
                                    bool folders_moved) {
  std::set<std::string> changed;
  for (const ChangedFile& file : batch) {
    if (file.language == language) {
      changed.insert(file.name);
    }
  }
  std::set<std::string> gone;
  for (const ChangedFile& file : went) {
    if (file.language == language) {
      gone.insert(file.name);
    }
  }
  const bool walk_again = folders_moved && language == GuardLanguage::kTypeScript;
  if (changed.empty() && gone.empty() && !walk_again) {
    return LanguageUntouched{std::exchange(slot, std::nullopt)};
  }
  LanguageRecheck work;
  if (slot) {
    work.kept = std::move(*slot);
    slot.reset();
  }
  for (const auto& [name, state] : work.kept.files) {
    (void)state;
    if (!changed.contains(name) && !gone.contains(name)) {
      work.unchanged.push_back(name);
    }
  }
  work.walk_moved = walk_again || !gone.empty() ||
                    std::any_of(changed.begin(), changed.end(), [&](const std::string& name) {
                      return !work.kept.files.contains(name);
                    });
  work.changed.assign(changed.begin(), changed.end());
  work.typescript = language == GuardLanguage::kTypeScript;
  return work;
}

run::PriorExtraction prior_extraction_of(GuardLanguageWork work) {
  if (auto* untouched = std::get_if<LanguageUntouched>(&work)) {
    return run::PriorFinished{std::move(untouched->kept), std::nullopt};
  }
  auto& recheck = std::get<LanguageRecheck>(work);
  // The kept walk stands while every walked folder lists as before.
  return run::PriorPrevious{std::move(recheck.kept), std::move(recheck.changed),
                            std::move(recheck.unchanged), recheck.typescript && !recheck.walk_moved,
                            nullptr};
}

run::PriorParts split_changed_files(const RecheckFiles& scan, run::Parts& parts) {
  std::vector<ChangedFile> batch = scan.files;
  batch.insert(batch.end(), scan.came.begin(), scan.came.end());
  run::PriorParts prior;
  for (GuardLanguage language :
       {GuardLanguage::kTypeScript, GuardLanguage::kDotnet, GuardLanguage::kPython}) {
    run::PriorExtraction work = prior_extraction_of(split_guard_batch(
        batch, language, slot_of(parts, language), scan.went, scan.folders_moved()));
    switch (language) {
      case GuardLanguage::kTypeScript:
        prior.typescript = std::move(work);
        break;
      case GuardLanguage::kDotnet:
        prior.dotnet = std::move(work);
        break;
      case GuardLanguage::kPython:
        prior.python = std::move(work);
        break;
    }
  }
  prior.keep_file_states = true;
  prior.keep_walk = true;
  return prior;
}

RecheckOutcome recheck_guard_answer(const RunContext& context,
                                    const CruiseArgs& options,
                                    GuardEngine& engine,
                                    bool keep_graph) {
  RecheckOutcome out;
  run::ExtractResult<run::AssembledGraph> assembled =
      run::assemble_graph_document(engine.configuration.config, graph_share_of(engine.parts));
  if (!assembled.has_value()) {
    out.error = true;
    if (assembled.error) {
      model::display_extract_error(*assembled.error, out.text);
    }
    return out;
  }
  run::AssembledGraph& graph = *assembled.value;
  bool reuse_test = !options.affected && engine.configuration.config.ratchets.empty();
  if (reuse_test && engine.kept && engine.kept->graph != nullptr &&
      engine.kept->warnings == graph.warnings && *engine.kept->graph == graph.document) {
    out.error = engine.kept->error_line;
    out.text = engine.kept->text;
    return out;
  }
  std::shared_ptr<const model::GraphDocument> shared;
  if (reuse_test || keep_graph) {
    shared =
        std::make_shared<const model::GraphDocument>(run::copy_document_parallel(graph.document));
  }
  std::vector<model::Warning> warnings;
  if (reuse_test) {
    warnings = graph.warnings;
  }
  CruiseArgs hook = options;
  hook.from_hook = true;
  RunContext run_context = guard_run_context(context);
  run_context.violation_memo = engine.violations.get();
  CommandOutput run = run::run_cruise(run_context, hook, std::move(graph));
  std::optional<std::string> error_line = cruise_error_line(run.stderr_text);
  if (error_line && run.stdout_text.empty()) {
    out.error = true;
    out.text = std::move(*error_line);
  } else {
    out.text = std::move(run.stdout_text);
  }
  if (reuse_test) {
    engine.kept = KeptAnswer{out.error, out.text, std::move(warnings), shared};
  } else {
    engine.kept.reset();
  }
  if (keep_graph) {
    out.graph = std::move(shared);
  }
  return out;
}

namespace {

// What a re-check's extraction read again, which its stamping covers.
struct ReadAgain {
  std::set<std::string> typescript;  // the TypeScript files read again
  bool walked = false;               // the walk ran again: any file may have been resolved again
};

// Extracts the changed files of `prior` again into the engine, leaving them unstamped.
run::ExtractResult<run::Parts> extract_unstamped(const RunContext& context,
                                                 const std::vector<std::string>& paths,
                                                 GuardEngine& engine,
                                                 run::PriorParts prior,
                                                 ReadAgain& read_again) {
  if (auto* previous = std::get_if<run::PriorPrevious>(&prior.typescript)) {
    previous->packed_codes = engine.packed_codes;
    read_again.typescript.insert(previous->changed.begin(), previous->changed.end());
    read_again.walked = !previous->walk_reusable;
  }
  run::ExtractResult<run::Parts> parts = run::run_language_extractors(
      guard_run_context(context), engine.configuration, paths, std::move(prior));
  if (parts.has_value()) {
    engine.parts = std::move(*parts.value);
  }
  return parts;
}

// Stamps what the engine's parts read as of `read_start_ns`: every extracted file, and the
// names the TypeScript files read again may look up, which are not watched yet.
void stamp_read_again(GuardEngine& engine,
                      const std::string& cwd,
                      const ReadAgain& read_again,
                      std::uint64_t read_start_ns,
                      const GuardPlatform& platform) {
  stamp_extracted_files(engine.watch, cwd, engine.configuration, engine.parts, read_start_ns,
                        platform);
  // A walk run again may have gone through folders that came since.
  if (engine.parts.typescript && read_again.walked) {
    stamp_walked_folders(engine.watch, cwd, *engine.parts.typescript, WalkedFolders::kNew,
                         read_start_ns, platform);
  }
  if (engine.parts.typescript && (read_again.walked || !read_again.typescript.empty())) {
    stamp_lookup_inputs(engine.watch, cwd, engine.configuration, *engine.parts.typescript,
                        read_again.walked ? nullptr : &read_again.typescript, read_start_ns,
                        platform);
  }
}

}  // namespace

run::ExtractResult<run::Parts> extract_changed_into_engine(const RunContext& context,
                                                           const std::vector<std::string>& paths,
                                                           GuardEngine& engine,
                                                           run::PriorParts prior,
                                                           std::uint64_t read_start_ns,
                                                           const GuardPlatform& platform) {
  ReadAgain read_again;
  run::ExtractResult<run::Parts> parts =
      extract_unstamped(context, paths, engine, std::move(prior), read_again);
  if (parts.has_value()) {
    stamp_read_again(engine, context.cwd, read_again, read_start_ns, platform);
  }
  return parts;
}

RefreshOutcome refresh_guard_engine(const RunContext& context,
                                    const CruiseArgs& options,
                                    std::unique_ptr<GuardEngine>& engine,
                                    RefreshRequest request,
                                    ChangeRecord change,
                                    std::uint64_t seen_up_to_ms,
                                    const GuardPlatform& platform) {
  RefreshOutcome out;
  out.change = std::move(change);
  out.seen_up_to_ms = seen_up_to_ms;
  auto start = platform.monotonic();
  std::uint64_t read_start = platform.wall_ns();
  bool ready = false;
  std::optional<ReadAgain> read_again;  // set for a re-check, whose stamping is left to the end
  if (std::holds_alternative<FullReadRequest>(request)) {
    // A read that runs while the tree moves (a package install copying file by file, say) may
    // take one state and stamp a later one, and the stamps would then hide the difference for
    // good. The folders watched so far report through the read: when anything the answer
    // depends on moved meanwhile, the next pass reads everything again, until a read finds the
    // tree held still.
    EventWatch during;
    if (engine->events && engine->events->events != nullptr) {
      during.events = FolderEvents::open();
      if (during.events != nullptr) {
        attach_folder_events(engine->watch, during);
      }
    }
    GuardReadOutcome read = read_guard_engine(context, options, platform);
    if (read.engine) {
      if (during.events != nullptr && !read.engine->watch.change_note) {
        read.engine->watch.change_note = moved_during_read(during.events->drain(), engine->watch,
                                                           read.engine->watch, context.cwd);
      }
      engine = std::move(read.engine);
      ready = true;
    } else {
      if (!engine->watch.change_note) {
        engine->watch.change_note = "the last full read failed";
      }
      out.failed = true;
      out.text = read.error ? read.error->message : std::string();
    }
  } else {
    ReadAgain& again = read_again.emplace();
    run::ExtractResult<run::Parts> parts = extract_unstamped(
        context, options.paths, *engine, std::move(std::get<run::PriorParts>(request)), again);
    if (parts.has_value()) {
      ready = true;
    } else {
      engine->extraction_failed = true;
      out.failed = true;
      if (parts.error) {
        model::display_extract_error(*parts.error, out.text);
      }
    }
  }
  out.extract_ms = elapsed_ms(start, platform.monotonic());
  if (ready) {
    RecheckOutcome checked;
    auto answer = [&] { checked = recheck_guard_answer(context, options, *engine, true); };
    if (read_again) {
      // The answer an asker waits for is made while what the re-check read is stamped for the
      // next pass; each side only reads the parts.
      tbb::parallel_invoke(
          [&] { stamp_read_again(*engine, context.cwd, *read_again, read_start, platform); },
          answer);
    } else {
      answer();
    }
    out.failed = checked.error;
    out.text = std::move(checked.text);
    out.graph = std::move(checked.graph);
  }
  std::uint64_t total = elapsed_ms(start, platform.monotonic());
  out.answer_ms = total > out.extract_ms ? total - out.extract_ms : 0;
  return out;
}

}  // namespace aw::cli::guard
