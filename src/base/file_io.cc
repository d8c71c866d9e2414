// Files are read whole and replaced through a temporary file and a rename, so an interrupted
// or failed write never leaves a half-written file where the next run reads it.
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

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

Result<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return io_failure(errno);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int saved = errno;
      ::close(fd);
      return io_failure(saved);
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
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

// Writes a temporary file beside `path` and renames it over `path`. `mode` is the permission
// bits the file ends with.
Status replace_regular_file(const std::string& path, const FileFiller& fill, mode_t mode) {
  // A unique name in the same folder keeps the rename on one file system; the name is cut so
  // that a long file name still leaves room for the suffix.
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string temp = path.substr(0, base) + path.substr(base, 200) + ".XXXXXX.tmp";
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
    return replace_regular_file(target, bytes, target_info.st_mode & 07777);
  }
  return write_in_place(path, bytes);
}

Status create_directories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) {
    return fail(ErrorKind::kIo, ec.message());
  }
  return ok();
}

const FileSystem& local_file_system() {
  static const LocalFileSystem fs;
  return fs;
}

}  // namespace aw::base
