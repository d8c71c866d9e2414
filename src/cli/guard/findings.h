// The guard's answer record, `.graph/guard/findings.json` under the working directory, and the
// identity values that tie it to a request: the tool identity, the request key of the cruise
// options and the configuration hash.
//
//   Findings  {"tool": text, "writtenAt": ms, "seenUpTo": ms, "configHash": hex64, "key": hex64,
//              "mode": "source" | "compiled", "answer": text, "rechecked": [text],
//              "latencyMs"?: ms, "error"?: text, "timings"?: {"extract": ms, "answer": ms},
//              "paths"?: [text], "pid"?: number, "token"?: text, "fullReadMs"?: ms,
//              "recheckMs"?: ms, "intervalMs"?: ms, "graphSerial"?: number,
//              "readingSince"?: ms}
//   GuardOwner {"pid": number, "since": ms, "token": text, "paths": [text]}
//
// `paths` are the guard's paths as the request key takes them, so that an asker for other
// paths can say which paths the running guard answers for. `pid` and `token` name the guard
// that wrote the record; its owner file (`.graph/guard/owner.json`, held locked by the guard
// while it lives) carries the same. `fullReadMs` (the guard's last full read and answer),
// `recheckMs` (its last re-check of changed files, from the newest save to the record) and
// `intervalMs` (its pause between passes) tell an asker whether waiting for the guard beats
// cruising on its own. `graphSerial` (with --watch) counts the graphs the guard handed its
// writer, the last one being this record's; the writer puts the count of the graph it stored
// last in `.graph/guard/graph-serial` (a decimal number) after each `graph.json` it stores, so
// that a reader of graph.json knows when it holds the record's graph. `readingSince` is set on
// the record the guard rewrites as it begins to read everything again, the time it began: an
// asker that would wait longer for that read than it takes to cruise on its own cruises at once.
//
// Times are whole milliseconds since the Unix epoch. Unknown keys are skipped on reading; a
// missing required key, a repeated key or a value of the wrong type makes the file no record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/confined_write.h"
#include "base/result.h"
#include "cli/cruise_args.h"
#include "cli/guard/platform.h"
#include "cli/read/cache_documents.h"
#include "cli/run/config_loading.h"
#include "model/graph_document.h"
#include "model/record.h"

namespace aw::cli::guard {

// The program's name and version, as every record carries it.
std::string guard_tool_identity();

// Where the guard's files lie under a working directory.
std::string guard_folder(const std::string& cwd);
std::string findings_path(const std::string& cwd);
std::string request_path(const std::string& cwd);
std::string guard_graph_path(const std::string& cwd);
std::string guard_owner_path(const std::string& cwd);
std::string graph_serial_path(const std::string& cwd);

// Writes `text` as `name` in the guard's folder through a temporary file and a rename, never
// through a link; best effort: nothing when the folder is missing or leads out of the
// repository, or the write fails.
void write_guard_file(const std::string& cwd, std::string_view name, std::string_view text);

// Who owns the guard's folder: the guard's process, since when (ms since the epoch), the token
// its other files carry and the paths it guards.
struct GuardOwner {
  std::uint64_t pid = 0;
  std::uint64_t since = 0;
  std::string token;
  std::vector<std::string> paths;

  static constexpr std::string_view kName = "GuardOwner";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  static constexpr model::ArrayForm kArrayForm = model::ArrayForm::kRefused;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("pid", self.pid);
    v.field("since", self.since);
    v.field("token", self.token);
    v.field("paths", self.paths);
  }
  friend bool operator==(const GuardOwner&, const GuardOwner&) = default;
};

// The guard folder held by one guard for its lifetime: the owner file locked and holding the
// owner's record. Only the owner writes or removes the folder's other files.
class GuardOwnership {
 public:
  // Takes the folder (which must exist) for `owner`. Another live guard's record when one
  // holds it (pid 0 when its record does not read); an error when the lock cannot be taken.
  static Result<std::variant<GuardOwnership, GuardOwner>> take(const std::string& cwd,
                                                               GuardOwner owner);
  GuardOwnership(GuardOwnership&&) noexcept = default;
  GuardOwnership& operator=(GuardOwnership&&) noexcept = default;
  // Lets go: the owner file removed while still held, when it is still this guard's.
  ~GuardOwnership();
  const GuardOwner& owner() const { return owner_; }
  // Whether the owner file is still this guard's: nobody removed it and took the folder anew.
  bool still_owner() const;
  // Removes one of the folder's files, only while still_owner().
  void remove_owned(const std::string& name) const;

