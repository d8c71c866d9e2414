// The guard's loop.
#include "cli/guard/loop.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "base/byte_order_mark.h"
#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/git_process.h"
#include "base/run_notes.h"
#include "base/text.h"
#include "cli/cache/files.h"
#include "cli/cache/git_state.h"
#include "cli/cache/workers.h"
#include "cli/guard/engine.h"
#include "cli/guard/findings.h"
#include "cli/guard/refresh.h"
#include "cli/guard/scan.h"

namespace aw::cli::guard {

namespace {

// How long a pass waits after the first folder event before it stats.
constexpr std::uint64_t kEventSettleMs = 3;

// The writer thread of `graph.json` and the channel that feeds it; closed and joined once.
// After each graph it stores, the writer puts the serial of that graph (the count of graphs
// sent up to it) in `graph-serial`, for a server that waits for the graph of a record.
class GraphWriter {
 public:
  // `args`: the guard's paths as the graph's `summary.optionsUsed.args` names them.
  GraphWriter(std::string cwd, std::optional<std::string> args)
      : thread_([this, cwd = std::move(cwd), args = std::move(args)] {
          cache::write_guard_graphs(
              channel_, guard_graph_path(cwd),
              [this, cwd](bool stored) {
                if (stored) {
                  write_serial(cwd, channel_.received());
                }
              },
              args);
        }) {}
  ~GraphWriter() { stop(); }
  // The serial of the newest graph sent: one more for a graph, the same for none.
  std::uint64_t send(std::shared_ptr<const model::GraphDocument> graph) {
    if (graph != nullptr) {
      channel_.send(std::move(graph));
      ++sent_;
    }
    return sent_;
  }
  void stop() {
    if (!stopped_) {
      stopped_ = true;
      channel_.close();
      (void)thread_.join();
    }
  }

 private:
  static void write_serial(const std::string& cwd, std::uint64_t serial) {
    write_guard_file(cwd, "graph-serial", std::to_string(serial) + "\n");
  }

