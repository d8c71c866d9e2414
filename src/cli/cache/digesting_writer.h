// The stored bytes of one cache file on their way to disk: a digesting thread and a writing
// thread take them in chunks behind the thread that makes them, so a large file costs about the
// slowest of making, digesting and writing its bytes rather than their sum.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"
#include "base/worker_thread.h"

namespace aw::cli::cache {

// Bytes given to put() are copied into chunks; the chunks are digested in order on one thread
// and written at their offsets from the start of `fd` (a new, empty file) by `writers` others
// (a divisor of kChunks; none digests and writes each chunk on the caller's thread, as happens
// too when a thread cannot start). finish() hands over the rest, waits for the threads and gives
// a failure of a write (the system's text, as write_to_file gives it). Used by one thread; `fd`
// stays open and owned by the caller. A file that fits in one chunk starts no thread.
class DigestingWriter {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 18;
  static constexpr std::size_t kChunks = 8;  // in flight at most, which bounds the memory held
  // The digest, which no thread can share, is what a stored file waits for: a second writing
  // thread measured no faster.
  static constexpr std::size_t kWriters = 1;

  explicit DigestingWriter(int fd, std::size_t writers = kWriters);
  ~DigestingWriter();  // waits for the threads when finish() was not called
  DigestingWriter(const DigestingWriter&) = delete;
  DigestingWriter& operator=(const DigestingWriter&) = delete;

  void put(std::string_view bytes);
  // True once a write failed; later bytes are dropped.
  bool failed() const;
  // Called once; put() may not follow.
  Status finish();
  // The digest of every byte put; after finish().
  base::Sha256Digest digest();

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  void publish();
  void handle(std::uint64_t index);
  void digest_all();
  void write_every(std::size_t writer);
  void write_chunk(std::uint64_t index);
  void close_and_join();

  int fd_;
  std::vector<Chunk> chunks_;
  std::size_t filling_ = 0;  // bytes in the chunk being filled, chunks_[published_ % kChunks]
  base::Sha256 hash_;
  Status written_ = ok();  // the first write failure met; under the lock

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  std::uint64_t published_ = 0;
  std::uint64_t digested_ = 0;
  // Writer w writes the chunks whose index is w modulo the writers; the next index it will take.
  std::vector<std::uint64_t> stored_;
  bool closed_ = false;
  bool failed_ = false;
  bool on_caller_ = false;  // no writer asked for, or a thread did not start: put() handles chunks
  std::vector<std::unique_ptr<base::WorkerThread>> threads_;
  bool finished_ = false;
};

}  // namespace aw::cli::cache