 private:
  GuardOwnership(base::ConfinedFolder folder, OwnerFileLock lock, GuardOwner owner)
      : folder_(std::move(folder)), lock_(std::move(lock)), owner_(std::move(owner)) {}
  base::ConfinedFolder folder_;
  OwnerFileLock lock_;
  GuardOwner owner_;
};

// A new token, 32 lower-case hexadecimal digits from the system's random source.
std::string new_guard_token();

// "pid 123, since 2026-12-31T04:00:00.000, on `src test`": how a refusal names the owner.
std::string describe_guard_owner(const GuardOwner& owner);

struct Findings {
  std::string tool;
  std::uint64_t written_at = 0;
  std::uint64_t seen_up_to = 0;
  std::string config_hash;
  std::string key;
  std::string mode;
  std::string answer;
  std::vector<std::string> rechecked;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> error;
  std::optional<Timings> timings;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::uint64_t> pid;
  std::optional<std::string> token;
  std::optional<std::uint64_t> full_read_ms;
  std::optional<std::uint64_t> recheck_ms;
  std::optional<std::uint64_t> interval_ms;
  std::optional<std::uint64_t> graph_serial;
  std::optional<std::uint64_t> reading_since;

  static constexpr std::string_view kName = "Findings";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  static constexpr model::ArrayForm kArrayForm = model::ArrayForm::kRefused;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("tool", self.tool);
    v.field("writtenAt", self.written_at);
    v.field("seenUpTo", self.seen_up_to);
    v.field("configHash", self.config_hash);
    v.field("key", self.key);
    v.field("mode", self.mode);
    v.field("answer", self.answer);
    v.field("rechecked", self.rechecked);
    v.optional("latencyMs", self.latency_ms);
    v.optional("error", self.error);
    v.optional("timings", self.timings);
    v.optional("paths", self.paths);
    v.optional("pid", self.pid);
    v.optional("token", self.token);
    v.optional("fullReadMs", self.full_read_ms);
    v.optional("recheckMs", self.recheck_ms);
    v.optional("intervalMs", self.interval_ms);
    v.optional("graphSerial", self.graph_serial);
    v.optional("readingSince", self.reading_since);
  }
  friend bool operator==(const Findings&, const Findings&) = default;
};

// The files a check handled: their path texts relative to the working directory and the newest
// modification time among them (nanoseconds since the epoch), when the check had such files.
struct ChangeRecord {
  std::vector<std::string> rechecked;
  std::optional<std::uint64_t> newest_modified_ns;
};

// What one check (the first, a full read again, or a re-check of changed files) came to.
struct RefreshOutcome {
  bool failed = false;
  std::string text;  // the answer, or the error text when failed
  ChangeRecord change;
  std::shared_ptr<const model::GraphDocument> graph;
  std::uint64_t extract_ms = 0;
  std::uint64_t answer_ms = 0;
  std::uint64_t seen_up_to_ms = 0;
};

// Stores the record through "findings.{pid}.tmp" and a rename. Errors: "cannot create {}: {}"
// (the folder), "cannot write {}: {}" (the temporary file, or findings.json on the rename).
Status write_findings(const std::string& cwd, const Findings& findings);

// The stored record; none for a missing, unreadable or malformed file.
std::optional<Findings> read_findings(const std::string& cwd);
// The record of a file's bytes, as read_findings reads them.
std::optional<Findings> parse_findings(std::string_view bytes);

// The record of an outcome, stamped with the platform's wall clock.
Findings build_findings(const RefreshOutcome& outcome,
                        const CruiseArgs& options,
                        const std::string& config_hash,
                        const GuardPlatform& platform);

// The paths as the request key takes them: "." components, repeated and trailing "/" dropped,
// so `./src`, `src/` and `src//` are all `src`; a path that is only "." stays ".".
std::vector<std::string> normalized_request_paths(const std::vector<std::string>& paths);

// The canonical text of the options with the presentation and cache fields reset and the paths
// normalised, and its SHA-256 in 64 lower-case hexadecimal digits. The guard and
// `cruise --from-hook` both use it.
std::string request_key_text(const CruiseArgs& options);
std::string compute_request_key(const CruiseArgs& options);

// The configuration hash relative to the repository's top level of `cwd`; the default
// configuration's when `loaded` is null.
std::string hash_current_configuration(const std::string& cwd,
                                       const run::EffectiveConfiguration* loaded);

// The status line after a write, without a line end.
std::string describe_guard_check(const Findings& findings);

}  // namespace aw::cli::guard
