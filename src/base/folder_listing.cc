// Shared folder listings and real paths resolved component by component.
#include "base/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>

namespace aw::base {

bool FolderEntry::is_folder() const {
  return type == DT_DIR || (type == DT_LNK && S_ISDIR(target));
}

namespace {

// The bytes one read of a folder asks for: room for about two thousand entries of typical
// names, so that nearly every folder is read whole by one call and the call that ends it.
constexpr std::size_t kListingBuffer = 64 << 10;

}  // namespace

FolderListing list_folder(const std::string& path, bool stamp, const HeldFolder* from) {
  FolderListing listing;
  const PathFrom where = path_from(from, path);
  const int fd =
      ::openat(where.folder, where.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    listing.error = errno;
    return listing;
  }
  listing.stamped = stamp && ::fstat(fd, &listing.status) == 0;
  // One buffer per thread, reused for every folder that thread lists.
  thread_local std::unique_ptr<char[]> buffer(new char[kListingBuffer]);
  while (true) {
    const ssize_t got = ::getdents64(fd, buffer.get(), kListingBuffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;  // as a failed read of a folder ends it: what was read so far stands
    }
    // Only a read that gives nothing ends the folder: any read may stop short of the room it
    // was given, whatever the file system (every one does while a signal waits for the thread).
    if (got == 0) {
      break;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
      at += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      FolderEntry entry{std::string(name), e->d_type, 0};
      struct stat st {};
      if (entry.type == DT_UNKNOWN && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.type = static_cast<unsigned char>(IFTODT(st.st_mode));
      }
      if (entry.type == DT_LNK && ::fstatat(fd, e->d_name, &st, 0) == 0) {
        entry.target = st.st_mode;
      }
      listing.entries.push_back(std::move(entry));
    }
  }
  ::close(fd);
  return listing;
}

const FolderListing& FolderListings::listing(std::string_view folder) {
  Shard& shard = shards_[Hash{}(folder) % kShards];
  Slot* slot = nullptr;
  {
    std::lock_guard guard(shard.lock);
    auto it = shard.slots.find(folder);
    if (it == shard.slots.end()) {
      it = shard.slots.emplace(std::string(folder), std::make_unique<Slot>()).first;
    }
    slot = it->second.get();
  }
  // Listed outside the shard's lock; a second thread asking for the same folder waits here.
  slot->once.call([&] {
    slot->listing = list_folder(std::string(folder), stamp_folders_, &held_);
    listed_.fetch_add(1, std::memory_order_relaxed);
  });
  return slot->listing;
}

std::vector<std::string> FolderListings::asked_folders() {
  std::vector<std::string> out;
  for (Shard& shard : shards_) {
    std::lock_guard guard(shard.lock);
    for (const auto& [folder, slot] : shard.slots) {
      out.push_back(folder);
    }
  }
  return out;
}

std::optional<std::string> listing_key(std::string_view full) {
  if (full.empty() || full.front() != '/') {
    return std::nullopt;
  }
  std::string out;
  out.reserve(full.size());
  for (std::size_t at = 1; at <= full.size();) {
    std::size_t slash = full.find('/', at);
    if (slash == std::string_view::npos) {
      slash = full.size();
    }
    const std::string_view part = full.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      return std::nullopt;
    }
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

namespace {

// How many links one resolution may pass, as the system's own lookups allow.
constexpr int kMostLinks = 40;

std::optional<std::string> read_link(const std::string& path, int& error) {
  std::string target(PATH_MAX, '\0');
  while (true) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      error = errno;
      return std::nullopt;
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Resolves `pending` (relative to the real folder `resolved`, or absolute) component by
// component; `links` counts the links passed so far.
std::optional<std::string> resolve(std::string resolved,
                                   std::string pending,
                                   int links,
                                   int* error_out) {
  int error = 0;
  auto failed = [&](int e) -> std::optional<std::string> {
    if (error_out != nullptr) {
      *error_out = e;
    }
    return std::nullopt;
  };
  if (!pending.empty() && pending.front() == '/') {
    resolved = "/";
  }
  std::size_t at = 0;
  while (at < pending.size()) {
    const std::size_t slash = pending.find('/', at);
    const std::size_t end = slash == std::string::npos ? pending.size() : slash;
    const std::string_view part = std::string_view(pending).substr(at, end - at);
    at = end + (slash == std::string::npos ? 0 : 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      const std::size_t last = resolved.rfind('/');
      resolved.resize(last == 0 ? 1 : last);
      continue;
    }
    const std::size_t kept = resolved.size();
    if (resolved.size() > 1) {
      resolved += '/';
    }
    resolved += part;
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0) {
      return failed(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinks) {
        return failed(ELOOP);
      }
      auto target = read_link(resolved, error);
      if (!target) {
        return failed(error);
      }
      resolved.resize(kept);
      std::string rest = std::move(*target);
      if (end < pending.size()) {
        rest += pending.substr(end);
      }
      pending = std::move(rest);
      at = 0;
      if (!pending.empty() && pending.front() == '/') {
        resolved = "/";
      }
      continue;
    }
    // Something after a component that is no folder ("file/", "file/..") fails as a lookup does.
    if (!S_ISDIR(st.st_mode) && end < pending.size()) {
      return failed(ENOTDIR);
    }
  }
  return resolved;
}

}  // namespace

std::optional<std::string> real_path(std::string_view path, int* error) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    if (error != nullptr) {
      *error = path.empty() ? ENOENT : EINVAL;
    }
    return std::nullopt;
  }
  std::string start = "/";
  if (path.front() != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
      if (error != nullptr) {
        *error = errno;
      }
      return std::nullopt;
    }
    start = cwd;
    std::free(cwd);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  return resolve(std::move(start), std::string(path), 0, error);
}

std::optional<std::string> real_path_of_link(std::string_view real_folder, std::string_view name) {
  std::string link(real_folder);
  if (link.size() > 1) {
    link += '/';
  }
  link += name;
  int error = 0;
  auto target = read_link(link, error);
  if (!target) {
    return real_path(link);
  }
  return resolve(std::string(real_folder), std::move(*target), 1, nullptr);
}

}  // namespace aw::base
