// The manifest of a cache folder, "manifest.json": what the kept extraction was made from.
//
//   manifest  = "{" toolVersion configHash worktree head strategy inputs [stamps] extraction
//               [probes] [watched] [paths] digest "}"  (keys in this order; pretty, two-blank
//                                              indent, then one line feed)
//   head      = string | null                  (missing reads as null)
//   strategy  = "metadata" | "content" | {"metadata": null} | {"content": null}
//   inputs    = {tracked path: state text}     (byte order; a repeated key keeps the last)
//   stamps    = {tracked path: [u64, u64]}     (size or entry count, nanoseconds)
//   probes    = {name: text}
//   watched   = [tracked path]                 (a sorted set)
//   digest    = "sha256:" 64 hex digits        (of the other values, see manifest_digest)
//
// An array of the values in key order is read as well (at least the first eight, at most ten).
// An unknown key, a repeated key, a missing required key or trailing text makes it unusable.
//
// The digest binds the inputs to the kept extraction the manifest names: the kept file matches
// its digest in `extraction`, so a manifest whose `extraction` (or inputs) was changed after it
// was written, for one pointed at another state's kept file, would answer with that state's
// graph. A manifest without the digest, or whose digest is not that of its values, is unusable.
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
  // Set only in the file: written by manifest_file_text, checked and cleared by the reader.
  std::string digest;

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
    v.defaulted("digest", self.digest, model::kOmitEmpty);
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

// The digest of the manifest's values but `digest` (the sha256 of their compact JSON), as
// "sha256:" and 64 hex digits.
std::string manifest_digest(const Manifest& manifest);

// The bytes of "manifest.json" for the record, its digest among them.
std::string manifest_file_text(const Manifest& manifest);

// Writes "manifest.json" of the folder (which must exist) atomically. The error names the
// manifest's path in `where` and carries the system error's text.
Status write_manifest_file(const std::string& folder, const Manifest& manifest);

// The folder's manifest when it reads strictly and its header matches `identity` and
// `strategy` and its digest is that of its values (the manifest returned has `digest` cleared);
// else the miss: NoEntry when there is no file, Unusable with "{path}: {why}" (a digest that
// is missing or does not match among them), WrittenWithAnother with the first of "toolVersion",
// "configHash", "worktree", "strategy" that differs; WrittenForOtherPaths instead of "configHash"
// when the kept paths differ.
struct ManifestRead {
  std::optional<Manifest> manifest;
  CacheMiss miss;
};
ManifestRead read_manifest_file(const std::string& folder,
                                const ManifestIdentity& identity,
                                model::CacheStrategy strategy);

}  // namespace aw::cli::cache
