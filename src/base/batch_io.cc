// Batched reads and statuses: an io_uring where one sets up, the plain calls where none does.
//
// Through the ring, the files go in chunks of at most `kFilesInFlight`. Each file of a chunk
// gets a slot of the ring's own descriptor table and of the read buffers, and three requests
// linked in order: the file's status, the open into its slot (never blocking), a read of
// `kFirstRead` bytes and a read of a few more (each at the file's position, as plain reads go).
// The status decides whether what was read counts: a file that is not regular (a named pipe, a
// device such as /dev/zero) keeps no byte and is read no further. A file whose second read still
// gave bytes goes on with further rounds of reads until one gives none, as a plain reader reads to
// a read of nothing; then the chunk's files are closed with one more round. A chunk thus costs two
// calls or so whatever its size, where the plain calls cost four a file.
#include "base/batch_io.h"

#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/result.h"

namespace aw::base {

namespace {

// The bytes the second read of a file asks for: enough to see that the file ended.
constexpr std::size_t kTail = 512;
constexpr std::size_t kSlotBytes = BatchIo::kFirstRead + kTail;
// Statuses asked per round.
constexpr std::size_t kStatusesPerRound = 1024;
// Four requests per file, or one per status.
constexpr unsigned kEntries = 1024;
static_assert(4 * BatchIo::kFilesInFlight <= kEntries && kStatusesPerRound <= kEntries);

// Opens for reading without blocking: a named pipe without a writer opens at once.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// Marks a read refused because its file is not a regular one.
void refuse_not_regular(FileRead& read, mode_t mode) {
  read.error = S_ISDIR(mode) ? EISDIR : EINVAL;
  read.not_regular = mode & S_IFMT;
  read.bytes.clear();
}

}  // namespace

int read_to_end_and_close(int fd, std::string& out) {
  char buffer[65536];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) {
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return error;
}

void read_file_plainly(FileRead& read) {
  read.error = 0;
  read.not_regular = 0;
  read.bytes.clear();
  int fd = ::openat(read.folder, read.path, kReadFlags);
  if (fd < 0) {
    read.error = errno;
    return;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    read.error = errno;
    ::close(fd);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    refuse_not_regular(read, status.st_mode);
    ::close(fd);
    return;
  }
  read.error = read_to_end_and_close(fd, read.bytes);
}

void ask_status_plainly(StatusAsk& ask) {
  struct stat status;
  if (::fstatat(ask.folder, ask.path, &status, 0) != 0) {
    ask.error = errno;
    ask.mode = 0;
    return;
  }
  ask.error = 0;
  ask.mode = status.st_mode;
}

void open_plainly(OpenAsk& ask) {
  int fd = ::openat(ask.folder, ask.path, ask.flags);
  ask.fd = fd >= 0 ? fd : -errno;
}

struct BatchIo::Ring {
  io_uring ring{};
  bool made = false;
  std::unique_ptr<char[]> buffers;  // a slot's bytes each, not cleared: only read into
  std::vector<struct statx> statuses;
  // The batch of statuses started, and how many of its answers are still to come.
  std::span<StatusAsk> started;
  std::vector<struct statx> started_statuses;
  unsigned outstanding = 0;
  // Per slot of a chunk: the results of its requests, and whether it is open or reads on.
  std::vector<int> stated;
  std::vector<struct statx> file_statuses;
  std::vector<int> opened;
  std::vector<int> first;
  std::vector<int> second;
  std::vector<unsigned char> reading;

  ~Ring() {
    if (made) {
      io_uring_queue_exit(&ring);
    }
  }

  io_uring_sqe* next() {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    // The rounds are sized to the ring, and each is submitted before the next is made.
    AW_CHECK(sqe != nullptr);
    return sqe;
  }

  // Submits what was made and waits for `count` completions, retrying a wait cut short.
  void submit_and_wait(unsigned count) {
    int got = io_uring_submit_and_wait(&ring, count);
    if (got < 0 && got != -EINTR && got != -EAGAIN && got != -EBUSY) {
      AW_CHECK(got >= 0);
    }
  }

  // Hands each completion there to `take`, those of the statuses started to their asks; gives
  // the number `take` was handed.
  template <class Take>
  unsigned drain(const Take& take) {
    io_uring_cqe* cqe = nullptr;
    unsigned head = 0;
    unsigned taken = 0;
    unsigned own = 0;
    io_uring_for_each_cqe(&ring, head, cqe) {
      __u64 data = io_uring_cqe_get_data64(cqe);
      if ((data & kStartedTag) != 0) {
        take_started(data & ~kStartedTag, cqe->res);
      } else {
        take(data, cqe->res);
        ++own;
      }
      ++taken;
    }
    io_uring_cq_advance(&ring, taken);
    return own;
  }

  // Submits what was made and hands each of the `count` completions to `take`.
  template <class Take>
  void complete(unsigned count, const Take& take) {
    for (unsigned seen = 0; seen < count;) {
      submit_and_wait(count - seen);
      seen += drain(take);
    }
  }

