// Stamps, digests and the settling rule of tracked inputs.
#include "cli/cache/input_states.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/folder_listing.h"
#include "base/utf8.h"
#include "cli/cache/files.h"
#include "cli/cache/keys.h"

namespace aw::cli::cache {

namespace {

// Nanosecond times since 1970 need more than 64 bits before they are saturated or framed.
__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::atomic<std::uint64_t> probe_counter{0};

std::string temporary_folder() {
  const char* value = std::getenv("TMPDIR");
  return value != nullptr && *value != '\0' ? value : "/tmp";
}

std::uint64_t now_nanos() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

std::uint64_t stamp_time(const struct timespec& t) {
  if (t.tv_sec < 0 || t.tv_nsec < 0 || t.tv_nsec > 999'999'999) {
    return 0;
  }
  U128 n = static_cast<U128>(t.tv_sec) * 1'000'000'000u + static_cast<U128>(t.tv_nsec);
  return n > kMax ? kMax : static_cast<std::uint64_t>(n);
}

ClockReading probe_file_clock() {
  ClockReading reading;
  std::uint64_t now = now_nanos();
  reading.now = now;
  // The probe is created exclusively and never through a link, so nothing planted at its
  // name is written through; a name that is taken moves on to the next counter value, and only
  // the file this call created is removed.
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    path = join_path(temporary_folder(), "archwarden-clock-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(probe_counter.fetch_add(1)));
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      return reading;
    }
  }
  if (fd < 0) {
    return reading;
  }
  std::string text = std::to_string(now);
  bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  struct stat st {};
  bool stamped = ::fstat(fd, &st) == 0;
  ::close(fd);
  ::unlink(path.c_str());
  if (wrote && stamped && S_ISREG(st.st_mode) && st.st_mtim.tv_nsec >= 0 &&
      st.st_mtim.tv_nsec <= 999'999'999) {
    reading.worked = true;
    reading.file_time = stamp_time(st.st_mtim);
  }
  return reading;
}

std::pair<std::string, bool> resolve_tracked_path(const InputScope& scope,
                                                  std::string_view tracked) {
  bool folder = tracked.ends_with('/');
  while (tracked.ends_with('/')) {
    tracked.remove_suffix(1);
  }
  if (!tracked.empty() && tracked.front() == '/') {
    return {std::string(tracked), folder};
  }
  if (folder && tracked.empty()) {
    return {scope.paths.base_folder, true};
  }
  return {join_path(scope.paths.base_folder, tracked), folder};
}

bool is_outside_repository(const InputScope& scope, std::string_view tracked) {
  const std::string& base = scope.paths.base_folder;
  const std::string& top = scope.paths.top_level;
  if (base.empty() || (!tracked.empty() && tracked.front() == '/')) {
    return !run::path_is_within(resolve_tracked_path(scope, tracked).first, top);
  }
  // The base folder joined with the tracked path, compared with the root component by
  // component without being joined: this runs for every input of every run.
  if (!top.empty() && (base.front() == '/') != (top.front() == '/')) {
    return true;
  }
  std::size_t in_base = 0;
  std::size_t in_tracked = 0;
  std::size_t in_top = 0;
  while (std::optional<std::string_view> want = run::next_segment(top, in_top)) {
    std::optional<std::string_view> got = run::next_segment(base, in_base);
    if (!got) {
      got = run::next_segment(tracked, in_tracked);
    }
    if (!got || *got != *want) {
      return true;
    }
  }
  return false;
}

std::optional<InputStamp> file_metadata_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return InputStamp{static_cast<std::uint64_t>(st.st_size), stamp_time(st.st_mtim)};
}

namespace {

// The modification time of the folder at `path`, none when it is no folder.
std::optional<std::uint64_t> folder_time(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return stamp_time(st.st_mtim);
}

// The digest text of a folder's listing: its entry names sorted, folders (by the entry's own
// type, links not followed) marked with "/"; the names of `left_out` are passed over, and those
// of `gone` (marked alike) counted as listed.
std::string digest_of_listing(const base::FolderListing& listing,
                              const OwnEntries& left_out,
                              const std::vector<std::string>& gone = {}) {
  std::vector<std::string> names(gone);
  names.reserve(listing.entries.size() + gone.size());
  for (const base::FolderEntry& entry : listing.entries) {
    if (std::find(left_out.begin(), left_out.end(), entry.name) != left_out.end()) {
      continue;
    }
    // A name that is not UTF-8 is told by its bytes, so that renaming it to another such name
    // is a change.
    std::string name = base::escape_invalid_utf8(entry.name);
    if (entry.type == DT_DIR) {
      name += '/';
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      joined += '\n';
    }
    joined += names[i];
  }
  return format_sha256_digest(joined);
}

}  // namespace

