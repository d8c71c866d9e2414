// The parts of the cache, manifest and history documents that are built from model records:
// the kept extraction of one language, file states, warnings, expired lines, the ratchets part,
// and the field writers of the cache keys, the manifest, snapshots and the changelog.
//
// Several compact texts written here are digested into cache keys and content digests, so their
// bytes are part of what a kept cache entry matches: change them only with the cache format.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/code_layer.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/module.h"
#include "model/options.h"
#include "model/record.h"
#include "model/record_leaves.h"
#include "model/summary.h"
#include "model/vocab.h"

namespace aw::model {

// The message of a warning path that is not valid UTF-8; the cache write that meets it fails.
inline constexpr std::string_view kInvalidUtf8PathText = "path contains invalid UTF-8 characters";

// A warning kept with an extraction. `path` holds the file name's bytes, which need not be UTF-8.
// Keys it does not know are skipped on reading.
struct Warning {
  std::optional<PathString> path;
  std::string message;

  static constexpr std::string_view kName = "Warning";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.field("message", self.message);
  }
  friend bool operator==(const Warning&, const Warning&) = default;
};

// How an import that could not resolve was written: its name and its dependency types before
// resolution (which a dependency that did not resolve no longer lists), so that it can be
// resolved again without reading its file.
struct UnresolvedImport {
  std::string module;
  std::vector<DependencyType> dependency_types;

  static constexpr std::string_view kName = "UnresolvedImport";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("module", self.module);
    v.field("dependencyTypes", self.dependency_types);
  }
  friend bool operator==(const UnresolvedImport&, const UnresolvedImport&) = default;
};

// The kept state of one source file: its code records as a JSON value, its warnings, the
// other files whose declarations its outcome was judged by (the sources of its imports that
// decorator metadata may keep), so that a change to one of those reads this file again, and
// how each of its dependencies that could not resolve was written, in the module's order. A
// state without `unresolved` for a module that has such dependencies tells nothing of them.
struct FileState {
  std::optional<JsonValue> code;
  std::vector<Warning> warnings;
  std::vector<std::string> declarations_read;  // paths as the states are keyed, in byte order
  std::vector<UnresolvedImport> unresolved;

  static constexpr std::string_view kName = "FileState";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("code", self.code);
    v.defaulted("warnings", self.warnings, kOmitEmpty);
    v.defaulted("declarationsRead", self.declarations_read, kOmitEmpty);
    v.defaulted("unresolved", self.unresolved, kOmitEmpty);
  }
  friend bool operator==(const FileState&, const FileState&) = default;
};

// The file states of one language by path text, in byte order of the paths.
using FileStateMap = std::map<std::string, FileState>;

// The sources and folders a walk of the repository found; read when a kept entry holds one.
struct Walk {
  std::vector<std::string> sources;
  std::vector<PathString> folders;

  static constexpr std::string_view kName = "Walk";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("sources", self.sources);
    v.field("folders", self.folders);
  }
  friend bool operator==(const Walk&, const Walk&) = default;
};

// What one language contributes to a kept extraction. The system writes neither `files` nor
// `walk` into an entry (both left out while empty or absent), but reads them when given; keys it
// does not know are skipped.
struct Extraction {
  std::vector<Module> modules;
  std::optional<CodeLayer> code;
  Receipt inspected;
  std::vector<Warning> warnings;
  FileStateMap files;
  std::optional<SidecarReceipt> sidecar;
  std::optional<Walk> walk;
  // A digest of the settings that decide how a source file reads (not how its imports
  // resolve), for the run that takes this extraction over: its states do not stand under other
  // such settings once a manifest changed. Held in memory only, never written nor read (the
  // cache keeps it with its environment probes); empty when unknown.
  std::string parse_settings;

  static constexpr std::string_view kName = "Extraction";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("modules", self.modules);
    v.optional("code", self.code);
    v.field("inspected", self.inspected);
    v.defaulted("warnings", self.warnings, kOmitEmpty);
    v.defaulted("files", self.files, kOmitEmpty);
    v.optional("sidecar", self.sidecar);
    v.optional("walk", self.walk);
  }
  // The fields written, compared.
  friend bool operator==(const Extraction& a, const Extraction& b) {
    return a.modules == b.modules && a.code == b.code && a.inspected == b.inspected &&
           a.warnings == b.warnings && a.files == b.files && a.sidecar == b.sidecar &&
           a.walk == b.walk;
  }
};

// One expired item kept with a cached verdict (its keys in another order than ExpiredEntry's).
struct ExpiredLine {
  std::string kind;
  std::string name;
  std::string expires;

  static constexpr std::string_view kName = "ExpiredLine";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("kind", self.kind);
    v.field("name", self.name);
    v.field("expires", self.expires);
  }
  friend bool operator==(const ExpiredLine&, const ExpiredLine&) = default;
};

// The ratchet outcomes and the vacuous rules kept with a cached verdict and a kept report's tail
// ("struct Ratchets"); keys it does not know are skipped.
struct RatchetsPart {
  std::vector<RatchetResult> results;
  std::vector<VacuousRule> vacuous;

  static constexpr std::string_view kName = "Ratchets";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("results", self.results);
    v.field("vacuous", self.vacuous);
  }
  friend bool operator==(const RatchetsPart&, const RatchetsPart&) = default;
};

// The effective value of the `focus`, `reaches` and `highlight` options.
struct PathDepthFilter {
  std::optional<std::string> path;
  std::optional<std::uint32_t> depth;

