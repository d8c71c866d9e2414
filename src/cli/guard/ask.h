// The asking side of the guard: `cruise --from-hook` takes its answer from the guard's record
// when that record belongs to this program, these options and this configuration, is recent,
// and accounts for every change saved before the ask (confirmed through the request file).
#pragma once

#include <optional>
#include <string>

#include "cli/cruise_args.h"
#include "cli/guard/findings.h"
#include "cli/guard/platform.h"
#include "cli/run_context.h"

namespace aw::cli::guard {

inline constexpr std::uint64_t kClockSkewMs = 1000;
inline constexpr std::uint64_t kStalenessMs = 5000;
inline constexpr std::uint64_t kPollSleepMs = 2;
inline constexpr std::int64_t kGiveUpSeconds = 4;  // waiting ends once more have passed

struct GuardAnswer {
  std::optional<std::string> answer;  // none: the caller runs its own cruise
  // One line for standard error when a running guard answers for other paths; else empty.
  std::string note;
};

// The guard's answer, or none. A record that carries an `error` is no answer, and a record
// that a guard no longer running left behind is not waited for. Writes the request file at
// most once; prints nothing.
GuardAnswer ask_running_guard(const RunContext& context,
                              const CruiseArgs& options,
                              const GuardPlatform& platform);

// What a cold run costs beyond the guard's own full read: starting the process, loading the
// configuration, reporting.
inline constexpr std::uint64_t kColdRunOverheadMs = 40;
// The shortest wait for a guard that would answer sooner: a pass of a guard on a small tree
// under load can take this long, and a cold run of such a tree costs little more.
inline constexpr std::uint64_t kShortestWaitMs = 200;

// How long an asker waits for the guard to confirm the disk. The guard's expected answer is
// its last re-check from save to record (or its pause and full read before any re-check), or,
// while its record says it reads everything (`reading_since`), what is left at `now_ms` of a
// read as long as its last full read; a cold run's cost is the last cold run a hook made here
// (else the guard's full read), and a process's start. None when the guard answers in
// kShortestWaitMs or more and in one and a half cold runs or more; else one and a half cold
// runs, at least kShortestWaitMs; up to kGiveUpSeconds for a record that tells no costs.
std::optional<std::uint64_t> confirmation_wait_ms(const Findings& findings,
                                                  std::optional<std::uint64_t> cold_run_ms,
                                                  std::uint64_t now_ms);

// What the hook's own cruise cost, kept in the guard's folder (`cold-run-ms`, whole
// milliseconds) when that folder exists, for the next asker to weigh the guard against; none
// when nothing readable is kept.
void remember_cold_run(const std::string& cwd, std::uint64_t ms);
std::optional<std::uint64_t> remembered_cold_run(const std::string& cwd);

// Where the running guard's graph stands for a server about to answer from it.
enum class GuardGraphStanding : std::uint8_t {
  kNoGuard,  // no graph of a live guard: the server's own choice of graph stands
  kCurrent,  // graph.json holds every change saved before the ask
  kBehind,   // the guard did not confirm it in time, or its last check failed
};

// Asks the running guard, as the Stop hook does, to confirm the disk up to now, then waits
// for graph.json to hold the graph of the record that confirms it (graph-serial), all within
// the hook's confirmation_wait_ms; kBehind when that cannot be had, so that the server reads
// the tree itself rather than answer from a graph that misses a save. Writes the request file
// at most once.
GuardGraphStanding confirm_guard_graph(const std::string& cwd, const GuardPlatform& platform);

// Same tool, same request key, and the configuration as it loads now hashes to the record's.
bool findings_match_request(const RunContext& context,
                            const CruiseArgs& options,
                            const Findings& findings);

}  // namespace aw::cli::guard