OwnEntries own_entries_of_folder(const InputScope& scope, std::string_view folder) {
  OwnEntries out;
  // The base folder holds the `.graph` folder that cruise, the queries and the guard make there
  // whatever cache folder a run names; no walk finds a source through it.
  const std::string& base = scope.paths.base_folder;
  if (!base.empty() && run::path_is_within(base, folder) && run::path_is_within(folder, base)) {
    out.emplace_back(".graph");
  }
  // The first step down to the cache folder, when it lies below: a run makes it after the walk
  // listed the folder.
  const std::string& cache = scope.paths.excluded_folder;
  if (!cache.empty() && run::path_is_within(cache, folder)) {
    std::size_t in_folder = 0;
    std::size_t in_cache = 0;
    while (run::next_segment(folder, in_folder)) {
      run::next_segment(cache, in_cache);
    }
    if (std::optional<std::string_view> step = run::next_segment(cache, in_cache)) {
      if (std::find(out.begin(), out.end(), *step) == out.end()) {
        out.emplace_back(*step);
      }
    }
  }
  return out;
}

std::optional<InputStamp> stamp_input_metadata(const InputScope& scope,
                                               std::string_view tracked,
                                               base::FolderListings* listings) {
  auto [path, folder] = resolve_tracked_path(scope, tracked);
  if (!folder) {
    return file_metadata_stamp(path);
  }
  if (std::optional<std::string> key =
          listings != nullptr ? base::listing_key(path) : std::nullopt) {
    // Stamped as its open descriptor gave it before the listing was read: a folder's time and
    // entry count, as below.
    const base::FolderListing& listing = listings->listing(*key);
    if (listing.error == 0 && listing.stamped) {
      if (!S_ISDIR(listing.status.st_mode)) {
        return std::nullopt;
      }
      return InputStamp{listing.entries.size(), stamp_time(listing.status.st_mtim)};
    }
  }
  // The open descriptor gives the folder's time before its entries are read, as a stat of the
  // path before the listing would, with one call fewer.
  base::FolderListing listing = base::list_folder(path, true);
  if (listing.error != 0 || !listing.stamped || !S_ISDIR(listing.status.st_mode)) {
    return std::nullopt;
  }
  return InputStamp{listing.entries.size(), stamp_time(listing.status.st_mtim)};
}

std::optional<std::string> digest_folder_listing(const std::string& folder,
                                                 const OwnEntries& left_out) {
  base::FolderListing listing = base::list_folder(folder);
  if (listing.error != 0) {
    return std::nullopt;
  }
  return digest_of_listing(listing, left_out);
}

bool listing_lost_only(const InputScope& scope,
                       std::string_view tracked,
                       const std::string& recorded,
                       const StringMap& inputs,
                       const std::vector<const NameSet*>& others) {
  const auto resolved = resolve_tracked_path(scope, tracked);
  if (!resolved.second) {
    return false;
  }
  const std::string& folder = resolved.first;
  // The known paths directly in the folder, or below a folder of it, that are no longer there.
  const std::string prefix = tracked == "/" ? std::string() : std::string(tracked);
  std::vector<std::string> gone;
  auto look = [&](const std::string& path) {
    std::string_view rest = std::string_view(path).substr(prefix.size());
    if (rest.empty() || rest.front() == '/') {
      return;
    }
    const std::size_t slash = rest.find('/');
    std::string name(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1));
    struct stat st {};
    if (::lstat(join_path(folder, name).c_str(), &st) != 0 && errno == ENOENT) {
      gone.push_back(std::move(name));
    }
  };
  for (auto it = inputs.lower_bound(prefix); it != inputs.end() && it->first.starts_with(prefix);
       ++it) {
    if (it->second != kAbsentState) {
      look(it->first);
    }
  }
  for (const NameSet* names : others) {
    for (auto it = names->lower_bound(prefix); it != names->end() && it->starts_with(prefix);
         ++it) {
      look(*it);
    }
  }
  if (gone.empty()) {
    return false;
  }
  base::FolderListing listing = base::list_folder(folder);
  return listing.error == 0 &&
         digest_of_listing(listing, own_entries_of_folder(scope, folder), gone) == recorded;
}

