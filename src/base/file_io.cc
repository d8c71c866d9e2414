// Files are read whole and replaced through a temporary file and a rename, so an interrupted
// or failed write never leaves a half-written file where the next run reads it.
#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cerrno>
#include <charconv>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/confined_write.h"
#include "base/folder_listing.h"

namespace aw::base {

namespace {

class LocalFileSystem final : public FileSystem {
 public:
  Result<std::string> read_file(const std::string& path) const override {
    return base::read_file(path);
  }
  Status write_file_atomic(const std::string& path, std::string_view bytes) const override {
    return base::write_file_atomic(path, bytes);
  }
  Status create_directories(const std::string& path) const override {
    return base::create_directories(path);
  }
  Status write_confined_file(const std::string& cwd,
                             const std::string& path,
                             std::string_view bytes) const override {
    return base::write_confined_file(cwd, path, bytes);
  }
  Status create_confined_directories(const std::string& cwd,
                                     const std::string& path) const override {
    Result<std::string> made = base::confined_folder(cwd, path);
    if (!made) {
      return fail(std::move(made).error());
    }
    return ok();
  }
};

Failure io_failure(int error_number) {
  return fail(ErrorKind::kIo, os_error_text(error_number));
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return io_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace

std::string os_error_text(int error_number) {
  return std::strerror(error_number);
}

std::string_view non_regular_kind(mode_t mode) {
  if (S_ISFIFO(mode)) {
    return "a named pipe";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  return "not a regular file";
}

std::string not_regular_text(mode_t mode) {
  std::string_view kind = non_regular_kind(mode);
  if (kind == "not a regular file") {
    return std::string(kind);
  }
  return "not a regular file (" + std::string(kind) + ")";
}

namespace {

class NotRegularCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "archwarden.file"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_regular_error() {
  static const NotRegularCategory category;
  return std::error_code(1, category);
}

Result<OpenedFile> open_regular_file(const std::string& path, const HeldFolder* from) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; reads of a regular
  // file ignore it.
  const PathFrom at = path_from(from, path);
  int fd = ::openat(at.folder, at.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return io_failure(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    return io_failure(saved);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ErrorKind::kIo, not_regular_text(st.st_mode));
  }
  OpenedFile opened;
  opened.fd = fd;
  opened.size = static_cast<std::uint64_t>(st.st_size);
  opened.status = st;
  return opened;
}

namespace {

// Reads `fd` to its end, or up to one byte past `most`, into `out`; the error number of a
// failed read, else 0. Leaves the descriptor open.
int read_to_end(int fd, std::uint64_t size, std::uint64_t most, std::string& out) {
  const std::uint64_t cap = most == UINT64_MAX ? most : most + 1;
  // Read straight into a string of the file's size, so a large file is held once rather than
  // grown by doubling; a file that grows meanwhile, or one whose size says 0 (as those under
  // /proc do), is read on to its end.
  out.resize(static_cast<std::size_t>(std::min(size + 1, cap)));
  std::size_t filled = 0;
  while (filled < cap) {
    if (filled == out.size()) {
      std::uint64_t grown = out.size() < 65536 ? 65536 : std::uint64_t{out.size()} * 2;
      out.resize(static_cast<std::size_t>(std::min(grown, cap)));
    }
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      out.resize(filled);
      return errno;
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return 0;
}

}  // namespace

Result<std::string> read_opened_file(OpenedFile file, std::uint64_t most) {
  std::string out;
  const int error = read_to_end(file.fd, file.size, most, out);
  ::close(file.fd);
  if (error != 0) {
    return io_failure(error);
  }
  return out;
}

Result<std::string> read_stated_file(const std::string& path,
                                     std::uint64_t size,
                                     std::uint64_t most,
                                     const HeldFolder* from) {
  const PathFrom at = path_from(from, path);
  int fd = ::openat(at.folder, at.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return io_failure(errno);
  }
  // No more than one byte past the stated size until the descriptor is known to be a regular
  // file: what replaced the file meanwhile may be a device that gives bytes without end.
  std::string out;
  int error = read_to_end(fd, size, std::min(most, size), out);
  if (error != 0 || out.size() != size || size == 0) {
    // Not what the stat showed, or nothing, which a pipe without a writer gives too: the path
    // may have been replaced meanwhile by something that is no regular file.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int saved = errno;
      ::close(fd);
      return io_failure(saved);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(ErrorKind::kIo, not_regular_text(st.st_mode));
    }
    if (error == 0 && out.size() > size && most > size) {
      // A regular file that grew since the stat: read on to its end or the limit.
      std::string rest;
      error = read_to_end(fd, 0, most == UINT64_MAX ? most : most - size - 1, rest);
      out += rest;
    }
  }
  ::close(fd);
  if (error != 0) {
    return io_failure(error);
  }
  return out;
}

Result<std::string> read_file(const std::string& path) {
  AW_TRY(OpenedFile opened, open_regular_file(path));
  return read_opened_file(opened);
}

namespace {

// Truncates and writes what is there: a device such as /dev/null or /dev/stdout, a pipe, or a
// file reached through a link that does not resolve. Renaming over those would replace the
// node itself rather than deliver the bytes to it.
Status fill_fd(int fd, const FileFiller& fill) {
  return fill([fd](std::string_view piece) { return write_all(fd, piece); });
}

Status write_in_place(const std::string& path, const FileFiller& fill) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return io_failure(errno);
  }
  if (Status written = fill_fd(fd, fill); !written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) {
    return io_failure(errno);
  }
  return ok();
}

// Whether `text` is a temporary file name that `stem` and some process made: the stem, ".",
// the process id in decimal, ".", a token without dots and ".tmp". Gives that process id.
std::optional<pid_t> temporary_file_owner(std::string_view text, std::string_view stem) {
  if (!text.starts_with(stem) || !text.ends_with(".tmp")) {
    return std::nullopt;
  }
  if (stem.empty()) {
    // Any stem: the name's own, up to the dot before its process id.
    std::string_view body = text.substr(0, text.size() - 4);
    const std::size_t token = body.rfind('.');
    const std::size_t pid = token == std::string_view::npos || token == 0
                                ? std::string_view::npos
                                : body.rfind('.', token - 1);
    if (pid == std::string_view::npos || pid == 0) {
      return std::nullopt;
    }
    stem = text.substr(0, pid);
  }
  std::string_view rest = text.substr(stem.size());
  rest.remove_suffix(4);
  // ".<pid>.<token>"
  if (rest.size() < 4 || rest.front() != '.') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot + 1 == rest.size() ||
      rest.find('.', dot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view digits = rest.substr(0, dot);
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

}  // namespace

void remove_dead_temporary_files(const std::string& folder, std::string_view stem) {
  const std::string where = folder.empty() ? "." : folder;
  const FolderListing listing = list_folder(where);
  const pid_t self = ::getpid();
  for (const FolderEntry& e : listing.entries) {
    std::optional<pid_t> owner = temporary_file_owner(e.name, stem);
    if (!owner || *owner == self) {
      continue;
    }
    if (::kill(*owner, 0) != 0 && errno == ESRCH) {
      ::unlink((where + "/" + e.name).c_str());
    }
  }
}

namespace {

// Whether the user may replace the existing file `info` describes, as a shell redirection
// decides for a writer that is not the superuser. The superuser may write any file, but a file
// with no write permission at all was made read-only on purpose, so it is refused too, rather
// than replaced behind its owner's back by the rename.
Status check_replaceable(const std::string& path, const struct stat& info) {
  const bool writable = ::geteuid() == 0 ? (info.st_mode & 0222) != 0
                                         : ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  if (!writable) {
    return fail(ErrorKind::kIo, os_error_text(EACCES) + ": the file is read-only");
  }
  return ok();
}

// Writes a temporary file beside `path` and renames it over `path`. `mode` is the permission
// bits the file ends with.
Status replace_regular_file(const std::string& path, const FileFiller& fill, mode_t mode) {
  // A unique name in the same folder keeps the rename on one file system; the name is cut so
  // that a long file name still leaves room for the suffix. The process id in the name lets a
  // later write of the same output tell a dead run's leftovers from a live run's file.
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string stem = path.substr(base, 200);
  remove_dead_temporary_files(path.substr(0, base), stem);
  std::string temp =
      path.substr(0, base) + stem + "." + std::to_string(::getpid()) + ".XXXXXX.tmp";
  int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) {
    return io_failure(errno);
  }
  auto abandon = [&](int error_number) {
    ::close(fd);
    ::unlink(temp.c_str());
    return io_failure(error_number);
  };
  // mkstemps creates the file 0600.
  if (::fchmod(fd, mode) != 0) {
    return abandon(errno);
  }
  if (Status written = fill_fd(fd, fill); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return written;
  }
  if (::fsync(fd) != 0) {
    return abandon(errno);
  }
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    return io_failure(saved);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    return io_failure(saved);
  }
  return ok();
}

}  // namespace

Status write_file_atomic(const std::string& path, std::string_view bytes) {
  return write_file_atomic_streamed(
      path, [bytes](const std::function<Status(std::string_view)>& put) { return put(bytes); });
}

Status write_file_atomic_streamed(const std::string& path, const FileFiller& bytes) {
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) != 0) {
    if (errno != ENOENT) {
      return io_failure(errno);
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    return replace_regular_file(path, bytes, 0666 & ~mask);
  }
  if (S_ISREG(link_info.st_mode)) {
    AW_TRY(check_replaceable(path, link_info));
    return replace_regular_file(path, bytes, link_info.st_mode & 07777);
  }
  if (S_ISDIR(link_info.st_mode)) {
    return io_failure(EISDIR);
  }
  struct stat target_info {};
  if (S_ISLNK(link_info.st_mode) && ::stat(path.c_str(), &target_info) == 0 &&
      S_ISREG(target_info.st_mode)) {
    // Replace the file the link names and keep the link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      return io_failure(errno);
    }
    std::string target(resolved);
    std::free(resolved);
    AW_TRY(check_replaceable(target, target_info));
    return replace_regular_file(target, bytes, target_info.st_mode & 07777);
  }
  return write_in_place(path, bytes);
}

