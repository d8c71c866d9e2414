// inotify for the guard's change scan.
#include "cli/guard/folder_events.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/run/change_paths.h"

namespace aw::cli::guard {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether the folder is reached through no link: its resolved path is its own.
bool resolves_to_itself(const std::string& folder) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    return false;
  }
  bool same = folder == resolved;
  ::free(resolved);
  return same;
}

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::unique_ptr<FolderEvents> FolderEvents::open() {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  return std::unique_ptr<FolderEvents>(new FolderEvents(fd));
}

FolderEvents::~FolderEvents() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool FolderEvents::watch(const std::string& folder) {
  if (folders_.contains(folder)) {
    return true;
  }
  int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
  if (wd < 0) {
    return false;
  }
  // Two names of one folder share a watch descriptor; a folder reached through a link is
  // polled, so the first name is the one the events speak of.
  folder_of_watch_.emplace(wd, folder);
  folders_.insert(folder);
  return true;
}

bool FolderEvents::wake_on(const std::string& folder) {
  if (folders_.contains(folder)) {
    return true;
  }
  for (const auto& [wd, name] : waking_) {
    if (name == folder) {
      return true;
    }
  }
  int wd = ::inotify_add_watch(fd_, folder.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD);
  if (wd < 0) {
    return false;
  }
  waking_.emplace(wd, folder);
  return true;
}

FolderEvents::Drained FolderEvents::drain() {
  Drained out;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // EAGAIN: nothing more waits. Any other failure leaves no way to know what changed.
      if (n == 0 || errno != EAGAIN) {
        lost_ = true;
      }
      break;
    }
    for (char* at = buffer; at < buffer + n;) {
      struct inotify_event event;
      std::memcpy(&event, at, sizeof event);
      const char* name = at + sizeof(struct inotify_event);
      at += sizeof(struct inotify_event) + event.len;
      if (auto waking = waking_.find(event.wd);
          waking != waking_.end() && !folder_of_watch_.contains(event.wd)) {
        if ((event.mask & IN_IGNORED) != 0) {
          waking_.erase(waking);
        }
        continue;
      }
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        lost_ = true;
        continue;
      }
      auto folder = folder_of_watch_.find(event.wd);
      if (folder == folder_of_watch_.end()) {
        continue;  // a watch forgotten already: the last events of its end
      }
      if ((event.mask & IN_UNMOUNT) != 0) {
        lost_ = true;
        continue;
      }
      if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        out.unwatched.insert(folder->second);
        out.paths.insert(folder->second);
        // An ended watch's descriptor may be given to the next watch added.
        if ((event.mask & IN_IGNORED) != 0) {
          folder_of_watch_.erase(folder);
        }
        continue;
      }
      out.paths.insert(folder->second);
      if (event.len > 0 && name[0] != '\0') {
        std::string entry = folder->second == "/" ? "/" + std::string(name)
                                                  : folder->second + "/" + std::string(name);
        out.entries.insert(entry);
        out.paths.insert(std::move(entry));
      }
    }
  }
  out.everything = lost_;
  return out;
}

void FolderEvents::forget(const std::string& folder) {
  auto at_or_below = [&](std::string_view path) { return run::path_is_within(path, folder); };
  for (auto at = folder_of_watch_.begin(); at != folder_of_watch_.end();) {
    if (at_or_below(at->second)) {
      // A watch the kernel ended already answers EINVAL, which is as good.
      (void)::inotify_rm_watch(fd_, at->first);
      at = folder_of_watch_.erase(at);
    } else {
      ++at;
    }
  }
  std::erase_if(folders_, at_or_below);
}

void EventWatch::forget(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (events != nullptr) {
      events->forget(folder);
    }
    auto at_or_below = [&](std::string_view path) { return run::path_is_within(path, folder); };
    std::erase_if(reported, [&](const auto& entry) { return at_or_below(entry.first); });
    std::erase_if(attached_entries, at_or_below);
    std::erase_if(attached_folders, at_or_below);
    std::erase_if(polled, at_or_below);
  }
}