std::optional<std::string> digest_input_content(const InputScope& scope, std::string_view tracked) {
  auto [path, folder] = resolve_tracked_path(scope, tracked);
  if (folder) {
    return digest_folder_listing(path, own_entries_of_folder(scope, path));
  }
  CacheFileRead read = read_cache_file(path, std::numeric_limits<std::uint64_t>::max() - 1);
  if (!read.bytes) {
    return std::nullopt;
  }
  return format_sha256_digest(*read.bytes);
}

std::string normalize_slash_path(std::string_view path) {
  // Built in place, a ".." cutting the text back to its last separator: this is asked for every
  // relative import of every source, so it makes one string and nothing else.
  const bool rooted = path.starts_with('/');
  std::string out;
  out.reserve(path.size() + 1);
  if (rooted) {
    out += '/';
  }
  const std::size_t floor = out.size();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view piece = path.substr(start, end - start);
    if (piece == "..") {
      const std::size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos || cut < floor ? floor : cut);
    } else if (!piece.empty() && piece != ".") {
      if (out.size() > floor) {
        out += '/';
      }
      out += piece;
    }
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return out;
}

bool is_settled_time(std::uint64_t m, const ClockReading& clock) {
  std::uint64_t w = m;
  if (m % 1'000'000'000u == 0) {
    w = m > kMax - 2'000'000'000u ? kMax : m + 2'000'000'000u;
  }
  return w <= clock.now && (!clock.worked || m < clock.file_time);
}