Status replace_file_atomic_streamed(const std::string& path, const FileFiller& bytes) {
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0) {
    if (S_ISDIR(link_info.st_mode)) {
      return io_failure(EISDIR);
    }
    if (S_ISREG(link_info.st_mode)) {
      AW_TRY(check_replaceable(path, link_info));
      return replace_regular_file(path, bytes, link_info.st_mode & 07777);
    }
  } else if (errno != ENOENT) {
    return io_failure(errno);
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return replace_regular_file(path, bytes, 0666 & ~mask);
}

namespace {

// check_replaceable for `name` in the open folder `folder`.
Status check_replaceable_at(int folder, const std::string& name, const struct stat& info) {
  const bool writable = ::geteuid() == 0
                            ? (info.st_mode & 0222) != 0
                            : ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
  if (!writable) {
    return fail(ErrorKind::kIo, os_error_text(EACCES) + ": the file is read-only");
  }
  return ok();
}

// A token of six letters and digits for a temporary file's name.
std::string temporary_token() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t value = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                        static_cast<std::uint64_t>(::time(nullptr)) ^
                        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  std::string token;
  for (int i = 0; i < 6; ++i) {
    token += kLetters[value % kLetters.size()];
    value /= kLetters.size();
    value ^= value << 13;
  }
  return token;
}

