// The digesting and writing threads behind a cache file's maker.
#include "cli/cache/digesting_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/cache/files.h"

namespace aw::cli::cache {

// A chunk's slot comes back to the writer that wrote its last chunk, so the writers divide the
// slots.
DigestingWriter::DigestingWriter(int fd, std::size_t writers)
    : fd_(fd), chunks_(kChunks), stored_(writers), on_caller_(writers == 0) {
  AW_CHECK(writers == 0 || kChunks % writers == 0);
  for (std::size_t w = 0; w < writers; ++w) {
    stored_[w] = w;
  }
}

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

// Every chunk but the last is full, so a chunk's offset is its index times the chunk size.
void DigestingWriter::write_chunk(std::uint64_t index) {
  if (failed()) {
    return;
  }
  const Chunk& chunk = chunks_[index % kChunks];
  const char* at = chunk.bytes.get();
  std::size_t left = chunk.size;
  off_t offset = static_cast<off_t>(index * kChunkBytes);
  while (left > 0) {
    ssize_t n = ::pwrite(fd_, at, left, offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      Status error = fail(ErrorKind::kIo, system_error_text(errno));
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failed_) {
        failed_ = true;
        written_ = std::move(error);
      }
      return;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
    offset += n;
  }
}

// The chunk on the caller's thread, when no thread runs.
void DigestingWriter::handle(std::uint64_t index) {
  const Chunk& chunk = chunks_[index % kChunks];
  hash_.update(std::string_view(chunk.bytes.get(), chunk.size));
  write_chunk(index);
}

// Hands the chunk being filled to the threads, starting them with the first one, and waits for
// room for the next.
void DigestingWriter::publish() {
  chunks_[published_ % kChunks].size = filling_;
  filling_ = 0;
  if (!on_caller_ && threads_.empty()) {
    threads_.reserve(1 + stored_.size());
    threads_.push_back(std::make_unique<base::WorkerThread>([this] { digest_all(); }));
    for (std::size_t w = 0; w < stored_.size(); ++w) {
      threads_.push_back(std::make_unique<base::WorkerThread>([this, w] { write_every(w); }));
    }
    on_caller_ =
        !std::all_of(threads_.begin(), threads_.end(), [](const auto& t) { return t->started(); });
    if (on_caller_) {
      close_and_join();
    }
  }
  if (on_caller_) {
    handle(published_++);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ++published_;
  moved_.notify_all();
  // The slot of the next chunk is free once its last chunk is digested and written.
  moved_.wait(lock, [this] {
    if (published_ < kChunks) {
      return true;
    }
    const std::uint64_t last = published_ - kChunks;
    return digested_ > last && stored_[last % stored_.size()] > last;
  });
}

void DigestingWriter::digest_all() {
  for (std::uint64_t next = 0;; ++next) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      moved_.wait(lock, [&] { return published_ > next || closed_; });
      if (published_ <= next) {
        return;
      }
    }
    const Chunk& chunk = chunks_[next % kChunks];
    hash_.update(std::string_view(chunk.bytes.get(), chunk.size));
    std::lock_guard<std::mutex> lock(mutex_);
    digested_ = next + 1;
    moved_.notify_all();
  }
}

void DigestingWriter::write_every(std::size_t writer) {
  const std::uint64_t step = stored_.size();
  for (std::uint64_t next = writer;; next += step) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      moved_.wait(lock, [&] { return published_ > next || closed_; });
      if (published_ <= next) {
        return;
      }
    }
    write_chunk(next);
    std::lock_guard<std::mutex> lock(mutex_);
    stored_[writer] = next + step;
    moved_.notify_all();
  }
}

void DigestingWriter::close_and_join() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    moved_.notify_all();
  }
  for (const std::unique_ptr<base::WorkerThread>& thread : threads_) {
    (void)thread->join();
  }
  threads_.clear();
}

Status DigestingWriter::finish() {
  AW_CHECK(!finished_);
  if (filling_ > 0) {
    if (threads_.empty() && !on_caller_) {
      // All of it in one chunk: no thread is worth starting.
      chunks_[0].size = filling_;
      filling_ = 0;
      handle(published_++);
    } else {
      publish();
    }
  }
  close_and_join();
  finished_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

base::Sha256Digest DigestingWriter::digest() {
  AW_CHECK(finished_);
  return hash_.finish();
}

}  // namespace aw::cli::cache
