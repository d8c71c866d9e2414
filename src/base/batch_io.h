// Many whole-file reads and path statuses answered with few system calls.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace aw::base {

// One file to read whole. `path` is NUL-ended and lives until the read is done; a relative
// one is resolved from the folder `folder` (a descriptor, or AT_FDCWD).
struct FileRead {
  int folder = AT_FDCWD;
  const char* path = nullptr;
  // The answer: 0 and every byte of the file, read up to a read that gave none; else the error
  // number of the status, open or read that failed, and the bytes read before it. Only a
  // regular file is read (the open never blocks, as on a named pipe without a writer): for
  // anything else `error` is EINVAL (EISDIR for a folder), `not_regular` holds its type bits and
  // no byte is kept.
  int error = 0;
  mode_t not_regular = 0;
  std::string bytes;
};

// One path whose status is asked, links followed, as `stat` asks it.
struct StatusAsk {
  int folder = AT_FDCWD;
  const char* path = nullptr;
  // The answer: 0 and the file's type and mode bits; else the error number.
  int error = 0;
  mode_t mode = 0;
};

// One file or folder to open into the process's table of descriptors.
struct OpenAsk {
  int folder = AT_FDCWD;
  const char* path = nullptr;
  int flags = O_RDONLY | O_CLOEXEC;
  // The answer: the descriptor, which the caller then owns and closes; else minus the error
  // number.
  int fd = -1;
};

// How the answers are got.
enum class BatchWay {
  kRingWhereItSetsUp,  // through an io_uring when the system lets one be set up
  kPlainCalls,         // open, read, close and stat, one call each
};

// Answers many reads and statuses at once. Through an io_uring it submits a few hundred files
// at a time (status, open, reads and close linked per file on descriptors of the ring's own
// table, so the process's table is not used) and reaps their completions on the calling
// thread; the answers are those the plain calls give. Not thread-safe: one per thread.
class BatchIo {
 public:
  explicit BatchIo(BatchWay way = BatchWay::kRingWhereItSetsUp);
  ~BatchIo();
  BatchIo(const BatchIo&) = delete;
  BatchIo& operator=(const BatchIo&) = delete;

  // Reads every regular file of `reads`, each once, filling in its answer.
  void read_files(std::span<FileRead> reads);
  // Starts asking the statuses of `asks`, which live until `finish_statuses` has returned, so
  // that the system answers while the caller goes on; one batch at a time. Through the plain
  // calls they are answered at once.
  void start_statuses(std::span<StatusAsk> asks);
  // Waits for the answers of the batch started, if any.
  void finish_statuses();
  // Opens every path of `asks`, filling in its answer.
  void open_all(std::span<OpenAsk> asks);
  // Asks the status of every path of `asks`, filling in its answer.
  void ask_statuses(std::span<StatusAsk> asks);
  // Whether the answers come through an io_uring.
  bool uses_ring() const { return ring_ != nullptr; }

  // Files in flight at most, and the bytes the first read of each asks for.
  static constexpr std::size_t kFilesInFlight = 256;
  static constexpr std::size_t kFirstRead = 8192;

 private:
  struct Ring;
  std::unique_ptr<Ring> ring_;
};

// The plain calls' answers, one file or path at a time.
void read_file_plainly(FileRead& read);
// Appends the open file's bytes to its end and closes it; the error number of a failed read,
// else 0. The plain reader's own loop, for callers that open the file themselves.
int read_to_end_and_close(int fd, std::string& out);
void ask_status_plainly(StatusAsk& ask);
void open_plainly(OpenAsk& ask);

}  // namespace aw::base