FileStates compute_file_states(const InputScope& scope,
                               const NameSet& required,
                               const NameSet& optional,
                               const StringMap& known,
                               model::CacheStrategy strategy,
                               const ClockReading& clock,
                               const base::ReadDigests* read,
                               base::FolderListings* listings,
                               const StandingInputs* standing) {
  std::vector<std::string> paths;
  std::set_union(required.begin(), required.end(), optional.begin(), optional.end(),
                 std::back_inserter(paths));
  struct Slot {
    std::string state;
    std::optional<InputStamp> stamp;
  };
  std::vector<Slot> slots(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
    const std::string& path = paths[i];
    Slot& slot = slots[i];
    // Found as recorded by this run's comparison, which stamped it before the extraction read
    // anything: a change since shows at the next run as a stamp that moved.
    if (standing != nullptr && !standing->redigested->contains(path)) {
      auto stamp = standing->stamps->find(path);
      auto state = known.find(path);
      if (stamp != standing->stamps->end() && state != known.end() &&
          state->second != kUnsettledState && state->second != kAbsentState &&
          is_settled_time(stamp->second.second, clock)) {
        slot.stamp = stamp->second;
        slot.state = state->second;
        return;
      }
    }
    if (auto [full, folder] = resolve_tracked_path(scope, path); folder) {
      std::optional<std::string> key = listings != nullptr ? base::listing_key(full) : std::nullopt;
      if (key) {
        // The listing the extraction took, stamped before it was read. The folder showing the
        // same time now means no entry came or went since; a change after the clock's probe
        // shows a later time, so a settled time cannot hide one.
        const base::FolderListing& listing = listings->listing(*key);
        struct stat st {};
        if (listing.error == 0 && listing.stamped) {
          const std::uint64_t time = stamp_time(listing.status.st_mtim);
          slot.stamp = InputStamp{listing.entries.size(), time};
          bool same = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                      st.st_dev == listing.status.st_dev && st.st_ino == listing.status.st_ino &&
                      stamp_time(st.st_mtim) == time;
          auto it = known.find(path);
          const bool settled = same && is_settled_time(time, clock);
          if (OwnEntries own = own_entries_of_folder(scope, full); !own.empty()) {
            // A folder where the run makes entries of its own (the base folder, the one above
            // the cache folder) moves as the run makes them, often within the tick of the
            // clock's probe. The walk's listing, those entries left out, stands for what the
            // walk read all the same: an entry that came since shows in the next run's listing.
            // Only a settled stamp is kept, so that a next run that finds none lists it again.
            slot.state =
                settled && it != known.end() ? it->second : digest_of_listing(listing, own);
            if (!settled) {
              slot.stamp.reset();
            }
            return;
          }
          slot.state = !settled            ? std::string(kUnsettledState)
                       : it != known.end() ? it->second
                                           : digest_of_listing(listing, {});
          return;
        }
      }
      // A folder is listed once, between two looks at its time: the listing gives the stamp's
      // entry count and the digest, and a time that moved meanwhile unsettles both.
      std::optional<std::uint64_t> time = folder_time(full);
      base::FolderListing listing;
      if (time) {
        listing = base::list_folder(full);
      }
      if (!time || listing.error != 0) {
        bool optional_only = optional.count(path) > 0 && required.count(path) == 0;
        slot.state = optional_only ? kAbsentState : kUnsettledState;
        return;
      }
      slot.stamp = InputStamp{listing.entries.size(), *time};
      auto it = known.find(path);
      std::string digest = it != known.end()
                               ? it->second
                               : digest_of_listing(listing, own_entries_of_folder(scope, full));
      std::optional<std::uint64_t> again = folder_time(full);
      bool settled = again && *again == *time && is_settled_time(*time, clock);
      slot.state = settled ? std::move(digest) : std::string(kUnsettledState);
      return;
    }
    const bool look_up = read != nullptr && known.find(path) == known.end();
    if (look_up) {
      // A source the extraction read: its digest was taken from the bytes read, and its stamp
      // when the read began. The same size and time now mean nothing was written since; a
      // write after the clock's probe shows a later time, so a settled time cannot hide one.
      struct stat st {};
      const std::string full = resolve_tracked_path(scope, path).first;
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        slot.stamp = InputStamp{static_cast<std::uint64_t>(st.st_size), stamp_time(st.st_mtim)};
        if (std::optional<base::Sha256Digest> digest = read->find(st)) {
          slot.state = is_settled_time(slot.stamp->second, clock)
                           ? "sha256:" + hex_digits(digest->data(), digest->size())
                           : std::string(kUnsettledState);
          return;
        }
      }
    }
    // (The look above took the first stamp of a file no read left a digest for.)
    if (!look_up) {
      slot.stamp = stamp_input_metadata(scope, path);
    }
    if (!slot.stamp) {
      bool optional_only = optional.count(path) > 0 && required.count(path) == 0;
      slot.state = optional_only ? kAbsentState : kUnsettledState;
      return;
    }
    std::optional<std::string> digest;
    if (auto it = known.find(path); it != known.end()) {
      digest = it->second;
    } else {
      digest = digest_input_content(scope, path);
    }
    std::optional<InputStamp> second = stamp_input_metadata(scope, path);
    bool settled =
        digest && second && *second == *slot.stamp && is_settled_time(slot.stamp->second, clock);
    slot.state = settled ? std::move(*digest) : std::string(kUnsettledState);
  });
  FileStates out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    out.inputs.emplace_hint(out.inputs.end(), paths[i], std::move(slots[i].state));
    if (strategy == model::CacheStrategy::kMetadata && slots[i].stamp) {
      out.stamps.emplace_hint(out.stamps.end(), paths[i], *slots[i].stamp);
    }
  }
  return out;
}

