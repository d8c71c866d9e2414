// The guard's change scan.
#include "cli/guard/scan.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "cli/cache/keys.h"
#include "cli/run/change_paths.h"
#include "extract-ts/collect.h"
#include "extract-ts/sidecar_paths.h"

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

// Runs `step` on each entry of the map below `folder`, in path order; `step` answers the
// iterator to go on from.
template <class Map, class Step>
void for_each_below(Map& map, const std::string& folder, Step&& step) {
  const std::string prefix = folder == "/" ? folder : folder + "/";
  // Paths are ordered component by component: what lies below a folder follows it at once.
  auto at = map.lower_bound(folder);
  if (at != map.end() && at->first == folder) {
    ++at;
  }
  while (at != map.end() && std::string_view(at->first).starts_with(prefix)) {
    at = step(at);
  }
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

// The walked folders inside the working directory, when a listing that gained or lost sources
// can be taken in by walking again: the TypeScript part keeps its walk, runs no sidecar (which
// resolves its files itself) and names its files from the working directory.
std::optional<PathSet> walked_folders(const GuardEngine& engine, const std::string& cwd) {
  const std::optional<model::Extraction>& typescript = engine.parts.typescript;
  if (!typescript || !typescript->walk || typescript->sidecar ||
      engine.configuration.config.typescript.base_dir || cwd.empty()) {
    return std::nullopt;
  }
  const std::string graph_folder = absolute_path(".graph", cwd);
  PathSet out;
  for (const model::PathString& folder : typescript->walk->folders) {
    std::string absolute = absolute_path(folder, cwd);
    if (cache::remainder_under(absolute, cwd) && !cache::remainder_under(absolute, graph_folder)) {
      out.insert(std::move(absolute));
    }
  }
  return out;
}

// Where the sources and folders that came or went are gathered, and the walked folders they
// may lie in (made on the first listing that moved).
struct SourceMoves {
  const GuardEngine& engine;
  const std::string& cwd;
  const GuardPlatform& platform;
  std::optional<std::optional<PathSet>> walked;
  PathSet came;
  PathSet went;
  PathSet folders_came;
  PathSet folders_went;
  std::uint64_t newest_modified_ns = 0;  // of the folders and sources below a folder that came

  const std::optional<PathSet>& walked_set() {
    if (!walked) {
      walked = walked_folders(engine, cwd);
    }
    return *walked;
  }

  // Folders come and go by a re-check only where TypeScript is all the tree holds: the other
  // languages find their files by walks of their own.
  bool folders_may_move() const { return !engine.parts.dotnet && !engine.parts.python; }

  // Whether `before` and `after` differ by JavaScript and TypeScript sources and by folders
  // alone (nothing the sidecar reads, no tool file) in a walked folder; the sources then go into
  // came and went, and the folders into folders_came and folders_went with what lies below
  // those that came.
  bool take(const std::string& folder,
            const std::set<std::string>& before,
            const std::set<std::string>& after) {
    const std::optional<PathSet>& walked_now = walked_set();
    if (!walked_now || !walked_now->contains(folder)) {
      return false;
    }
    std::vector<std::string> gained;
    std::vector<std::string> lost;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(gained));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(lost));
    for (const std::vector<std::string>* names : {&gained, &lost}) {
      for (const std::string& name : *names) {
        if (name.ends_with('/') ? !folders_may_move() || name == "node_modules/"
                                : !is_plain_source(name)) {
          return false;
        }
      }
    }
    for (const std::string& name : gained) {
      if (name.ends_with('/')) {
        if (!take_folder_that_came(folder + "/" + name.substr(0, name.size() - 1))) {
          return false;
        }
      } else {
        came.insert(folder + "/" + name);
      }
    }
    for (const std::string& name : lost) {
      if (name.ends_with('/')) {
        folders_went.insert(folder + "/" + name.substr(0, name.size() - 1));
      } else {
        went.insert(folder + "/" + name);
      }
    }
    return true;
  }

  // Whether a walked folder that is gone may be taken as gone by a re-check: one the walk came
  // to from a walked folder, not one it began at.
  bool take_folder_that_went(const std::string& folder) {
    const std::optional<PathSet>& walked_now = walked_set();
    std::optional<std::string> parent = cache::parent_folder(folder);
    if (!folders_may_move() || !walked_now || !walked_now->contains(folder) || !parent ||
        !walked_now->contains(*parent)) {
      return false;
    }
    folders_went.insert(folder);
    return true;
  }

 private:
  bool is_plain_source(const std::string& name) const {
    static const std::vector<std::string> kNone;
    const model::TypeScriptOptions& options = engine.watch.typescript;
    const std::vector<std::string>& extra =
        options.extra_extensions_to_scan ? *options.extra_extensions_to_scan : kNone;
    return ts::is_js_source_path(extra, name) && !run::is_watched_input_file(name) &&
           !ts::is_sidecar_source_path(name);
  }

  // Lists the folder that came and every folder below it, breadth first: its sources go into
  // came, its folders into folders_came. False when something below it is a link, a tool file,
  // a file the sidecar reads or a `node_modules` folder, when a folder cannot be listed, or past
  // kMostFolderEntries entries: those are read with everything else.
  bool take_folder_that_came(const std::string& top) {
    std::vector<std::string> pending{top};
    std::size_t entries = 0;
    for (std::size_t next = 0; next < pending.size(); ++next) {
      const std::string folder = pending[next];
      struct stat st {};
      if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
      }
      newest_modified_ns = std::max(newest_modified_ns, platform.stamp(folder).modified);
      base::FolderListing listing = base::list_folder(folder);
      if (listing.error != 0) {
        return false;
      }
      folders_came.insert(folder);
      for (const base::FolderEntry& entry : listing.entries) {
        if (++entries > kMostFolderEntries || entry.type == DT_LNK) {
          return false;
        }
        const std::string path = folder + "/" + entry.name;
        if (entry.is_folder()) {
          if (entry.name == "node_modules") {
            return false;
          }
          pending.push_back(path);
          continue;
        }
        if (run::is_watched_input_file(entry.name) || ts::is_sidecar_source_path(entry.name)) {
          return false;
        }
        if (entry.type == DT_REG && is_plain_source(entry.name)) {
          came.insert(path);
        }
      }
    }
    return true;
  }
};

