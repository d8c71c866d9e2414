// The guard's watches on folders through inotify: which watched paths an event named since the
// last pass, so that a quiet pass of the change scan makes no status call at all. What cannot
// be watched (a folder a watch cannot be added to, a link, a path whose folder is missing) is
// polled as before.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/guard/watch_state.h"

namespace aw::cli::guard {

class FolderEvents {
 public:
  // None when the system gives no inotify instance.
  static std::unique_ptr<FolderEvents> open();
  ~FolderEvents();
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // Adds a watch on the folder, following a link at its name; false when it cannot be added.
  bool watch(const std::string& folder);
  bool watches(const std::string& folder) const { return folders_.contains(folder); }
  // Makes a file written or moved into the folder wake a pass that waits on the descriptor,
  // with nothing to drain: the folder is none of the watched tree, and its going loses no
  // watch of it. False when no watch can be added.
  bool wake_on(const std::string& folder);
  // Readable while events wait to be drained.
  int descriptor() const { return fd_; }

  struct Drained {
    std::set<std::string, PathLess> paths;    // each event's folder and, with a name, its entry
    std::set<std::string, PathLess> entries;  // the entries alone: events that named one
    // Watched folders whose watch ended (the folder removed, moved or unmounted); each is in
    // `paths` too. Until forgotten they are watched as far as `watch` is concerned.
    std::set<std::string, PathLess> unwatched;
    bool everything = false;  // the queue overflowed or events were lost: trust no stamp
  };
  // Every event waiting, without blocking. Once events have been lost (see lose), every call
  // answers `everything`.
  Drained drain();
  // Ends the watches of the folder and of every folder below it, which went (removed, or moved
  // away, when their watches would speak of them by their old names); a folder made again at
  // one of those paths is watched afresh.
  void forget(const std::string& folder);
  // From now on every drain answers `everything`: a watch ended that nothing accounts for.
  void lose() { lost_ = true; }
  bool lost() const { return lost_; }

 private:
  explicit FolderEvents(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool lost_ = false;
  std::unordered_map<int, std::string> folder_of_watch_;
  std::set<std::string> folders_;
  std::unordered_map<int, std::string> waking_;  // the watches that only wake
};

// What the change scan needs besides the stamps when folder events are on.
struct EventWatch {
  // Forgets the folders that went, and every folder below each, for the events and for the
  // decisions below.
  void forget(const std::vector<std::string>& folders);

  std::unique_ptr<FolderEvents> events;
  std::vector<std::string> polled;  // watched paths no event reports: stat'ed every pass
  bool full_pass = true;            // the next pass stats everything
  // Folders whose watch began after the last pass: the next one stats what each reports.
  std::set<std::string, PathLess> first_look;
  // Whether events report the paths directly inside a folder, decided once per folder: a
  // folder that went is forgotten, and one made again at its path decided afresh; a watch that
  // ended otherwise makes every pass stat everything.
  std::unordered_map<std::string, bool> reported;
  // The entries and folders of the watch state whose reporting was decided (polled or not).
  std::unordered_set<std::string> attached_entries;
  std::unordered_set<std::string> attached_folders;
};

// Watches the folders of every path the watch state holds (a folder entry's own folder, and
// the folder holding each file) and lists the paths to poll; when a folder's watch began in
// this call, the next pass stats the folder and the paths directly in it (everything when the
// events began in this call, or could not be had). Paths and folders decided by an earlier
// call are not looked at again.
// Paths below a folder reached through a link, links themselves, and paths whose folder
// cannot be watched are polled.
void attach_folder_events(WatchState& state, EventWatch& watch);

// Whether events drained after a full read tell that the tree moved while it was read, so that
// what the read took and the stamps it took after it may disagree: the change note for the
// first entry in path order that either watch state depends on (a watched file or folder, or a
// name that a watched folder's listing keeps now or kept), or for events that were lost. None
// when nothing that counts moved.
std::optional<std::string> moved_during_read(const FolderEvents::Drained& drained,
                                             const WatchState& before,
                                             const WatchState& after,
                                             const std::string& cwd);

}  // namespace aw::cli::guard