namespace {

bool is_relative_specifier(std::string_view module) {
  return module == "." || module == ".." || module.starts_with("./") || module.starts_with("../");
}

bool is_folder_path(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a path is a folder, or a link to one, as its folder's listing shows it; the system is
// asked when that folder cannot be listed (one that may be searched but not read, say). The
// resolution was decided by the same listings, and the folders they record are stamped before
// they were read, so a later change shows in the folder's state.
// One task's asks, in turn: the names of the last few folders asked about are kept in a table,
// since sorted paths ask about the same folders one after the other.
class ListedFolders {
 public:
  explicit ListedFolders(base::FolderListings& listings) : listings_(listings) {}

  bool is_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::optional<std::string> key =
        slash == std::string::npos || slash + 1 == path.size()
            ? std::nullopt
            : base::listing_key(slash == 0 ? std::string_view("/")
                                           : std::string_view(path).substr(0, slash));
    if (!key) {
      return is_folder_path(path);
    }
    const Names& names = names_of(*key);
    if (!names.listed) {
      return is_folder_path(path);
    }
    auto it = names.folder.find(std::string_view(path).substr(slash + 1));
    return it != names.folder.end() && it->second;
  }

 private:
  struct Names {
    std::string key;
    bool listed = false;
    // Each entry's name, and whether it is a folder; the first of a name given twice counts.
    std::unordered_map<std::string_view, bool> folder;
  };

  const Names& names_of(const std::string& key) {
    for (const Names& names : recent_) {
      if (names.key == key && !key.empty()) {
        return names;
      }
    }
    Names& names = recent_[next_];
    next_ = (next_ + 1) % recent_.size();
    const base::FolderListing& listing = listings_.listing(key);
    names.key = key;
    names.listed = listing.error == 0;
    names.folder.clear();
    if (names.listed) {
      for (const base::FolderEntry& entry : listing.entries) {
        names.folder.try_emplace(entry.name, entry.is_folder());
      }
    }
    return names;
  }

  base::FolderListings& listings_;
  std::array<Names, 4> recent_;
  std::size_t next_ = 0;
};

bool is_regular_file_path(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The package a bare import names ("lodash" of "lodash/fp", "@types/node" of itself), or
// none for an import no `node_modules` folder answers: a relative or absolute path, a core
// module, a URL, a subpath of the package's own imports ("#name").
std::optional<std::string_view> imported_package(const model::Dependency& d) {
  std::string_view name = d.module;
  if (name.empty() || d.core_module || d.protocol || is_relative_specifier(name) ||
      name.front() == '/' || name.front() == '#' || name.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t slash = name.find('/');
  if (name.front() == '@') {
    if (slash == std::string_view::npos || slash + 1 == name.size()) {
      return std::nullopt;
    }
    slash = name.find('/', slash + 1);
  }
  return name.substr(0, slash);
}

constexpr std::string_view kPackageFolder = "node_modules";

// The folder holding the first `node_modules` component of a slash path, and what follows
// that component (without a leading "/"); none without such a component.
std::optional<std::pair<std::string, std::string>> split_package_path(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    std::string_view piece =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece == kPackageFolder) {
      std::string owner(path.substr(0, start == 0 ? 0 : start - 1));
      std::string rest =
          end == std::string_view::npos ? std::string() : std::string(path.substr(end + 1));
      return std::pair{std::move(owner), std::move(rest)};
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

void for_each_relative_target(
    const InputScope& scope,
    const model::Extraction& ts,
    const std::function<void(const std::string& source, const std::string& target)>& visit,
    const std::set<std::string>* only) {
  for (const model::Module& m : ts.modules) {
    if (!m.language || (only != nullptr && !only->contains(m.source))) {
      continue;
    }
    std::string source = join_path(scope.paths.base_folder, m.source);
    std::string module_folder = parent_folder(source).value_or(scope.paths.base_folder);
    for (const model::Dependency& d : m.dependencies) {
      if (is_relative_specifier(d.module)) {
        visit(m.source, normalize_slash_path(join_path(module_folder, d.module)));
      }
    }
  }
}

bool is_package_input(std::string_view tracked) {
  // The names collected below: a `node_modules` folder, a scope's folder in it, a package's
  // manifest; not the package managers' state files kept there.
  std::optional<std::pair<std::string, std::string>> split = split_package_path(tracked);
  if (!split) {
    return false;
  }
  std::string_view rest = split->second;
  if (tracked.ends_with('/')) {
    while (rest.ends_with('/')) {
      rest.remove_suffix(1);
    }
    return rest.empty() || (rest.front() == '@' && rest.find('/') == std::string_view::npos);
  }
  return rest.ends_with("/package.json");
}

bool is_lookup_input(const InputScope& scope, std::string_view tracked) {
  return is_package_input(tracked) || is_outside_repository(scope, tracked);
}

ResolutionInputs collect_resolution_inputs(const InputScope& scope,
                                           const model::Extraction& ts,
                                           const std::set<std::string>* only,
                                           base::FolderListings* listings) {
  ResolutionInputs out;
  const std::string& top = scope.paths.top_level;
  // The folders relative imports point into: a file added there can change the resolution.
  // Outside the repository (a shared folder above it, say, whose listing changes all the
  // time) only the name looked up there is tracked: the first missing folder on the way to
  // the target, or the target file itself. A target whose last component alone is missing
  // keeps its folder's listing, since any of its extensions may appear there.
  // Many imports share a target: each is looked at once, on the pool, which asks the file
  // system about a few paths for each.
  // The targets are joined and normalised on the pool, each module's apart (a sweep over every
  // import of every source, which a first run waits for after its answer), then sorted on the
  // pool to take each once: their order decides nothing, the outcome being sets.
  std::vector<std::string> targets;
  {
    std::vector<std::vector<std::string>> of_module(ts.modules.size());
    tbb::parallel_for(std::size_t{0}, ts.modules.size(), [&](std::size_t i) {
      const model::Module& m = ts.modules[i];
      if (!m.language || (only != nullptr && !only->contains(m.source))) {
        return;
      }
      std::optional<std::string> module_folder;
      for (const model::Dependency& d : m.dependencies) {
        if (!is_relative_specifier(d.module)) {
          continue;
        }
        if (!module_folder) {
          module_folder = parent_folder(join_path(scope.paths.base_folder, m.source))
                              .value_or(scope.paths.base_folder);
        }
        of_module[i].push_back(normalize_slash_path(join_path(*module_folder, d.module)));
      }
    });
    std::size_t count = 0;
    for (const std::vector<std::string>& found : of_module) {
      count += found.size();
    }
    targets.reserve(count);
    for (std::vector<std::string>& found : of_module) {
      std::move(found.begin(), found.end(), std::back_inserter(targets));
    }
    tbb::parallel_sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  }
  // What a target's lookup tracks: a name, or a folder's listing. Each target is taken on the
  // pool from the nearest path on the way up from it (itself first) that is a folder, and the
  // path one below that on the way: a target that is a file, as most are, is asked about with
  // its folder, which the listings answer without asking the system again.
  struct Tracked {
    std::string path;
    bool named = false;
  };
  std::vector<std::optional<Tracked>> found(targets.size());
  auto look_up = [&](std::size_t i, ListedFolders* listed) {
    const std::string& target = targets[i];
    auto is_folder = [listed](const std::string& path) {
      return listed != nullptr ? listed->is_folder(path) : is_folder_path(path);
    };
    std::optional<std::string> existing = target;
    std::string below;  // the path one component below `existing` on the way to the target
    while (existing && !is_folder(*existing)) {
      below = *existing;
      existing = parent_folder(*existing);
    }
    if (!existing) {
      return;
    }
    if (!below.empty() && !run::path_is_within(*existing, top)) {
      if (below != target) {
        found[i] = Tracked{run::relative_input_path(scope.paths, below) + "/", true};
        return;
      }
      if (is_regular_file_path(target)) {
        found[i] = Tracked{run::relative_input_path(scope.paths, target), true};
        return;
      }
    }
    std::string tracked = run::relative_input_path(scope.paths, *existing);
    while (tracked.ends_with('/')) {
      tracked.pop_back();
    }
    found[i] = Tracked{tracked + "/", false};
  };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, targets.size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::optional<ListedFolders> listed;
                      if (listings != nullptr) {
                        listed.emplace(*listings);
                      }
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        look_up(i, listed ? &*listed : nullptr);
                      }
                    });
  for (std::optional<Tracked>& f : found) {
    if (f) {
      (f->named ? out.named : out.listed).insert(std::move(f->path));
    }
  }
  // A bare import is looked up in the `node_modules` folder of the importer's folder and of
  // each folder above it: a package moved in or out by hand changes such a folder's listing,
  // present or not, without any package manager's state file changing. The walk stops at the
  // repository root, as the manifests' does; each folder is walked up from once.
  std::map<std::string, std::set<std::string>> importing;  // importer folder: scopes named
  for (const model::Module& m : ts.modules) {
    if (!m.language || (only != nullptr && !only->contains(m.source))) {
      continue;
    }
    std::set<std::string>* scopes_here = nullptr;
    for (const model::Dependency& d : m.dependencies) {
      std::optional<std::string_view> name = imported_package(d);
      if (!name) {
        continue;
      }
      if (scopes_here == nullptr) {
        std::string source = join_path(scope.paths.base_folder, m.source);
        scopes_here = &importing[parent_folder(source).value_or(scope.paths.base_folder)];
      }
      if (name->front() == '@') {
        scopes_here->emplace(name->substr(0, name->find('/')));
      }
      // The manifest of the package an import resolved into: its entry points decide it.
      if (std::optional<std::pair<std::string, std::string>> split =
              split_package_path(d.resolved)) {
        const std::string& rest = split->second;
        if (rest.starts_with(*name) && (rest.size() == name->size() || rest[name->size()] == '/')) {
          std::string folder = split->first.empty()
                                   ? std::string(kPackageFolder)
                                   : split->first + "/" + std::string(kPackageFolder);
          std::string manifest = normalize_slash_path(join_path(
              scope.paths.base_folder, folder + "/" + std::string(*name) + "/package.json"));
          out.named.insert(run::relative_input_path(scope.paths, manifest));
        }
      }
    }
  }
  // A climb stops at a folder that gave nothing new: every folder above it has it already.
  std::set<std::string> owners;
  std::set<std::pair<std::string, std::string>> scopes;  // (owner folder, "@scope")
  for (const auto& [folder, named_scopes] : importing) {
    for (std::optional<std::string> at = folder; at && run::path_is_within(*at, top);
         at = parent_folder(*at)) {
      bool added = owners.insert(*at).second;
      for (const std::string& name : named_scopes) {
        added = scopes.emplace(*at, name).second || added;
      }
      if (!added || *at == top || *at == "/") {
        break;
      }
    }
  }
  // Past the root a bare import is looked up still, up to the file system's root: the
  // `node_modules` folder of each folder above it is a name looked up there, present or not, so
  // that one removed and put back above the repository is seen as it is inside it.
  if (!owners.empty()) {
    for (std::optional<std::string> at = parent_folder(top); at; at = parent_folder(*at)) {
      owners.insert(*at);
      if (*at == "/") {
        break;
      }
    }
  }
  for (const std::string& owner : owners) {
    out.named.insert(run::relative_input_path(scope.paths, join_path(owner, kPackageFolder)) + "/");
  }
  for (const auto& [owner, name] : scopes) {
    out.named.insert(
        run::relative_input_path(scope.paths, join_path(join_path(owner, kPackageFolder), name)) +
        "/");
  }
  return out;
}

std::optional<std::vector<std::string>> lookup_importers_of(const InputScope& scope,
                                                            const model::Extraction& ts,
                                                            std::string_view tracked) {
  const std::string looked_up = resolve_tracked_path(scope, tracked).first;
  std::set<std::string> keys;
  if (std::optional<std::pair<std::string, std::string>> split =
          is_package_input(tracked) ? split_package_path(looked_up) : std::nullopt) {
    // What the changed path answers: every bare import (a `node_modules` listing), those of one
    // scope (a scope's listing), or those of one package (its manifest).
    const std::string& owner = split->first.empty() ? std::string("/") : split->first;
    std::string rest = split->second;
    while (rest.ends_with('/')) {
      rest.pop_back();
    }
    constexpr std::string_view kManifest = "/package.json";
    auto answers = [&rest, kManifest](std::string_view name) {
      if (rest.empty()) {
        return true;
      }
      if (rest.ends_with(kManifest)) {
        return name == std::string_view(rest).substr(0, rest.size() - kManifest.size());
      }
      return rest.front() == '@' && rest.find('/') == std::string::npos && name.starts_with(rest) &&
             name.size() > rest.size() && name[rest.size()] == '/';
    };
    // A manifest also decides how the package's own files read, when the extraction read any:
    // those are not judged here.
    const std::optional<std::string> package_folder =
        rest.ends_with(kManifest) ? parent_folder(looked_up) : std::nullopt;
    for (const model::Module& m : ts.modules) {
      if (!m.language) {
        continue;
      }
      const std::string source = join_path(scope.paths.base_folder, m.source);
      if (package_folder && run::path_is_within(source, *package_folder)) {
        return std::nullopt;
      }
      if (!run::path_is_within(source, owner)) {
        continue;
      }
      for (const model::Dependency& d : m.dependencies) {
        std::optional<std::string_view> name = imported_package(d);
        if (name && answers(*name)) {
          keys.insert(m.source);
          break;
        }
      }
    }
  } else if (is_outside_repository(scope, tracked)) {
    for_each_relative_target(scope, ts, [&](const std::string& source, const std::string& target) {
      if (run::path_is_within(target, looked_up) &&
          !run::path_is_within(target, scope.paths.top_level)) {
        keys.insert(source);
      }
    });
  } else {
    return std::nullopt;
  }
  for (const std::string& key : keys) {
    if (!ts.files.contains(key)) {
      return std::nullopt;
    }
  }
  return std::vector<std::string>(keys.begin(), keys.end());
}

}  // namespace aw::cli::cache
