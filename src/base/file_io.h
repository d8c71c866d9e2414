// Whole-file reading and atomic replacement of a file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/held_folder.h"
#include "base/result.h"

namespace aw::base {

// The text the operating system gives for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

// What a file that is not a regular one is, for messages: "a named pipe", "a character
// device", "a block device", "a socket", "a folder", or "not a regular file" for the rest.
std::string_view non_regular_kind(mode_t mode);

// The message of a file refused because it is not regular: "not a regular file (a named pipe)".
std::string not_regular_text(mode_t mode);

// The error code of a file refused because it is not regular, for readers that report
// `std::error_code`s; its message is "not a regular file".
std::error_code not_regular_error();

// A regular file opened for reading: its descriptor, which the caller closes, and its size.
struct OpenedFile {
  int fd = -1;
  std::uint64_t size = 0;
  struct stat status {};  // the descriptor's status when it was opened
};

// Opens `path` for reading without ever blocking (a named pipe with no writer does not wait)
// and checks on the open descriptor that it is a regular file, however the path reached it: a
// link to /dev/zero, a pipe or a socket is refused with `not_regular_text`. Fails with kIo.
// With `from`, a path below the held folder is opened from its descriptor.
Result<OpenedFile> open_regular_file(const std::string& path, const HeldFolder* from = nullptr);

// The bytes of an opened file up to its end, or up to one byte past `most` (so the caller can
// tell that it holds more), whichever comes first; closes the file. Fails with kIo.
Result<std::string> read_opened_file(OpenedFile file, std::uint64_t most = UINT64_MAX);

// read_opened_file of `path`, which a stat has just shown to be a regular file of `size` bytes:
// the open descriptor is asked for its status only when the reads fail, or give other than
// `size` bytes or none, and then refused as by `open_regular_file` when it is no regular file.
// Fails with kIo.
Result<std::string> read_stated_file(const std::string& path,
                                     std::uint64_t size,
                                     std::uint64_t most = UINT64_MAX,
                                     const HeldFolder* from = nullptr);

// The whole content of the regular file at `path`, opened by `open_regular_file`. Fails with
// kIo and the operating system's text, or the not-regular text.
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

// write_file_atomic_streamed that never writes through what stands at `path`: a link, a pipe
// or a device there is replaced by the new regular file (made with the umask's permissions),
// as a missing file is made; a regular file is replaced keeping its permissions.
Status replace_file_atomic_streamed(const std::string& path, const FileFiller& fill);

// replace_file_atomic_streamed for `name` in the open folder `folder`: the temporary file is
// made and renamed through that folder's descriptor, so the write lands in the folder that was
// opened, whatever is moved on the path that led to it meanwhile.
Status replace_file_atomic_at(int folder, const std::string& name, const FileFiller& fill);

// Removes from `folder` the temporary files that a writer of `stem` left when it was killed:
// the names "{stem}.{pid}.{token}.tmp" (the token without dots) whose process no longer runs.
// The files of a live writer, this process's included, stay. An empty `stem` stands for any,
// for a folder that holds only this program's files.
void remove_dead_temporary_files(const std::string& folder, std::string_view stem);

// remove_dead_temporary_files for the open folder `folder`: listed and unlinked through its
// descriptor.
void remove_dead_temporary_files_at(int folder, std::string_view stem);

// Creates `path` and every missing folder above it; an existing folder is no error.
Status create_directories(const std::string& path);

// What commands use to touch files, so tests can watch or refuse writes.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<std::string> read_file(const std::string& path) const = 0;
  virtual Status write_file_atomic(const std::string& path, std::string_view bytes) const = 0;
  virtual Status create_directories(const std::string& path) const = 0;
  // The writes of a file the program writes on its own account, confined to the repository of
  // `cwd` (base/confined_write.h); a fake that does not confine takes the plain ones.
  virtual Status write_confined_file(const std::string& cwd,
                                     const std::string& path,
                                     std::string_view bytes) const;
  virtual Status create_confined_directories(const std::string& cwd, const std::string& path) const;
};

// The real file system, through the functions above. Thread-safe; lives for the process.
const FileSystem& local_file_system();

}  // namespace aw::base
