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

// Bytes given to put() are copied into chunks; each full chunk is digested on one thread and
// written to `fd` on another, both in order. finish() hands over the rest, waits for both and
// gives the first failure of a write (the system's text, as write_to_file gives it). Used by one
// thread; `fd` stays open and owned by the caller. A file that fits in one chunk starts no
// thread; when a thread cannot start, the chunks are digested and written by the caller.
class DigestingWriter {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  static constexpr std::size_t kChunks = 16;  // in flight at most, which bounds the memory held

  explicit DigestingWriter(int fd);
  ~DigestingWriter();  // waits for the threads when finish() was not called
  DigestingWriter(const DigestingWriter&) = delete;
  DigestingWriter& operator=(const DigestingWriter&) = delete;

  void put(std::string_view bytes);
  // False once a write failed; later bytes are dropped.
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
  enum class Role : std::uint8_t { kDigest, kWrite };

  void publish();
  void take(Role role);
  void digest_chunk(const Chunk& chunk);
  void write_chunk(const Chunk& chunk);
  void close_and_join();

  int fd_;
  std::vector<Chunk> chunks_;
  std::size_t filling_ = 0;  // bytes in the chunk being filled, chunks_[published_ % kChunks]
  base::Sha256 hash_;
  // The first write failure; read by the caller only after the writing thread is joined, or
  // under the lock through `failed_`.
  Status written_ = ok();

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  std::uint64_t published_ = 0;
  std::uint64_t digested_ = 0;
  std::uint64_t stored_ = 0;
  bool closed_ = false;
  bool failed_ = false;
  bool on_caller_ = false;  // the threads could not start: chunks are handled by put()
  std::optional<base::WorkerThread> digester_;
  std::optional<base::WorkerThread> writer_;
  bool finished_ = false;
};

}  // namespace aw::cli::cache
