// The guard's change scan.
#include "cli/guard/scan.h"

#include <fmt/format.h>

#include <unordered_map>

namespace aw::cli::guard {

namespace {

using PathSet = std::set<std::string, PathLess>;

// Runs `visit` on the map's entries in path order, or only on those whose paths `only` holds,
// until it answers true.
template <class Map, class Visit>
bool visit_entries(Map& map, const PathSet* only, Visit&& visit) {
  if (only == nullptr) {
    for (auto& [path, value] : map) {
      if (visit(path, value)) {
        return true;
      }
    }
    return false;
  }
  for (const std::string& path : *only) {
    auto found = map.find(path);
    if (found != map.end() && visit(found->first, found->second)) {
      return true;
    }
  }
  return false;
}

// The stamps and listings of one pass: a folder that is both a folder of extracted files and a
// walked source folder is stat'ed once, and listed once when its stamp moved.
class PassStamps {
 public:
  explicit PassStamps(const GuardPlatform& platform) : platform_(platform) {}
  FileStamp folder(const std::string& path) {
    auto [at, fresh] = folders_.try_emplace(path);
    if (fresh) {
      at->second = platform_.stamp(path);
    }
    return at->second;
  }
  FileStamp path(const std::string& path) const { return platform_.stamp(path); }
  const base::FolderListing& listing(const std::string& path) {
    auto [at, fresh] = listings_.try_emplace(path);
    if (fresh) {
      at->second = base::list_folder(path);
    }
    return at->second;
  }

 private:
  const GuardPlatform& platform_;
  std::unordered_map<std::string, FileStamp> folders_;
  std::unordered_map<std::string, base::FolderListing> listings_;
};

// Compares each folder's stamp and, when it moved, its listing. A listing that held moves the
// kept stamp on, so the folder is not listed again next pass.
template <class List>
std::optional<std::string> changed_folder(std::map<std::string, WatchedFolder, PathLess>& folders,
                                          const PathSet* only,
                                          PassStamps& stamps,
                                          const List& list,
                                          std::uint64_t& modified) {
  std::optional<std::string> changed;
  visit_entries(folders, only, [&](const std::string& path, WatchedFolder& folder) {
    FileStamp now = stamps.folder(path);
    if (!stamps_differ(folder.stamp, now)) {
      return false;
    }
    // A folder that went is a change even when it listed nothing that counts.
    if (folder.stamp.present && !now.present) {
      changed = path;
      return true;
    }
    std::set<std::string> entries = list(path);
    if (entries != folder.entries) {
      changed = path;
      modified = now.modified;
      return true;
    }
    folder.stamp = now;
    return false;
  });
  return changed;
}

// The scan over every watched path, or over those `only` names.
ScanResult scan_paths(GuardEngine& engine,
                      const std::string& cwd,
                      const GuardPlatform& platform,
                      const PathSet* only) {
  WatchState& watch = engine.watch;
  PassStamps stamps(platform);
  std::optional<std::string> other;
  visit_entries(watch.others, only, [&](const std::string& path, const FileStamp& kept) {
    if (stamps_differ(kept, stamps.path(path))) {
      other = path;
      return true;
    }
    return false;
  });
  if (other) {
    return ReadEverything{fmt::format("{} changed", display_path(*other, cwd))};
  }
  bool source_mode = watch.source_mode;
  std::uint64_t modified = 0;
  if (auto folder = changed_folder(
          watch.input_folders, only, stamps,
          [&](const std::string& path) { return input_names(stamps.listing(path), source_mode); },
          modified)) {
    return ReadEverything{
        fmt::format("a file was added to or removed from {}", display_path(*folder, cwd)),
        modified};
  }
  const model::TypeScriptOptions& typescript = watch.typescript;
  if (auto folder = changed_folder(
          watch.source_folders, only, stamps,
          [&](const std::string& path) { return source_names(stamps.listing(path), typescript); },
          modified)) {
    return ReadEverything{fmt::format("a file or folder was added to or removed from {}",
                                      display_path(*folder, cwd)),
                          modified};
  }
  RecheckFiles changed;
  std::optional<std::string> deleted;
  visit_entries(watch.files, only, [&](const std::string& path, WatchedFile& file) {
    FileStamp now = stamps.path(path);
    if (!now.present) {
      if (file.trusted) {
        deleted = path;
        return true;
      }
      return false;
    }
    if (file.trusted && now.size == file.size && now.modified == file.modified) {
      return false;
    }
    file.size = now.size;
    file.modified = now.modified;
    file.trusted = true;
    changed.files.push_back(ChangedFile{file.name, file.language, path});
    changed.newest_modified_ns = std::max(changed.newest_modified_ns, now.modified);
    return false;
  });
  if (deleted) {
    return ReadEverything{fmt::format("{} was deleted", display_path(*deleted, cwd))};
  }
  if (changed.files.empty()) {
    return NothingChanged{};
  }
  if (engine.extraction_failed) {
    return ReadEverything{"the last check failed"};
  }
  return changed;
}

}  // namespace

ScanResult scan_for_changes(GuardEngine& engine,
                            const std::string& cwd,
                            const GuardPlatform& platform) {
  WatchState& watch = engine.watch;
  if (watch.change_note) {
    std::string reason = std::move(*watch.change_note);
    watch.change_note.reset();
    return ReadEverything{std::move(reason)};
  }
  if (!engine.events || engine.events->events == nullptr) {
    return scan_paths(engine, cwd, platform, nullptr);
  }
  // Events that came before this drain are covered by the stamps the pass takes now; later
  // ones wait for the next pass.
  EventWatch& events = *engine.events;
  FolderEvents::Drained drained = events.events->drain();
  if (events.full_pass || drained.everything) {
    events.full_pass = false;
    return scan_paths(engine, cwd, platform, nullptr);
  }
  PathSet& only = drained.paths;
  only.insert(events.polled.begin(), events.polled.end());
  if (only.empty()) {
    return NothingChanged{};
  }
  return scan_paths(engine, cwd, platform, &only);
}

}  // namespace aw::cli::guard