  cache::GraphChannel channel_;
  std::uint64_t sent_ = 0;
  bool stopped_ = false;
  cache::WorkerThread thread_;
};

// How long a check waits at most for an editor's server that checks the same save, and how
// often it looks: a server still checking after that (a huge tree, a stall) is waited for no
// longer.
constexpr std::uint64_t kEditorWaitMs = 5000;
constexpr std::uint64_t kEditorPollMs = 2;

// Waits while an editor's server checks a save (see EditorCheck): it answers the person at the
// editor, and the guard's check of the same save beside it would make both slower.
void wait_for_editor(const GuardPlatform& platform, const std::string& editor_file) {
  const auto start = platform.monotonic();
  while (platform.editor_checking(editor_file) &&
         elapsed_ms(start, platform.monotonic()) < kEditorWaitMs) {
    platform.sleep_ms(kEditorPollMs);
  }
}

// Whether an asker waits for a record newer than `record`: the request file names a later time.
bool request_waiting(const std::string& cwd, const Findings& record) {
  Result<std::string> text = base::read_file(request_path(cwd));
  if (!text) {
    return false;
  }
  std::optional<std::uint64_t> asked = parse_request_time(*text);
  return asked && *asked > record.seen_up_to;
}

// The millisecond a record accounts for the disk up to, for a pass whose look at the disk began
// in the millisecond `started`: a save in that same millisecond may have come after the look,
// so only the one before it is whole. An asker names the millisecond of its own clock when it
// asks, so a request made in the millisecond a pass began waits for a later pass.
std::uint64_t seen_before(std::uint64_t started) {
  return started > 0 ? started - 1 : 0;
}

// Each check is a run of its own: what stood in the way of its own work is told after its
// status line, and a git that did not answer is asked again by the next check.
void end_check_run(std::ostream& sink) {
  sink << base::take_run_notes();
  base::forget_run_notes();
  base::begin_git_run();
}

// What a re-check names as read again: the changed sources and those that came or went, or,
// when only folders came or went, those folders.
std::vector<std::string> rechecked_paths(const RecheckFiles& files, const std::string& cwd) {
  std::vector<std::string> out;
  for (const std::vector<ChangedFile>* list : {&files.files, &files.came, &files.went}) {
    for (const ChangedFile& file : *list) {
      out.push_back(display_path(file.path, cwd));
    }
  }
  if (out.empty()) {
    for (const std::vector<std::string>* list : {&files.folders_came, &files.folders_went}) {
      for (const std::string& folder : *list) {
        out.push_back(display_path(folder, cwd) + "/");
      }
    }
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> parse_request_time(std::string_view text) {
  text = base::trim_unicode_white_space(base::without_byte_order_mark(text));
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

int run_guard_loop(const RunContext& context,
                   const GuardArgs& args,
                   const std::function<bool()>& should_stop,
                   std::ostream& sink,
                   const GuardPlatform& platform) {
  if (args.config.config && *args.config.config == "-") {
    sink << "archwarden guard: --config - reads standard input, which guard keeps to know when "
            "to stop; name the file\n";
    return 3;
  }
  const std::string& cwd = context.cwd;
  // The guard's files are written on and on: a folder that a link leads out of the repository
  // is refused before any of them is.
  if (Result<std::string> folder = base::confined_folder(cwd, guard_folder(cwd)); !folder) {
    sink << "archwarden guard: " << folder.error().message << "\n";
    return base::is_confinement_refusal(folder.error()) ? 3 : 2;
  }
  // One guard at a time keeps the folder: a second one would overwrite the first one's record
  // and graph, and remove them when it stops. The owner file says who holds it, for as long as
  // that guard lives.
  GuardOwner me{static_cast<std::uint64_t>(::getpid()), platform.wall_ms(), new_guard_token(),
                normalized_request_paths(args.paths)};
  Result<std::variant<GuardOwnership, GuardOwner>> taken = GuardOwnership::take(cwd, me);
  if (!taken) {
    sink << "archwarden guard: " << taken.error().message << "\n";
    return 2;
  }
  if (const GuardOwner* other = std::get_if<GuardOwner>(&*taken)) {
    sink << fmt::format(
        "archwarden guard: another guard keeps {} current ({}); stop it (close its standard "
        "input) before starting one here\n",
        ".graph/guard", describe_guard_owner(*other));
    return 3;
  }
  const GuardOwnership& ownership = std::get<GuardOwnership>(*taken);
  // What a guard that died left behind is no answer of this one's: a server must not read its
  // graph, nor an asker its record, while this guard has written neither yet.
  ownership.remove_owned("graph.json");
  ownership.remove_owned("graph-serial");
  ownership.remove_owned("findings.json");
  ownership.remove_owned("request");
  // What the guard's checks cost, for an asker that weighs waiting against cruising itself.
  std::uint64_t full_read_ms = 0;
  std::optional<std::uint64_t> recheck_ms;
  std::uint64_t graph_serial = 0;
  auto stamp_guard = [&](Findings& record) {
    record.pid = me.pid;
    record.token = me.token;
    if (args.watch) {
      record.full_read_ms = full_read_ms;
      record.recheck_ms = recheck_ms;
      record.interval_ms = args.interval;
      record.graph_serial = graph_serial;
    }
  };
  // Held until the guard returns (or dies): an asker waits for a confirmation only while it is.
  const GuardLock lock(guard_folder(cwd));
  // A watching guard does ahead of time what the editor's server and the hooks would otherwise
  // wait for: beside them, on a busy machine, it gives them the processor first.
  if (args.watch) {
    platform.lower_priority();
  }
  CruiseArgs options = clone_guard_args(args);
  const std::uint64_t first_seen = seen_before(platform.wall_ms());
  auto start = platform.monotonic();
  GuardReadOutcome read = read_guard_engine(context, options, platform);
  if (!read.engine) {
    GuardReadError error = read.error.value_or(GuardReadError{});
    sink << "archwarden guard: " << error.message << "\n";
    return error.exit_code();
  }
  std::unique_ptr<GuardEngine> engine = std::move(read.engine);
  std::uint64_t extract_ms = elapsed_ms(start, platform.monotonic());
  RecheckOutcome first = recheck_guard_answer(context, options, *engine, args.watch);
  std::uint64_t total_ms = elapsed_ms(start, platform.monotonic());
  RefreshOutcome outcome;
  outcome.failed = first.error;
  outcome.text = std::move(first.text);
  outcome.graph = std::move(first.graph);
  outcome.extract_ms = extract_ms;
  outcome.answer_ms = total_ms > extract_ms ? total_ms - extract_ms : 0;
  outcome.seen_up_to_ms = first_seen;
  full_read_ms = total_ms;
  std::unique_ptr<GraphWriter> writer;
  if (args.watch) {
    // The paths go with the graph: an editor server beside the guard cruises the same ones.
    std::optional<std::string> paths;
    if (!options.paths.empty()) {
      paths = fmt::format("{}", fmt::join(options.paths, " "));
    }
    writer = std::make_unique<GraphWriter>(cwd, std::move(paths));
    graph_serial = writer->send(std::move(outcome.graph));
  }
  Findings record = build_findings(outcome, options, engine->config_hash, platform);
  stamp_guard(record);
  if (Status written = write_findings(cwd, record); !written) {
    sink << "archwarden guard: " << written.error().message << "\n";
    return 2;
  }
  sink << describe_guard_check(record) << "\n";
  end_check_run(sink);
  if (!args.watch) {
    return 0;
  }
  // The file editors' servers lock while they check a save, made empty for them to find.
  write_guard_file(cwd, kEditorLockName, "");
  const std::string editor_file = editor_file_of(guard_folder(cwd));
  sink << fmt::format(
      "guard: watching {} source(s) and {} other file(s); {} stays current until standard input "
      "closes\n",
      engine->watch.files.size(), engine->watch.others.size(), ".graph/guard/findings.json");
  sink.flush();
  // Folder events tell the quiet passes what to stat; after a change the watches follow the
  // engine's new watch state. A re-check's stamping only adds paths, so while none came the
  // watches still cover every one and the next pass needs no full stat of the tree.
  std::size_t attached_paths = 0;
  auto watched_paths = [&] {
    const WatchState& watch = engine->watch;
    return watch.files.size() + watch.input_folders.size() + watch.source_folders.size() +
           watch.others.size();
  };
  auto follow_watch_state = [&](bool fresh_engine) {
    if (!engine->events) {
      engine->events.emplace();
    } else if (!fresh_engine && watched_paths() == attached_paths) {
      return;
    }
    attach_folder_events(engine->watch, *engine->events);
    attached_paths = watched_paths();
    // An asker's request wakes a quiet pass at once rather than at the end of its interval.
    if (engine->events->events != nullptr) {
      (void)engine->events->events->wake_on(guard_folder(cwd));
    }
  };
  follow_watch_state(true);
  auto last_write = platform.monotonic();
  // A pass that found nothing leaves the folder events drained: the next one may begin as soon as
  // an event comes, a moment after it so that a save written in several steps is read whole.
  // After a change the whole interval is slept, which keeps a burst of changes in one batch.
  bool quiet = false;
  // Set when an asker's request came during a check and is later than the time its record
  // confirms: the next pass begins at once, since the asker waits for it.
  bool asked_meanwhile = false;
  while (!should_stop()) {
    if (args.interval > 0 && !std::exchange(asked_meanwhile, false)) {
      if (quiet && engine->events && engine->events->events != nullptr) {
        platform.sleep_until_readable_ms(engine->events->events->descriptor(), args.interval,
                                         std::min(args.interval, kEventSettleMs));
      } else {
        platform.sleep_ms(args.interval);
      }
    }
    // What this pass's record may confirm, taken before the pass looks at the disk.
    const std::uint64_t seen_up_to = seen_before(platform.wall_ms());
    ScanResult scan = scan_for_changes(*engine, cwd, platform);
    // Events that were lost tell nothing reliably from now on: the watches are made afresh,
    // and the pass after this one stats everything.
    if (engine->events && engine->events->events != nullptr && engine->events->events->lost()) {
      engine->events.reset();
      follow_watch_state(true);
    }
    quiet = std::holds_alternative<NothingChanged>(scan);
    if (quiet) {
      bool refresh = request_waiting(cwd, record);
      if (!refresh) {
        refresh = elapsed_ms(last_write, platform.monotonic()) >= 1000;
      }
      if (refresh) {
        record.written_at = platform.wall_ms();
        record.seen_up_to = seen_up_to;
        (void)write_findings(cwd, record);
        last_write = platform.monotonic();
      }
      continue;
    }
    wait_for_editor(platform, editor_file);
    RefreshOutcome refreshed;
    const bool full = std::holds_alternative<ReadEverything>(scan);
    bool folders_moved = false;
    if (auto* everything = std::get_if<ReadEverything>(&scan)) {
      sink << "guard: " << everything->reason << "; reading everything again\n";
      sink.flush();
      // An asker meanwhile learns that its answer waits for a whole read, and cruises on its
      // own when that is sooner; the record still answers only up to its last pass.
      record.reading_since = platform.wall_ms();
      record.written_at = *record.reading_since;
      (void)write_findings(cwd, record);
      // A folder changed a moment ago would seem to change while it is read: the read waits
      // the few milliseconds until its time is settled rather than read everything twice.
      wait_until_settled(platform, everything->newest_modified_ns);
      refreshed = refresh_guard_engine(context, options, engine, FullReadRequest{}, {}, seen_up_to,
                                       platform);
    } else {
      auto& files = std::get<RecheckFiles>(scan);
      ChangeRecord change;
      change.rechecked = rechecked_paths(files, cwd);
      change.newest_modified_ns = files.newest_modified_ns;
      // A source or folder that came a moment ago is stamped as the re-check reads it: it is
      // read once its time is settled, so that the next pass trusts its stamp rather than read
      // it again.
      if (!files.came.empty() || !files.folders_came.empty()) {
        wait_until_settled(platform, files.newest_modified_ns);
      }
      folders_moved = files.folders_moved();
      run::PriorParts prior = split_changed_files(files, engine->parts);
      refreshed = refresh_guard_engine(context, options, engine, std::move(prior),
                                       std::move(change), seen_up_to, platform);
    }
    if (full) {
      full_read_ms = saturating_add(refreshed.extract_ms, refreshed.answer_ms);
    }
    // The graph is stored off this thread while the record, which is all an asker reads, is
    // written: the asker does not wait for the larger file.
    // A check that gave no graph found the graph unchanged (its record then names the graph
    // before), or failed (its record says so).
    graph_serial = writer->send(std::move(refreshed.graph));
    record = build_findings(refreshed, options, engine->config_hash, platform);
    // A re-check costs what an asker waits for it: from the newest save it covers to its record.
    if (!full) {
      recheck_ms =
          record.latency_ms.value_or(saturating_add(refreshed.extract_ms, refreshed.answer_ms));
    }
    stamp_guard(record);
    if (Status written = write_findings(cwd, record); !written) {
      sink << "archwarden guard: " << written.error().message << "\n";
    }
    sink << describe_guard_check(record) << "\n";
    end_check_run(sink);
    sink.flush();
    last_write = platform.monotonic();
    asked_meanwhile = request_waiting(cwd, record);
    // Once the record is out: the events queued meanwhile wait for the next pass.
    follow_watch_state(full || folders_moved);
  }
  writer->stop();
  // Only while the folder is still this guard's: once somebody removed its owner file and
  // another guard took the folder, these files are that guard's.
  ownership.remove_owned("findings.json");
  ownership.remove_owned("request");
  ownership.remove_owned("graph.json");
  ownership.remove_owned("graph-serial");
  ownership.remove_owned(std::string(kEditorLockName));
  sink << "guard: standard input closed; stopped\n";
  sink.flush();
  return 0;
}

}  // namespace aw::cli::guard