// Compares each folder's stamp and, when it moved, its listing. A listing that held moves the
// kept stamp on, so the folder is not listed again next pass; so does one that `moves` takes in,
// which also becomes the kept listing.
template <class List>
std::optional<std::string> changed_folder(std::map<std::string, WatchedFolder, PathLess>& folders,
                                          const PathSet* only,
                                          PassStamps& stamps,
                                          const List& list,
                                          SourceMoves& moves,
                                          std::uint64_t& modified) {
  std::optional<std::string> changed;
  visit_entries(folders, only, [&](const std::string& path, WatchedFolder& folder) {
    FileStamp now = stamps.folder(path);
    if (!stamps_differ(folder.stamp, now)) {
      return false;
    }
    // A folder that went is a change even when it listed nothing that counts: a walked one the
    // re-check walks again without, any other reads everything. Its parent's time then tells
    // when it went, which the read waits to see settled.
    if (folder.stamp.present && !now.present) {
      if (std::optional<std::string> parent = cache::parent_folder(path)) {
        modified = std::max(modified, stamps.folder(*parent).modified);
      }
      if (moves.take_folder_that_went(path)) {
        return false;
      }
      changed = path;
      return true;
    }
    std::set<std::string> entries = list(path);
    if (entries != folder.entries) {
      if (!moves.take(path, folder.entries, entries)) {
        changed = path;
        modified = std::max(modified, now.modified);
        return true;
      }
      modified = std::max(modified, now.modified);
      folder.entries = std::move(entries);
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
  std::uint64_t other_modified = 0;
  visit_entries(watch.others, only, [&](const std::string& path, const FileStamp& kept) {
    FileStamp now = stamps.path(path);
    if (stamps_differ(kept, now)) {
      other = path;
      other_modified = now.modified;
      return true;
    }
    return false;
  });
  if (other) {
    return ReadEverything{fmt::format("{} changed", display_path(*other, cwd)), other_modified};
  }
  bool source_mode = watch.source_mode;
  std::uint64_t modified = 0;
  SourceMoves moves{engine, cwd, platform, std::nullopt, {}, {}, {}, {}, 0};
  if (auto folder = changed_folder(
          watch.input_folders, only, stamps,
          [&](const std::string& path) { return input_names(stamps.listing(path), source_mode); },
          moves, modified)) {
    return ReadEverything{
        fmt::format("a file was added to or removed from {}", display_path(*folder, cwd)),
        modified};
  }
  const model::TypeScriptOptions& typescript = watch.typescript;
  if (auto folder = changed_folder(
          watch.source_folders, only, stamps,
          [&](const std::string& path) { return source_names(stamps.listing(path), typescript); },
          moves, modified)) {
    return ReadEverything{
        fmt::format("a file or folder was added to or removed from {}", display_path(*folder, cwd)),
        modified};
  }
  RecheckFiles changed;
  changed.newest_modified_ns = std::max(modified, moves.newest_modified_ns);
  // What lay below a folder that went went with it, watched files and folders alike.
  for (const std::string& gone : moves.folders_went) {
    for_each_below(watch.files, gone, [&](auto at) {
      moves.went.insert(at->first);
      return std::next(at);
    });
  }
  std::optional<std::string> deleted;
  visit_entries(watch.files, only, [&](const std::string& path, WatchedFile& file) {
    FileStamp now = stamps.path(path);
    if (!now.present) {
      if (file.trusted && !moves.went.contains(path)) {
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
  for (const std::string& path : moves.went) {
    auto found = watch.files.find(path);
    if (found != watch.files.end()) {
      changed.went.push_back(ChangedFile{found->second.name, found->second.language, path});
      watch.files.erase(found);
    } else {
      changed.went.push_back(
          ChangedFile{display_path(path, cwd), GuardLanguage::kTypeScript, path});
    }
  }
  for (const std::string& path : moves.came) {
    // A source written just now is read once its time is settled (the loop waits for it).
    changed.newest_modified_ns = std::max(changed.newest_modified_ns, stamps.path(path).modified);
    changed.came.push_back(ChangedFile{display_path(path, cwd), GuardLanguage::kTypeScript, path});
  }
  if (changed.files.empty() && changed.came.empty() && changed.went.empty() &&
      moves.folders_came.empty() && moves.folders_went.empty()) {
    return NothingChanged{};
  }
  if (engine.extraction_failed) {
    return ReadEverything{"the last check failed"};
  }
  for (const std::string& gone : moves.folders_went) {
    for (auto* folders : {&watch.input_folders, &watch.source_folders}) {
      folders->erase(gone);
      for_each_below(*folders, gone, [&](auto at) { return folders->erase(at); });
    }
  }
  changed.folders_came.assign(moves.folders_came.begin(), moves.folders_came.end());
  changed.folders_went.assign(moves.folders_went.begin(), moves.folders_went.end());
  return changed;
}

// A watch ends when its folder goes. The folders a re-check takes as gone are forgotten, so
// that one made again at the same path is watched afresh; a watch that ended for anything else
// leaves the events lost, and every pass stats everything until they are made afresh.
ScanResult account_for_ended_watches(ScanResult result,
                                     const FolderEvents::Drained& drained,
                                     EventWatch& events) {
  const auto* files = std::get_if<RecheckFiles>(&result);
  if (files != nullptr && !files->folders_went.empty()) {
    events.forget(files->folders_went);
  }
  if (drained.unwatched.empty() || std::holds_alternative<ReadEverything>(result)) {
    return result;
  }
  auto went = [&](const std::string& folder) {
    return files != nullptr &&
           std::any_of(files->folders_went.begin(), files->folders_went.end(),
                       [&](const std::string& gone) { return run::path_is_within(folder, gone); });
  };
  if (!std::all_of(drained.unwatched.begin(), drained.unwatched.end(), went)) {
    events.events->lose();
  }
  return result;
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
    events.first_look.clear();
    return account_for_ended_watches(scan_paths(engine, cwd, platform, nullptr), drained, events);
  }
  PathSet& only = drained.paths;
  only.insert(events.polled.begin(), events.polled.end());
  // A folder watched since the last pass: itself and what lies directly in it, stamped before
  // its events began.
  for (const std::string& folder : events.first_look) {
    only.insert(folder);
    auto directly_in = [&](const auto& map) {
      for_each_below(map, folder, [&](auto at) {
        if (cache::parent_folder(at->first) == folder) {
          only.insert(at->first);
        }
        return std::next(at);
      });
    };
    directly_in(watch.files);
    directly_in(watch.others);
  }
  events.first_look.clear();
  if (only.empty()) {
    return NothingChanged{};
  }
  return account_for_ended_watches(scan_paths(engine, cwd, platform, &only), drained, events);
}

}  // namespace aw::cli::guard