  // Completions of the statuses started carry this bit, so that they can come in among others.
  static constexpr __u64 kStartedTag = __u64{1} << 63;
  void take_started(__u64 k, int res) {
    StatusAsk& ask = started[k];
    ask.error = res < 0 ? -res : 0;
    ask.mode = res < 0 ? 0 : started_statuses[k].stx_mode;
    --outstanding;
  }

  char* slot(std::size_t k) { return buffers.get() + k * kSlotBytes; }

  // A ring with its table of descriptors and its buffers, or null where none sets up.
  static std::unique_ptr<Ring> make();
  void read_chunk(std::span<FileRead> reads);
};

BatchIo::BatchIo(BatchWay way) {
  if (way == BatchWay::kRingWhereItSetsUp) {
    ring_ = Ring::make();
  }
}

BatchIo::~BatchIo() = default;

std::unique_ptr<BatchIo::Ring> BatchIo::Ring::make() {
  auto ring = std::make_unique<BatchIo::Ring>();
  // Completions are reaped only when asked for, by the one thread that submits.
  io_uring_params params{};
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  if (io_uring_queue_init_params(kEntries, &ring->ring, &params) < 0) {
    params = io_uring_params{};
    if (io_uring_queue_init_params(kEntries, &ring->ring, &params) < 0) {
      // Refused (a container's system-call filter, an old kernel): the plain calls answer.
      return nullptr;
    }
  }
  ring->made = true;
  if ((params.features & IORING_FEAT_RW_CUR_POS) == 0 ||
      io_uring_register_files_sparse(&ring->ring, BatchIo::kFilesInFlight) < 0) {
    return nullptr;
  }
  ring->buffers.reset(new char[BatchIo::kFilesInFlight * kSlotBytes]);
  ring->stated.resize(BatchIo::kFilesInFlight);
  ring->file_statuses.resize(BatchIo::kFilesInFlight);
  ring->opened.resize(BatchIo::kFilesInFlight);
  ring->first.resize(BatchIo::kFilesInFlight);
  ring->second.resize(BatchIo::kFilesInFlight);
  ring->reading.resize(BatchIo::kFilesInFlight);
  return ring;
}

void BatchIo::Ring::read_chunk(std::span<FileRead> reads) {
  const unsigned count = static_cast<unsigned>(reads.size());
  // The open and two reads of each file; its slot is its place in the chunk. A direct
  // descriptor is never in the process's table, so it needs (and takes) no close-on-exec flag.
  for (unsigned k = 0; k < count; ++k) {
    FileRead& read = reads[k];
    read.error = 0;
    read.not_regular = 0;
    read.bytes.clear();
    // A status that fails cancels the rest of the chain; the open and the reads go on
    // whatever they answer, as the plain reader's calls do.
    io_uring_sqe* sqe = next();
    io_uring_prep_statx(sqe, read.folder, read.path, 0, STATX_TYPE, &file_statuses[k]);
    sqe->flags |= IOSQE_IO_LINK;
    io_uring_sqe_set_data64(sqe, 4 * k);
    sqe = next();
    io_uring_prep_openat_direct(sqe, read.folder, read.path, kReadFlags & ~O_CLOEXEC, 0, k);
    sqe->flags |= IOSQE_IO_HARDLINK;
    io_uring_sqe_set_data64(sqe, 4 * k + 1);
    sqe = next();
    io_uring_prep_read(sqe, static_cast<int>(k), slot(k), kFirstRead, static_cast<__u64>(-1));
    sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
    io_uring_sqe_set_data64(sqe, 4 * k + 2);
    sqe = next();
    io_uring_prep_read(sqe, static_cast<int>(k), slot(k) + kFirstRead, kTail,
                       static_cast<__u64>(-1));
    sqe->flags |= IOSQE_FIXED_FILE;
    io_uring_sqe_set_data64(sqe, 4 * k + 3);
  }
  complete(4 * count, [this](__u64 data, int res) {
    std::size_t k = data / 4;
    (data % 4 == 0 ? stated : data % 4 == 1 ? opened : data % 4 == 2 ? first : second)[k] = res;
  });
  unsigned left = 0;
  for (unsigned k = 0; k < count; ++k) {
    FileRead& read = reads[k];
    reading[k] = 0;
    if (stated[k] < 0) {
      read.error = -stated[k];
      continue;
    }
    if (!S_ISREG(file_statuses[k].stx_mode)) {
      refuse_not_regular(read, file_statuses[k].stx_mode);
      continue;
    }
    if (opened[k] < 0) {
      read.error = -opened[k];
      continue;
    }
    // A plain reader stops at the first read that fails or gives nothing, so what the second
    // read answered then is not looked at.
    if (first[k] < 0) {
      read.error = -first[k];
      continue;
    }
    read.bytes.append(slot(k), static_cast<std::size_t>(first[k]));
    if (first[k] == 0) {
      continue;
    }
    if (second[k] < 0) {
      read.error = -second[k];
      continue;
    }
    read.bytes.append(slot(k) + kFirstRead, static_cast<std::size_t>(second[k]));
    if (second[k] > 0) {
      reading[k] = 1;
      ++left;
    }
  }
  // Files longer than the first reads: a read each per round, until each gives nothing.
  while (left > 0) {
    for (unsigned k = 0; k < count; ++k) {
      if (reading[k] != 0) {
        io_uring_sqe* sqe = next();
        io_uring_prep_read(sqe, static_cast<int>(k), slot(k), kSlotBytes, static_cast<__u64>(-1));
        sqe->flags |= IOSQE_FIXED_FILE;
        io_uring_sqe_set_data64(sqe, k);
      }
    }
    unsigned asked = left;
    complete(asked, [this, reads, &left](__u64 k, int res) {
      FileRead& read = reads[k];
      if (res == -EINTR || res == -EAGAIN) {
        return;  // asked again in the next round
      }
      if (res > 0) {
        read.bytes.append(slot(k), static_cast<std::size_t>(res));
        return;
      }
      if (res < 0) {
        read.error = -res;
      }
      reading[k] = 0;
      --left;
    });
  }
  unsigned open = 0;
  for (unsigned k = 0; k < count; ++k) {
    if (opened[k] >= 0) {
      io_uring_sqe* sqe = next();
      io_uring_prep_close_direct(sqe, k);
      io_uring_sqe_set_data64(sqe, 0);
      ++open;
    }
  }
  complete(open, [](__u64, int) {});
}

void BatchIo::read_files(std::span<FileRead> reads) {
  if (!ring_) {
    for (FileRead& read : reads) {
      read_file_plainly(read);
    }
    return;
  }
  for (std::size_t at = 0; at < reads.size(); at += kFilesInFlight) {
    ring_->read_chunk(reads.subspan(at, std::min(kFilesInFlight, reads.size() - at)));
  }
}

void BatchIo::start_statuses(std::span<StatusAsk> asks) {
  finish_statuses();
  if (!ring_) {
    for (StatusAsk& ask : asks) {
      ask_status_plainly(ask);
    }
    return;
  }
  Ring& r = *ring_;
  // One round goes ahead; the rest, if any, is asked at once.
  std::span<StatusAsk> ahead = asks.first(std::min(asks.size(), kStatusesPerRound));
  ask_statuses(asks.subspan(ahead.size()));
  r.started = ahead;
  r.started_statuses.resize(ahead.size());
  for (std::size_t k = 0; k < ahead.size(); ++k) {
    io_uring_sqe* sqe = r.next();
    io_uring_prep_statx(sqe, ahead[k].folder, ahead[k].path, 0, STATX_TYPE | STATX_MODE,
                        &r.started_statuses[k]);
    io_uring_sqe_set_data64(sqe, k | Ring::kStartedTag);
  }
  r.outstanding = static_cast<unsigned>(ahead.size());
  io_uring_submit(&r.ring);
}

void BatchIo::finish_statuses() {
  if (!ring_) {
    return;
  }
  Ring& r = *ring_;
  while (r.outstanding > 0) {
    r.submit_and_wait(r.outstanding);
    // Nothing else is in flight between batches.
    unsigned others = r.drain([](__u64, int) {});
    AW_CHECK(others == 0);
  }
  r.started = {};
}

void BatchIo::open_all(std::span<OpenAsk> asks) {
  if (!ring_) {
    for (OpenAsk& ask : asks) {
      open_plainly(ask);
    }
    return;
  }
  Ring& r = *ring_;
  for (std::size_t at = 0; at < asks.size(); at += kStatusesPerRound) {
    std::span<OpenAsk> round = asks.subspan(at, std::min(kStatusesPerRound, asks.size() - at));
    for (std::size_t k = 0; k < round.size(); ++k) {
      io_uring_sqe* sqe = r.next();
      io_uring_prep_openat(sqe, round[k].folder, round[k].path, round[k].flags, 0);
      io_uring_sqe_set_data64(sqe, k);
    }
    r.complete(static_cast<unsigned>(round.size()),
               [round](__u64 k, int res) { round[k].fd = res; });
  }
}

void BatchIo::ask_statuses(std::span<StatusAsk> asks) {
  if (!ring_) {
    for (StatusAsk& ask : asks) {
      ask_status_plainly(ask);
    }
    return;
  }
  Ring& r = *ring_;
  r.statuses.resize(std::min(asks.size(), kStatusesPerRound));
  for (std::size_t at = 0; at < asks.size(); at += kStatusesPerRound) {
    std::span<StatusAsk> round = asks.subspan(at, std::min(kStatusesPerRound, asks.size() - at));
    for (std::size_t k = 0; k < round.size(); ++k) {
      io_uring_sqe* sqe = r.next();
      io_uring_prep_statx(sqe, round[k].folder, round[k].path, 0, STATX_TYPE | STATX_MODE,
                          &r.statuses[k]);
      io_uring_sqe_set_data64(sqe, k);
    }
    r.complete(static_cast<unsigned>(round.size()), [&r, round](__u64 k, int res) {
      StatusAsk& ask = round[k];
      ask.error = res < 0 ? -res : 0;
      ask.mode = res < 0 ? 0 : r.statuses[k].stx_mode;
    });
  }
}

}  // namespace aw::base