// replace_regular_file through the folder's descriptor.
Status replace_regular_file_at(int folder,
                               const std::string& name,
                               const FileFiller& fill,
                               mode_t mode) {
  const std::string stem = name.substr(0, 200);
  remove_dead_temporary_files_at(folder, stem);
  const std::string prefix = stem + "." + std::to_string(::getpid()) + ".";
  std::string temp;
  int fd = -1;
  // A clash is another writer's name, or one planted there: the next token is tried.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = prefix + temporary_token() + ".tmp";
    fd = ::openat(folder, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      return io_failure(errno);
    }
  }
  if (fd < 0) {
    return io_failure(EEXIST);
  }
  auto abandon = [&](int error_number) {
    ::close(fd);
    ::unlinkat(folder, temp.c_str(), 0);
    return io_failure(error_number);
  };
  if (::fchmod(fd, mode) != 0) {
    return abandon(errno);
  }
  if (Status written = fill_fd(fd, fill); !written) {
    ::close(fd);
    ::unlinkat(folder, temp.c_str(), 0);
    return written;
  }
  if (::fsync(fd) != 0) {
    return abandon(errno);
  }
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    return io_failure(saved);
  }
  if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    int saved = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    return io_failure(saved);
  }
  return ok();
}

}  // namespace

Status replace_file_atomic_at(int folder, const std::string& name, const FileFiller& bytes) {
  struct stat link_info {};
  if (::fstatat(folder, name.c_str(), &link_info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(link_info.st_mode)) {
      return io_failure(EISDIR);
    }
    if (S_ISREG(link_info.st_mode)) {
      AW_TRY(check_replaceable_at(folder, name, link_info));
      return replace_regular_file_at(folder, name, bytes, link_info.st_mode & 07777);
    }
  } else if (errno != ENOENT) {
    return io_failure(errno);
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return replace_regular_file_at(folder, name, bytes, 0666 & ~mask);
}

void remove_dead_temporary_files_at(int folder, std::string_view stem) {
  // Listed as list_folder lists (one read for a small folder), through the descriptor's own
  // entry, which names the held folder whatever its path leads to now.
  const FolderListing listing = list_folder("/proc/self/fd/" + std::to_string(folder));
  const pid_t self = ::getpid();
  for (const FolderEntry& e : listing.entries) {
    std::optional<pid_t> owner = temporary_file_owner(e.name, stem);
    if (owner && *owner != self && ::kill(*owner, 0) != 0 && errno == ESRCH) {
      ::unlinkat(folder, e.name.c_str(), 0);
    }
  }
}

Status create_directories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) {
    return fail(ErrorKind::kIo, ec.message());
  }
  return ok();
}

Status FileSystem::write_confined_file(const std::string&,
                                       const std::string& path,
                                       std::string_view bytes) const {
  return write_file_atomic(path, bytes);
}

Status FileSystem::create_confined_directories(const std::string&, const std::string& path) const {
  return create_directories(path);
}

const FileSystem& local_file_system() {
  static const LocalFileSystem fs;
  return fs;
}

}  // namespace aw::base
