// The manifest of a cache folder, "manifest.json": what the kept extraction was made from.
//
//   manifest  = "{" toolVersion configHash worktree head strategy inputs [stamps] extraction
//               [probes] [watched] "}"        (keys in this order; pretty, two-blank indent,
//                                              then one line feed)
//   head      = string | null                  (missing reads as null)
//   strategy  = "metadata" | "content" | {"metadata": null} | {"content": null}
//   inputs    = {tracked path: state text}     (byte order; a repeated key keeps the last)
//   stamps    = {tracked path: [u64, u64]}     (size or entry count, nanoseconds)
//   probes    = {name: text}
//   watched   = [tracked path]                 (a sorted set)
//
// An array of the values in key order is read as well (at least the first eight, at most ten).
// An unknown key, a repeated key, a missing required key or trailing text makes it unusable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/cache/files.h"
#include "cli/read/cache_documents.h"
#include "model/record.h"
#include "model/summary.h"

namespace aw::cli::cache {

struct Manifest {
  std::string tool_version;
  std::string config_hash;
  std::string worktree;
  std::optional<std::string> head;
  model::CacheStrategy strategy = model::CacheStrategy::kMetadata;
  StringMap inputs;
  StampMap stamps;
  std::string extraction;
  StringMap probes;
  NameSet watched;
  // The paths the run cruised, which take part in `config_hash`: kept to say so when they are
  // what differs.
  std::vector<std::string> paths;

  static constexpr std::string_view kName = "Manifest";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("toolVersion", self.tool_version);
    v.field("configHash", self.config_hash);
    v.field("worktree", self.worktree);
    v.optional("head", self.head, model::kNullWhenAbsent);
    v.field("strategy", self.strategy);
    v.field("inputs", self.inputs);
    v.defaulted("stamps", self.stamps, model::kOmitEmpty);
    v.field("extraction", self.extraction);
    v.defaulted("probes", self.probes, model::kOmitEmpty);
    v.defaulted("watched", self.watched, model::kOmitEmpty);
    v.defaulted("paths", self.paths, model::kOmitEmpty);
  }
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// What a run expects of a kept manifest's header; "head" takes no part in the check.
struct ManifestIdentity {
  std::string tool_version;
  std::string config_hash;
  std::string worktree;
  std::optional<std::string> head;
  std::vector<std::string> paths;
};
ManifestIdentity manifest_identity(const Manifest& manifest);

// The bytes of "manifest.json" for the record.
std::string manifest_file_text(const Manifest& manifest);

// Writes "manifest.json" of the folder (which must exist) atomically. The error names the
// manifest's path in `where` and carries the system error's text.
Status write_manifest_file(const std::string& folder, const Manifest& manifest);

// The folder's manifest when it reads strictly and its header matches `identity` and
// `strategy`; else the miss: NoEntry when there is no file, Unusable with "{path}: {why}",
// WrittenWithAnother with the first of "toolVersion", "configHash", "worktree", "strategy" that
// differs; WrittenForOtherPaths instead of "configHash" when the kept paths differ.
struct ManifestRead {
  std::optional<Manifest> manifest;
  CacheMiss miss;
};
ManifestRead read_manifest_file(const std::string& folder,
                                const ManifestIdentity& identity,
                                model::CacheStrategy strategy);

}  // namespace aw::cli::cache