void attach_folder_events(WatchState& state, EventWatch& watch) {
  if (watch.events == nullptr) {
    watch.events = FolderEvents::open();
    watch.full_pass = true;
  }
  if (watch.events == nullptr) {
    watch.polled.clear();
    watch.attached_entries.clear();
    watch.attached_folders.clear();
    watch.full_pass = true;
    return;
  }
  // A folder watched from now on told nothing of what changed in it before: the next pass
  // stats what it reports (itself and the paths directly in it), or everything when the
  // events are new. The paths of folders watched already were stamped while their events
  // were kept, and what changed since waits in the queue.
  std::unordered_map<std::string, bool>& reported = watch.reported;
  auto folder_reports = [&](const std::string& folder) {
    auto [at, fresh] = reported.try_emplace(folder, false);
    if (fresh) {
      at->second = !folder.empty() && resolves_to_itself(folder) && watch.events->watch(folder);
      if (at->second && !watch.full_pass) {
        watch.first_look.insert(folder);
      }
    }
    return at->second;
  };
  // Each path is decided once: what reports it stays while its folder does (a folder that goes
  // is forgotten with what lay below it).
  auto add_entry = [&](const std::string& path) {
    if (watch.attached_entries.insert(path).second &&
        (!folder_reports(parent_of(path)) || is_link(path))) {
      watch.polled.push_back(path);
    }
  };
  auto add_folder = [&](const std::string& path) {
    // A folder's own watch reports its listing and its own stamp.
    if (watch.attached_folders.insert(path).second && !folder_reports(path)) {
      watch.polled.push_back(path);
    }
  };
  for (const auto& [path, stamp] : state.others) {
    add_entry(path);
  }
  for (const auto& [path, folder] : state.input_folders) {
    add_folder(path);
  }
  for (const auto& [path, folder] : state.source_folders) {
    add_folder(path);
  }
  for (const auto& [path, file] : state.files) {
    add_entry(path);
  }
}

namespace {

// The entry at `path` as a listing of its folder would give it now (its own type, and for a
// link what it leads to); of unknown type when it is gone.
base::FolderListing listing_of_entry(const std::string& path, std::string name) {
  base::FolderListing out;
  base::FolderEntry& entry = out.entries.emplace_back();
  entry.name = std::move(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    entry.type = DT_UNKNOWN;
    return out;
  }
  entry.type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
  if (entry.type == DT_LNK && ::stat(path.c_str(), &st) == 0) {
    entry.target = st.st_mode;
  }
  return out;
}

// Whether the state's answer depends on the entry at `path`: a watched path itself, or a name
// that the listing of the watched folder holding it keeps now or kept when it was read.
bool depends_on_entry(const WatchState& state,
                      const std::string& path,
                      const std::string& folder,
                      const std::string& name,
                      const base::FolderListing& now) {
  if (state.files.contains(path) || state.others.contains(path) ||
      state.input_folders.contains(path) || state.source_folders.contains(path)) {
    return true;
  }
  if (auto at = state.source_folders.find(folder); at != state.source_folders.end()) {
    const std::set<std::string>& kept = at->second.entries;
    if (kept.contains(name) || kept.contains(name + "/") ||
        !source_names(now, state.typescript).empty()) {
      return true;
    }
  }
  if (auto at = state.input_folders.find(folder); at != state.input_folders.end()) {
    if (at->second.entries.contains(name) || !input_names(now, state.source_mode).empty()) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> moved_during_read(const FolderEvents::Drained& drained,
                                             const WatchState& before,
                                             const WatchState& after,
                                             const std::string& cwd) {
  if (drained.everything || !drained.unwatched.empty()) {
    return std::string(
        "a watched folder went, or its events overflowed, while everything was being read");
  }
  for (const std::string& path : drained.entries) {
    const std::string folder = parent_of(path);
    const std::string name = path.substr(folder == "/" ? 1 : folder.size() + 1);
    const base::FolderListing now = listing_of_entry(path, name);
    if (depends_on_entry(before, path, folder, name, now) ||
        depends_on_entry(after, path, folder, name, now)) {
      return display_path(path, cwd) + " changed while everything was being read";
    }
  }
  return std::nullopt;
}

}  // namespace aw::cli::guard