  static constexpr std::string_view kName = "PathDepthFilter";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("depth", self.depth);
  }
  friend bool operator==(const PathDepthFilter&, const PathDepthFilter&) = default;
};

// Violations by severity, as snapshots and the changelog count them ("struct Severities"); on
// reading a missing count is 0 and keys it does not know are skipped.
struct ViolationCounts {
  std::uint64_t error = 0;
  std::uint64_t warn = 0;
  std::uint64_t info = 0;

  static constexpr std::string_view kName = "Severities";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("error", self.error);
    v.defaulted("warn", self.warn);
    v.defaulted("info", self.info);
  }
  friend bool operator==(const ViolationCounts&, const ViolationCounts&) = default;
};

// The `counts` object of a snapshot and of each changelog side; on reading a missing count is 0
// and keys it does not know are skipped.
struct Counts {
  std::uint64_t modules = 0;
  std::uint64_t dependencies = 0;
  ViolationCounts violations;

  static constexpr std::string_view kName = "Counts";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("modules", self.modules);
    v.defaulted("dependencies", self.dependencies);
    v.defaulted("violations", self.violations);
  }
  friend bool operator==(const Counts&, const Counts&) = default;
};

// One side of the changelog: its version, its commit (written as null when there is none) and
// its counts.
struct VersionCounts {
  std::string version;
  std::optional<std::string> sha;
  Counts counts;

  static constexpr std::string_view kName = "VersionCounts";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("version", self.version);
    v.optional("sha", self.sha, kNullWhenAbsent);
    v.field("counts", self.counts);
  }
  friend bool operator==(const VersionCounts&, const VersionCounts&) = default;
};

// Field writers. Each writes one key and its value into the object open in `w`; the writer's
// style (compact or pretty) decides the layout.

// `{language}`: the language's extraction part, or null when `part` is null. Fails when a
// warning path is not valid UTF-8, and when the writer holds any other text that is not; the
// partly written text must then be dropped.
Status cli_write_extraction_field_json(JsonTextWriter& w,
                                       Language language,
                                       const Extraction* part);
// `{language}`: the file-state map; fails like the extraction part.
Status cli_write_file_state_map_field_json(JsonTextWriter& w,
                                           Language language,
                                           const FileStateMap& states);

// The text a record had in a kept file, to be copied in place of writing the record again: a
// module's whole object, or a state's whole member ("key":value). None (or no function) writes
// the record. The caller vouches that the record equals the one the text was written from.
struct KeptTexts {
  std::function<std::optional<std::string_view>(const Module&)> module;
  std::function<std::optional<std::string_view>(const std::string&)> state;
};
// The two writers above, copying the kept texts that `kept` gives; the same bytes as theirs.
// A long list of modules is made on the pool.
Status cli_write_extraction_field_json(JsonTextWriter& w,
                                       Language language,
                                       const Extraction& part,
                                       const KeptTexts& kept);
Status cli_write_file_state_map_field_json(JsonTextWriter& w,
                                           Language language,
                                           const FileStateMap& states,
                                           const KeptTexts& kept);
// "expired": the kept expired lines.
void cli_write_expired_line_list_field_json(JsonTextWriter& w,
                                            const std::vector<ExpiredLine>& lines);
// "ratchets": results and vacuous rules, both always written.
void cli_write_ratchets_field_json(JsonTextWriter& w, const RatchetsPart& ratchets);
// `doNotFollow`, `exclude`, `includeOnly`: the filter, null when absent.
void cli_write_path_filter_field_json(JsonTextWriter& w,
                                      std::string_view key,
                                      const std::optional<PathFilter>& filter);
// `tsConfig`, `babelConfig`: the file reference, null when absent.
void cli_write_file_reference_field_json(JsonTextWriter& w,
                                         std::string_view key,
                                         const std::optional<FileReference>& reference);
// `focus`, `reaches`, `highlight`: the path and depth filter, null when absent.
void cli_write_path_depth_filter_field_json(JsonTextWriter& w,
                                            std::string_view key,
                                            const std::optional<PathDepthFilter>& filter);
// "strategy": the strategy's word.
void cli_write_cache_strategy_field_json(JsonTextWriter& w, CacheStrategy strategy);
// `cycle`, `via` of a known violation in the report key: the values, null when absent.
void cli_write_optional_json_list_field_json(JsonTextWriter& w,
                                             std::string_view key,
                                             const std::optional<std::vector<JsonValue>>& list);
// `inputs`, `probes` of the manifest: texts by key, in key order.
void cli_write_string_map_field_json_pretty(JsonTextWriter& w,
                                            std::string_view key,
                                            const std::map<std::string, std::string>& map);
// `instability`, `projectInstability` of a snapshot: numbers by key, by the number rule.
void cli_write_number_map_field_json_pretty(JsonTextWriter& w,
                                            std::string_view key,
                                            const std::map<std::string, double>& map);
// "counts".
void cli_write_counts_field_json_pretty(JsonTextWriter& w, const Counts& counts);
// `since`, `to` of the changelog.
void cli_write_version_counts_field_json_pretty(JsonTextWriter& w,
                                                std::string_view key,
                                                const VersionCounts& side);
// An unsigned count.
void cli_write_usize_field_json_pretty(JsonTextWriter& w,
                                       std::string_view key,
                                       std::uint64_t count);

}  // namespace aw::model
