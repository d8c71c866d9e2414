// The digesting and writing threads behind a cache file's maker.
#include "cli/cache/digesting_writer.h"

#include <algorithm>
#include <cstring>

#include "cli/cache/files.h"

namespace aw::cli::cache {

DigestingWriter::DigestingWriter(int fd) : fd_(fd), chunks_(kChunks) {}

DigestingWriter::~DigestingWriter() {
  close_and_join();
}

bool DigestingWriter::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

void DigestingWriter::put(std::string_view bytes) {
  AW_CHECK(!finished_);
  while (!bytes.empty()) {
    Chunk& chunk = chunks_[published_ % kChunks];
    if (!chunk.bytes) {
      chunk.bytes = std::make_unique_for_overwrite<char[]>(kChunkBytes);
    }
    const std::size_t n = std::min(bytes.size(), kChunkBytes - filling_);
    std::memcpy(chunk.bytes.get() + filling_, bytes.data(), n);
    filling_ += n;
    bytes.remove_prefix(n);
    if (filling_ == kChunkBytes) {
      publish();
    }
  }
}

void DigestingWriter::digest_chunk(const Chunk& chunk) {
  hash_.update(std::string_view(chunk.bytes.get(), chunk.size));
}

void DigestingWriter::write_chunk(const Chunk& chunk) {
  if (!written_) {
    return;
  }
  if (Status w = write_to_file(fd_, std::string_view(chunk.bytes.get(), chunk.size)); !w) {
    written_ = std::move(w);
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
}

// Hands the chunk being filled to the threads, starting them with the first one, and waits for
// room for the next.
void DigestingWriter::publish() {
  Chunk& chunk = chunks_[published_ % kChunks];
  chunk.size = filling_;
  filling_ = 0;
  if (on_caller_) {
    digest_chunk(chunk);
    write_chunk(chunk);
    ++published_;
    return;
  }
  if (!digester_) {
    digester_.emplace([this] { take(Role::kDigest); });
    writer_.emplace([this] { take(Role::kWrite); });
    if (!digester_->started() || !writer_->started()) {
      close_and_join();
      on_caller_ = true;
      digest_chunk(chunk);
      write_chunk(chunk);
      ++published_;
      return;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ++published_;
  moved_.notify_all();
  // The next chunk to fill is free once both threads are past its last use.
  moved_.wait(lock, [this] { return published_ - std::min(digested_, stored_) < kChunks; });
}

// One thread's loop: each published chunk in order, until the writer is closed and every
// published chunk is handled.
void DigestingWriter::take(Role role) {
  std::uint64_t& done = role == Role::kDigest ? digested_ : stored_;
  for (std::uint64_t next = 0;; ++next) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      moved_.wait(lock, [&] { return published_ > next || closed_; });
      if (published_ <= next) {
        return;
      }
    }
    const Chunk& chunk = chunks_[next % kChunks];
    if (role == Role::kDigest) {
      digest_chunk(chunk);
    } else {
      write_chunk(chunk);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done = next + 1;
    moved_.notify_all();
  }
}

void DigestingWriter::close_and_join() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    moved_.notify_all();
  }
  for (std::optional<base::WorkerThread>* thread : {&digester_, &writer_}) {
    if (*thread) {
      (void)(*thread)->join();
      thread->reset();
    }
  }
}

Status DigestingWriter::finish() {
  AW_CHECK(!finished_);
  if (filling_ > 0) {
    if (digester_ || on_caller_) {
      publish();
    } else {
      // All of it in one chunk: no thread is worth starting.
      Chunk& chunk = chunks_[0];
      chunk.size = filling_;
      filling_ = 0;
      digest_chunk(chunk);
      write_chunk(chunk);
      ++published_;
    }
  }
  close_and_join();
  finished_ = true;
  return written_;
}

base::Sha256Digest DigestingWriter::digest() {
  AW_CHECK(finished_);
  return hash_.finish();
}

}  // namespace aw::cli::cache
