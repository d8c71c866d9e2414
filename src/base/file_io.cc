// Files are read whole and replaced through a temporary file and a rename, so an interrupted
// or failed write never leaves a half-written file where the next run reads it.
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Status write_file_atomic(const std::string& path, std::string_view bytes) {
  // A unique name beside the target keeps the rename on one file system.
  std::string temp = path + ".XXXXXX.tmp";
  int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) {
    return io_failure(errno);
  }
  auto abandon = [&](int error_number) {
    ::close(fd);
    ::unlink(temp.c_str());
    return io_failure(error_number);
  };
  // mkstemps creates the file 0600; a replaced file should carry the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    return abandon(errno);
  }
  if (Status written = write_all(fd, bytes); !written) {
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
