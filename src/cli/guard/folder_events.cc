// inotify for the guard's change scan.
#include "cli/guard/folder_events.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
      if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF |
                         IN_UNMOUNT)) != 0) {
        lost_ = true;
        continue;
      }
      auto folder = folder_of_watch_.find(event.wd);
      if (folder == folder_of_watch_.end()) {
        continue;
      }
      out.paths.insert(folder->second);
      if (event.len > 0 && name[0] != '\0') {
        out.paths.insert(folder->second == "/" ? "/" + std::string(name)
                                               : folder->second + "/" + std::string(name));
      }
    }
  }
  out.everything = lost_;
  return out;
}

void attach_folder_events(WatchState& state, EventWatch& watch) {
  if (watch.events == nullptr) {
    watch.events = FolderEvents::open();
  }
  watch.polled.clear();
  watch.full_pass = true;
  if (watch.events == nullptr) {
    return;
  }
  std::unordered_map<std::string, bool>& reported = watch.reported;
  auto folder_reports = [&](const std::string& folder) {
    auto [at, fresh] = reported.try_emplace(folder, false);
    if (fresh) {
      at->second = !folder.empty() && resolves_to_itself(folder) && watch.events->watch(folder);
    }
    return at->second;
  };
  auto add_entry = [&](const std::string& path) {
    if (!folder_reports(parent_of(path)) || is_link(path)) {
      watch.polled.push_back(path);
    }
  };
  auto add_folder = [&](const std::string& path) {
    // A folder's own watch reports its listing and its own stamp; its removal or renaming
    // loses the watch, after which every pass stats everything.
    if (!folder_reports(path)) {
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

}  // namespace aw::cli::guard
