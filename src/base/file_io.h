// Whole-file reading and atomic replacement of a file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace aw::base {

// The text the operating system gives for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

// The whole content of the file at `path`. Fails with kIo and the operating system's text.
Result<std::string> read_file(const std::string& path);

// Replaces the file at `path` with `bytes`. A regular file (or a new one) is written to a
// temporary file in the same folder, flushed, and renamed over `path`, so a reader sees the old
// content or the new one, never a part; it keeps the permissions of the file it replaces. A
// link to a regular file replaces the file it names. Anything else that is not a folder (a
// device such as /dev/null, a pipe) is truncated and written in place. On failure no temporary
// file is left. The folder must exist. Fails with kIo and the operating system's text.
Status write_file_atomic(const std::string& path, std::string_view bytes);

// Hands the bytes of a file to `put` in pieces, in order; stops at the first failed piece and
// returns its failure (or a failure of its own).
using FileFiller = std::function<Status(const std::function<Status(std::string_view)>& put)>;

// write_file_atomic for content made while it is written, so that it is never held whole. A
// failure of `fill` fails the write as one of the file would: no temporary file is left and the
// old content stays.
Status write_file_atomic_streamed(const std::string& path, const FileFiller& fill);

// Creates `path` and every missing folder above it; an existing folder is no error.
Status create_directories(const std::string& path);

// What commands use to touch files, so tests can watch or refuse writes.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<std::string> read_file(const std::string& path) const = 0;
  virtual Status write_file_atomic(const std::string& path, std::string_view bytes) const = 0;
  virtual Status create_directories(const std::string& path) const = 0;
};

// The real file system, through the functions above. Thread-safe; lives for the process.
const FileSystem& local_file_system();

}  // namespace aw::base
