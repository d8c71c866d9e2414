// The asking side of the guard's request protocol.
#include "cli/guard/ask.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <variant>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "cli/cache/files.h"
#include "cli/guard/loop.h"
#include "cli/run/config_loading.h"

namespace aw::cli::guard {

namespace {

constexpr std::string_view kColdRunFile = "cold-run-ms";

// The answer a record gives, when it gives one: a record of a check that failed has none, and
// the cruise of the asker reports the failure itself.
std::optional<std::string> answer_of(const Findings& findings) {
  if (findings.error) {
    return std::nullopt;
  }
  return findings.answer;
}

// The request is written in place (the guard only reads it), but never through a link or into
// something that is no regular file.
bool write_request(const std::string& cwd, std::uint64_t now) {
  std::string path = request_path(cwd);
  // Opened in the folder held by its descriptor, so that the folder swapped for a link
  // meanwhile cannot take the request elsewhere.
  Result<base::ConfinedFolder> folder =
      base::ConfinedFolder::open(cwd, guard_folder(cwd), base::MissingFolders::kLeave);
  if (!folder) {
    return false;
  }
  const std::string name = std::filesystem::path(path).filename().string();
  int fd = ::openat(folder->fd(), name.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  std::string text = std::to_string(now);
  std::string_view rest = text;
  bool ok = true;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

bool configuration_matches(const RunContext& context,
                           const CruiseArgs& options,
                           const Findings& findings) {
  run::ConfigLoadOutcome loaded = run::load_command_configuration(context, options.config);
  if (std::holds_alternative<Error>(loaded)) {
    return false;
  }
  const auto* effective = std::get_if<run::EffectiveConfiguration>(&loaded);
  return hash_current_configuration(context.cwd, effective) == findings.config_hash;
}

std::string shown_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return "no paths";
  }
  return fmt::format("`{}`", fmt::join(paths, " "));
}

// The note for a record that would answer these options but for their paths: the guard was
// started on other paths (or on none) than the hook's.
std::string other_paths_note(const RunContext& context,
                             const CruiseArgs& options,
                             const Findings& findings) {
  if (!findings.paths || findings.tool != guard_tool_identity() || findings.error) {
    return {};
  }
  std::vector<std::string> asked = normalized_request_paths(options.paths);
  if (asked == *findings.paths) {
    return {};
  }
  CruiseArgs guarded = options;
  guarded.paths = *findings.paths;
  if (compute_request_key(guarded) != findings.key ||
      !configuration_matches(context, options, findings)) {
    return {};
  }
  return fmt::format(
      "archwarden cruise: the guard running here answers for {}, and this hook asks for {}; it "
      "cruises on its own (start the guard with the hook's paths to have it answer)\n",
      shown_paths(*findings.paths), shown_paths(asked));
}

}  // namespace

namespace {

// Whether the guard began to read everything again, after the wait began, and that read would
// keep the asker longer than a cold run of its own: it then stops waiting.
bool gave_way_to_full_read(const Findings& record,
                           std::optional<std::uint64_t> cold_run_ms,
                           const GuardPlatform& platform) {
  return record.reading_since &&
         !confirmation_wait_ms(record, cold_run_ms, platform.wall_ms()).has_value();
}

// Asks the running guard to confirm the disk up to `now` and waits for a record of these options
// that does; none when the guard stops, the record goes or changes hands, or the wait gives up.
std::optional<Findings> await_confirmation(const RunContext& context,
                                           const CruiseArgs& options,
                                           const GuardPlatform& platform,
                                           std::uint64_t now,
                                           std::uint64_t wait_ms,
                                           std::optional<std::uint64_t> cold_run_ms) {
  const std::string folder = guard_folder(context.cwd);
  if (!write_request(context.cwd, now)) {
    return std::nullopt;
  }
  auto start = platform.monotonic();
  for (;;) {
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(platform.monotonic() - start);
    if (waited.count() > kGiveUpSeconds || elapsed_ms(start, platform.monotonic()) > wait_ms) {
      return std::nullopt;
    }
    platform.sleep_ms(kPollSleepMs);
    std::optional<Findings> again = read_findings(context.cwd);
    if (!again) {
      return std::nullopt;
    }
    if (again->seen_up_to >= now) {
      if (!findings_match_request(context, options, *again)) {
        return std::nullopt;
      }
      return again;
    }
    if (!platform.guard_running(folder) || gave_way_to_full_read(*again, cold_run_ms, platform)) {
      return std::nullopt;
    }
  }
}

}  // namespace

// The serial of the graph the guard's writer stored last; none when it tells none.
std::optional<std::uint64_t> stored_graph_serial(const std::string& cwd) {
  Result<std::string> text = base::read_file(graph_serial_path(cwd));
  if (!text || text->size() > 32) {
    return std::nullopt;
  }
  return parse_request_time(*text);
}

GuardGraphStanding confirm_guard_graph(const std::string& cwd, const GuardPlatform& platform) {
  const std::string folder = guard_folder(cwd);
  // A dead guard's graph is passed over by the server itself, and with no graph there is
  // nothing to confirm.
  if (!platform.stamp(guard_graph_path(cwd)).present || !platform.guard_running(folder)) {
    return GuardGraphStanding::kNoGuard;
  }
  std::optional<Findings> record = read_findings(cwd);
  if (!record) {
    return GuardGraphStanding::kBehind;
  }
  const std::optional<std::uint64_t> cold_run_ms = remembered_cold_run(cwd);
  const std::uint64_t now = platform.wall_ms();
  std::optional<std::uint64_t> wait_ms = confirmation_wait_ms(*record, cold_run_ms, now);
  if (!wait_ms) {
    return GuardGraphStanding::kBehind;
  }
  const auto start = platform.monotonic();
  auto waited_too_long = [&] { return elapsed_ms(start, platform.monotonic()) > *wait_ms; };
  if (record->seen_up_to < now) {
    if (!write_request(cwd, now)) {
      return GuardGraphStanding::kBehind;
    }
    while (record->seen_up_to < now) {
      if (waited_too_long() || !platform.guard_running(folder)) {
        return GuardGraphStanding::kBehind;
      }
      platform.sleep_ms(kPollSleepMs);
      record = read_findings(cwd);
      if (!record || gave_way_to_full_read(*record, cold_run_ms, platform)) {
        return GuardGraphStanding::kBehind;
      }
    }
  }
  if (record->error || !record->graph_serial) {
    return GuardGraphStanding::kBehind;
  }
  // The record is written while its graph is still being stored.
  for (;;) {
    std::optional<std::uint64_t> stored = stored_graph_serial(cwd);
    if (stored && *stored >= *record->graph_serial) {
      return GuardGraphStanding::kCurrent;
    }
    if (waited_too_long() || !platform.guard_running(folder)) {
      return GuardGraphStanding::kBehind;
    }
    platform.sleep_ms(kPollSleepMs);
  }
}

std::optional<std::uint64_t> confirmation_wait_ms(const Findings& findings,
                                                  std::optional<std::uint64_t> cold_run_ms,
                                                  std::uint64_t now_ms) {
  constexpr std::uint64_t kLongest = static_cast<std::uint64_t>(kGiveUpSeconds + 1) * 1000;
  if (!findings.full_read_ms || !findings.interval_ms) {
    return kLongest;
  }
  std::uint64_t guard = findings.recheck_ms
                            ? *findings.recheck_ms
                            : saturating_add(*findings.interval_ms, *findings.full_read_ms);
  // A guard reading everything answers once that read is done: what is left of it, as long as
  // its last full read took.
  if (findings.reading_since) {
    const std::uint64_t spent =
        now_ms > *findings.reading_since ? now_ms - *findings.reading_since : 0;
    guard = *findings.full_read_ms > spent ? *findings.full_read_ms - spent : 0;
  }
  const std::uint64_t cold =
      saturating_add(cold_run_ms.value_or(*findings.full_read_ms), kColdRunOverheadMs);
  // The guard re-checks a save whether or not the hook waits, and a cold run beside it shares
  // the machine with it: only a guard clearly slower than a cold run is passed over, and one
  // that answers within the shortest wait never is.
  if (guard >= kShortestWaitMs && saturating_mul(guard, 2) >= saturating_mul(cold, 3)) {
    return std::nullopt;
  }
  // A guard late beyond that is busy with more than a re-check (a full read, a stall): waiting
  // on could only make the hook slower still.
  return std::min(std::max(saturating_mul(cold, 3) / 2, kShortestWaitMs), kLongest);
}

void remember_cold_run(const std::string& cwd, std::uint64_t ms) {
  write_guard_file(cwd, kColdRunFile, std::to_string(ms) + "\n");
}

std::optional<std::uint64_t> remembered_cold_run(const std::string& cwd) {
  Result<std::string> text =
      base::read_file(cache::join_path(guard_folder(cwd), std::string(kColdRunFile)));
  if (!text || text->size() > 32) {
    return std::nullopt;
  }
  return parse_request_time(*text);
}

bool findings_match_request(const RunContext& context,
                            const CruiseArgs& options,
                            const Findings& findings) {
  if (findings.tool != guard_tool_identity()) {
    return false;
  }
  if (findings.key != compute_request_key(options)) {
    return false;
  }
  return configuration_matches(context, options, findings);
}

GuardAnswer ask_running_guard(const RunContext& context,
                              const CruiseArgs& options,
                              const GuardPlatform& platform) {
  if (options.config.config && *options.config.config == "-") {
    return {};
  }
  std::optional<Findings> record = read_findings(context.cwd);
  if (!record) {
    return {};
  }
  std::uint64_t now = platform.wall_ms();
  if (record->written_at > saturating_add(now, kClockSkewMs)) {
    return {};
  }
  std::uint64_t age = now > record->written_at ? now - record->written_at : 0;
  if (age >= kStalenessMs) {
    return {};
  }
  const std::string folder = guard_folder(context.cwd);
  if (!findings_match_request(context, options, *record)) {
    if (!platform.guard_running(folder)) {
      return {};
    }
    return GuardAnswer{std::nullopt, other_paths_note(context, options, *record)};
  }
  if (record->seen_up_to >= now) {
    return GuardAnswer{answer_of(*record), {}};
  }
  // A guard that ran once, or was killed, confirms nothing: its record is not waited on.
  if (!platform.guard_running(folder)) {
    return {};
  }
  // A guard that cannot answer sooner than a cold run is not waited for: the hook cruises.
  const std::optional<std::uint64_t> cold_run_ms = remembered_cold_run(context.cwd);
  std::optional<std::uint64_t> wait_ms = confirmation_wait_ms(*record, cold_run_ms, now);
  if (!wait_ms) {
    return {};
  }
  std::optional<Findings> confirmed =
      await_confirmation(context, options, platform, now, *wait_ms, cold_run_ms);
  if (!confirmed) {
    return {};
  }
  return GuardAnswer{answer_of(*confirmed), {}};
}

}  // namespace aw::cli::guard
