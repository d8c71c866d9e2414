// The recorded state of each input a kept extraction depends on: a state text (a digest of
// the file, or of a folder's sorted listing, "sha256:unsettled" or "absent") and, under the
// metadata strategy, a stamp of size (or entry count) and modification time.
//
// A tracked path is relative to the scope's base folder with forward slashes; a trailing "/"
// names a folder. To resolve one, its trailing "/" are removed and a relative path is joined
// to the base folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/folder_listing.h"
#include "base/read_digests.h"
#include "cli/read/cache_documents.h"
#include "cli/run/change_paths.h"
#include "model/cache_parts.h"
#include "model/summary.h"

namespace aw::cli::cache {

inline constexpr std::string_view kUnsettledState = "sha256:unsettled";
inline constexpr std::string_view kAbsentState = "absent";

// Where tracked paths are read: `paths.base_folder` is their base, `paths.top_level` the
// repository root (git runs and scans start there); `head` the commit at HEAD, or none.
struct InputScope {
  run::ChangeFilter paths;
  std::optional<std::string> head;
};

// (size in bytes or number of entries, modification time in nanoseconds since 1970).
using InputStamp = std::pair<std::uint64_t, std::uint64_t>;

// What the clock probe saw: whether the file system gave the probe file a usable time, that
// time, and the current time when the probe ran (all nanoseconds since 1970).
struct ClockReading {
  bool worked = false;
  std::uint64_t file_time = 0;
  std::uint64_t now = 0;
};

// Writes, reads back and removes a small file of the temporary folder to learn the file
// system's clock. Never fails.
ClockReading probe_file_clock();

// The resolved path of a tracked path and whether it names a folder.
std::pair<std::string, bool> resolve_tracked_path(const InputScope& scope,
                                                  std::string_view tracked);

// Whether a tracked path lies outside the repository root: such a path is never scanned for
// new files, and its change alone never forces a full extraction.
bool is_outside_repository(const InputScope& scope, std::string_view tracked);

// The stamp of a regular file (links followed), else none.
std::optional<InputStamp> file_metadata_stamp(const std::string& path);
// The stamp of a tracked path: a folder's entry count and time, a regular file's size and time.
// With `listings` (stamped), a folder's stamp is taken from its listing there, which a run's
// extraction may then read instead of listing the folder again.
std::optional<InputStamp> stamp_input_metadata(const InputScope& scope,
                                               std::string_view tracked,
                                               base::FolderListings* listings = nullptr);
// The names a folder's listing holds on the run's own account (the cache folder, or the first
// step down to it): their coming or going is no change of the folder.
using OwnEntries = std::vector<std::string>;
// Those of the folder at `folder` (absolute): `.graph` in the base folder, and the entry on the
// way down to the scope's cache folder when that lies below.
OwnEntries own_entries_of_folder(const InputScope& scope, std::string_view folder);
// The digest text of a folder's sorted entry names (folders marked with "/"), those of
// `left_out` passed over, or none.
std::optional<std::string> digest_folder_listing(const std::string& folder,
                                                 const OwnEntries& left_out = {});
// The state text of a tracked path from its content, or none when it cannot be read.
std::optional<std::string> digest_input_content(const InputScope& scope, std::string_view tracked);
// Whether the tracked folder's listing differs from the `recorded` digest only by entries that
// went and that `inputs` or `others` name (a path in it, or below a folder of it): those are
// judged by their own records or by git's, and nothing came that a walk or a lookup could find.
bool listing_lost_only(const InputScope& scope,
                       std::string_view tracked,
                       const std::string& recorded,
                       const StringMap& inputs,
                       const std::vector<const NameSet*>& others);

// The lexical normal form of a slash path: "." and repeated "/" dropped, ".." removing the
// component before it (never the root).
std::string normalize_slash_path(std::string_view path);

// A file time as nanoseconds since 1970, as stamps hold it: 0 before 1970 or out of range,
// saturated past 64 bits.
std::uint64_t stamp_time(const struct timespec& t);

// Whether a file stamped with modification time `m` has settled by `clock`'s reading.
bool is_settled_time(std::uint64_t m, const ClockReading& clock);

// The manifest's `inputs` and `stamps` for the union of both sets, computed on the pool. A
// path missing that is optional and not required is "absent"; a path whose stamp moved while
// it was read, or whose time is too recent to trust, is "sha256:unsettled". A file `read`
// holds a digest for, read at the size and time it still shows, is not read again; a folder
// is taken from `listings` (listed there now if it was not yet), stamped when it was listed.
// `standing`, when given, names the inputs a comparison of this run found as recorded: each
// path it stamped and did not digest again is taken at that stamp with its known state, without
// asking the file system again.
struct FileStates {
  StringMap inputs;
  StampMap stamps;
};
struct StandingInputs {
  const StampMap* stamps = nullptr;     // as the comparison stamped them
  const NameSet* redigested = nullptr;  // those whose records did not stand
};
FileStates compute_file_states(const InputScope& scope,
                               const NameSet& required,
                               const NameSet& optional,
                               const StringMap& known,
                               model::CacheStrategy strategy,
                               const ClockReading& clock,
                               const base::ReadDigests* read = nullptr,
                               base::FolderListings* listings = nullptr,
                               const StandingInputs* standing = nullptr);

// Calls `visit(source, target)` for every relative import of a TypeScript source module (with
// `only`, of the modules whose sources it holds), the target joined to the module's folder and
// normalised.
void for_each_relative_target(
    const InputScope& scope,
    const model::Extraction& ts,
    const std::function<void(const std::string& source, const std::string& target)>& visit,
    const std::set<std::string>* only = nullptr);

// Whether a tracked path is a name looked up in a `node_modules` folder.
bool is_package_input(std::string_view tracked);

// Whether a tracked path is only a name that resolution looked up (outside the repository or
// in a `node_modules` folder): its appearing, going or changing is a change of the files whose
// imports looked it up, never a reason by itself to read everything again.
bool is_lookup_input(const InputScope& scope, std::string_view tracked);

// The paths besides the sources whose state decides how the TypeScript sources' imports
// resolve, as tracked paths. `listed` are folders ("/" at the end) whose listing decides a
// relative import: the deepest existing folder on the way to a target. `named` may be absent:
// outside the repository only the name looked up there (the first missing folder on the way to
// a relative target, or the target file itself); for bare imports, the `node_modules` folder
// of every folder from the importer's up to the repository root, the folder of each scope
// imported, and the manifest of each package an import resolved into. With `only`, for the
// imports of the modules whose sources it holds.
struct ResolutionInputs {
  NameSet listed;
  NameSet named;
};
// With `listings`, the run's shared folder listings, whether a path is a folder is read from its
// folder's listing (taken when the folder is first asked for) rather than asked of the system.
ResolutionInputs collect_resolution_inputs(const InputScope& scope,
                                           const model::Extraction& ts,
                                           const std::set<std::string>* only = nullptr,
                                           base::FolderListings* listings = nullptr);

// The TypeScript state keys of the modules whose imports looked up the tracked path, in key
// order: relative imports at or below a path outside the repository, or bare imports that a
// changed `node_modules` folder or package manifest could answer. None when the path is no
// lookup input or such a module has no state.
std::optional<std::vector<std::string>> lookup_importers_of(const InputScope& scope,
                                                            const model::Extraction& ts,
                                                            std::string_view tracked);

}  // namespace aw::cli::cache
