// Cache files: every read is bounded and every write goes through a temporary file that only
// this process could have made, then a rename over the final name.
#include "cli/cache/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/sha256.h"
#include "cli/cache/cache_tag.h"
#include "cli/cache/digesting_writer.h"
#include "model/json_writer.h"

namespace aw::cli::cache {

namespace {

std::atomic<std::uint64_t> temporary_counter{0};

// The first `count` code points of `text` (the whole text when it is shorter).
std::string_view take_first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  while (i < text.size() && count > 0) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
      ++i;
    }
    --count;
  }
  return text.substr(0, i);
}

std::string digest_named(std::string_view prefix, std::string_view digest, bool compressed) {
  if (digest.size() >= 7 && digest.substr(0, 7) == "sha256:") {
    digest.remove_prefix(7);
  }
  std::string name(prefix);
  name += take_first_chars(digest, 16);
  name += ".json";
  if (compressed) {
    name += ".z";
  }
  return name;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(ErrorKind::kIo, system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace

std::string system_error_text(int error_number) {
  return base::os_error_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') {
    out += '/';
  }
  out += name;
  return out;
}

namespace {

std::string over_limit_text(std::uint64_t limit) {
  return "larger than the " + std::to_string(limit) + "-byte limit for a cache file";
}

// The file at `path` opened for reading without waiting on a pipe, with its size: refused when
// it is no regular file once opened, or when it is larger than `limit` (such a file would give
// limit + 1 bytes, so it is refused unread). On failure nothing stays open.
struct OpenedCacheFile {
  int fd = -1;
  std::uint64_t size = 0;
};
std::optional<OpenedCacheFile> open_cache_file(const std::string& path,
                                               std::uint64_t limit,
                                               CacheReadError& error) {
  if (path.find('\0') != std::string::npos) {
    error = {EINVAL, system_error_text(EINVAL)};
    return std::nullopt;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = {errno, system_error_text(errno)};
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = {errno, system_error_text(errno)};
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = {0, "not a regular file"};
    ::close(fd);
    return std::nullopt;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) {
    ::close(fd);
    error = {0, over_limit_text(limit)};
    return std::nullopt;
  }
  return OpenedCacheFile{fd, size};
}

}  // namespace

CacheFileRead read_cache_file(const std::string& path, std::uint64_t limit) {
  CacheFileRead out;
  std::optional<OpenedCacheFile> opened = open_cache_file(path, limit, out.error);
  if (!opened) {
    return out;
  }
  const int fd = opened->fd;
  const std::uint64_t size = opened->size;
  std::string bytes;
  // Read straight into a buffer of the file's size and one byte more, which tells a file that
  // grew meanwhile; a growing file goes on in pieces up to the limit and one byte.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t have = 0;
  while (true) {
    if (have == bytes.size()) {
      if (bytes.size() > limit) {
        break;
      }
      std::uint64_t grown = std::min<std::uint64_t>(limit + 1, bytes.size() * 2 + 65536);
      bytes.resize(static_cast<std::size_t>(grown));
    }
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      out.error = {errno, system_error_text(errno)};
      ::close(fd);
      return out;
    }
    if (n == 0) {
      break;
    }
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  ::close(fd);
  if (bytes.size() > limit) {
    out.error = {0, over_limit_text(limit)};
    return out;
  }
  out.bytes = std::move(bytes);
  return out;
}

namespace {

// A read-only mapping, unmapped when the last owner lets go.
struct Mapping {
  void* at = nullptr;
  std::size_t size = 0;
  Mapping(void* a, std::size_t n) : at(a), size(n) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { ::munmap(at, size); }
};

}  // namespace

CacheFileMap map_cache_file(const std::string& path, std::uint64_t limit) {
  CacheFileMap out;
  std::optional<OpenedCacheFile> opened = open_cache_file(path, limit, out.error);
  if (!opened) {
    return out;
  }
  const int fd = opened->fd;
  const std::uint64_t size = opened->size;
  if (size == 0) {
    ::close(fd);
    out.owner = std::make_shared<int>(0);
    return out;
  }
  void* at = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  int error_number = errno;
  ::close(fd);
  if (at == MAP_FAILED) {
    out.error = {error_number, system_error_text(error_number)};
    return out;
  }
  // Read front to back by the digest and by the parsers' blocks.
  (void)::madvise(at, static_cast<std::size_t>(size), MADV_WILLNEED);
  out.owner = std::make_shared<const Mapping>(at, static_cast<std::size_t>(size));
  out.bytes = std::string_view(static_cast<const char*>(at), static_cast<std::size_t>(size));
  return out;
}

CacheMiss failed_read_miss(const CacheFileRead& read, const std::string& path, CacheMiss missing) {
  if (read.error.error_number == ENOENT) {
    return missing;
  }
  return CacheMiss{CacheEntryMiss::Unusable{path + ": " + read.error.text}};
}

std::string hex_digits(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

std::string format_sha256_digest(std::string_view bytes) {
  base::Sha256Digest d = base::sha256(bytes);
  return "sha256:" + hex_digits(d.data(), d.size());
}

std::string extraction_file_name(std::string_view digest, bool compressed) {
  return digest_named("extraction-", digest, compressed);
}

std::string evaluated_file_name(std::string_view digest, bool compressed) {
  return digest_named("evaluated-", digest, compressed);
}

Result<std::string> zlib_inflate(std::string_view stream, std::uint64_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    return fail(ErrorKind::kInvalidInput, "the decompressor could not start");
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char buffer[65536];
  int rc = Z_OK;
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    std::size_t made = sizeof buffer - z.avail_out;
    if (out.size() + made > limit) {
      inflateEnd(&z);
      return fail(ErrorKind::kInvalidInput, "the inflated content is larger than the " +
                                                std::to_string(limit) +
                                                "-byte limit for a cache file");
    }
    out.append(buffer, made);
    if (rc == Z_STREAM_END) {
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      inflateEnd(&z);
      return fail(ErrorKind::kInvalidInput, "the compressed stream ends early");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string why = z.msg != nullptr ? z.msg : "the compressed stream is damaged";
      inflateEnd(&z);
      return fail(ErrorKind::kInvalidInput, why);
    }
  }
  bool trailing = z.avail_in != 0;
  inflateEnd(&z);
  if (trailing) {
    return fail(ErrorKind::kInvalidInput, "bytes follow the end of the compressed stream");
  }
  return out;
}

namespace {

// A temporary file in the held folder for the final name `name`.
Result<TemporaryFile> open_temporary_file_in(std::shared_ptr<const base::ConfinedFolder> held,
                                             std::string_view name) {
  const std::string folder = held->path();
  // What killed writers left is removed, whichever file they were writing (a run may keep one
  // file and write only another), from a folder the cache tagged as its own.
  if (is_tagged_cache_folder(folder)) {
    base::remove_dead_temporary_files_at(held->fd(), "");
  }
  std::string stem = std::string(name) + "." + std::to_string(::getpid()) + ".";
  if (stem.find('\0') != std::string::npos) {
    return fail(ErrorKind::kIo, system_error_text(EINVAL), join_path(folder, stem + "tmp"));
  }
  // A clash means another writer of this process, or a file planted at the name; either way
  // the name is not ours, so the next value is tried. The bound only stops a folder that
  // refuses every name with EEXIST.
  for (int attempt = 0; attempt < 4096; ++attempt) {
    std::string temporary =
        stem + std::to_string(temporary_counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    int fd = ::openat(held->fd(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return fail(ErrorKind::kIo, system_error_text(errno), join_path(folder, temporary));
    }
    std::string path = join_path(folder, temporary);
    return TemporaryFile{fd, std::move(path), std::move(held), std::move(temporary)};
  }
  return fail(ErrorKind::kIo, system_error_text(EEXIST), join_path(folder, stem + "tmp"));
}

// The cache folder held by its descriptor: it must stay inside the repository of the working
// directory, so a link planted on the way cannot take a write outside it.
Result<std::shared_ptr<const base::ConfinedFolder>> hold_cache_folder(const std::string& folder) {
  Result<base::ConfinedFolder> held =
      base::ConfinedFolder::open({}, folder, base::MissingFolders::kLeave);
  if (!held) {
    return fail(held.error().kind, held.error().message, folder);
  }
  return std::make_shared<const base::ConfinedFolder>(std::move(*held));
}

}  // namespace

Result<TemporaryFile> open_temporary_file(const std::string& folder, std::string_view name) {
  AW_TRY(std::shared_ptr<const base::ConfinedFolder> held, hold_cache_folder(folder));
  return open_temporary_file_in(std::move(held), name);
}

Status rename_temporary_file(const TemporaryFile& file, std::string_view name) {
  const std::string final_name(name);
  if (::renameat(file.folder->fd(), file.name.c_str(), file.folder->fd(), final_name.c_str()) !=
      0) {
    int error_number = errno;
    remove_temporary_file(file);
    return fail(ErrorKind::kIo, system_error_text(error_number),
                join_path(file.folder->path(), final_name));
  }
  return ok();
}

void remove_temporary_file(const TemporaryFile& file) {
  if (file.folder) {
    (void)file.folder->remove_file(file.name);
  }
}

std::string folder_failure_text(const Error& error) {
  // The walk's own failures carry the system's text alone; the cache words them with the
  // error number as everywhere else.
  for (int n = 1; n < 4096 && !base::is_confinement_refusal(error); ++n) {
    if (base::os_error_text(n) == error.message) {
      return system_error_text(n);
    }
  }
  return error.message;
}

void remove_older_cache_files(const std::string& folder,
                              std::string_view kept,
                              bool (*is_older)(std::string_view)) {
  if (!is_tagged_cache_folder(folder)) {
    return;
  }
  Result<std::shared_ptr<const base::ConfinedFolder>> held = hold_cache_folder(folder);
  if (!held) {
    return;
  }
  for (const std::string& entry_name : (*held)->list()) {
    if (entry_name != kept && is_older(entry_name)) {
      (void)(*held)->remove_file(entry_name);
    }
  }
}

void remove_cache_file(const std::string& folder, const std::string& name) {
  if (Result<std::shared_ptr<const base::ConfinedFolder>> held = hold_cache_folder(folder)) {
    (void)(*held)->remove_file(name);
  }
}

Status write_to_file(int fd, std::string_view bytes) {
  return write_all(fd, bytes);
}

bool files_have_equal_content(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fa < 0) {
    return false;
  }
  int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  struct stat sa {};
  struct stat sb {};
  bool equal = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) &&
               S_ISREG(sb.st_mode) && sa.st_size == sb.st_size;
  // Compared in pieces, each read in full (a short read is retried), up to the end of both.
  std::vector<char> left(std::size_t{1} << 20);
  std::vector<char> right(left.size());
  auto fill = [](int fd, std::vector<char>& into) -> ssize_t {
    std::size_t have = 0;
    while (have < into.size()) {
      ssize_t n = ::read(fd, into.data() + have, into.size() - have);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return -1;
      }
      if (n == 0) {
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(have);
  };
  while (equal) {
    ssize_t na = fill(fa, left);
    ssize_t nb = fill(fb, right);
    if (na < 0 || na != nb ||
        std::memcmp(left.data(), right.data(), static_cast<std::size_t>(na)) != 0) {
      equal = false;
    } else if (na == 0) {
      break;
    }
  }
  ::close(fa);
  ::close(fb);
  return equal;
}

namespace {

// Hands the text to an open file as it comes, compressed first when asked; the stored bytes are
// digested and written behind it (see DigestingWriter). The first failure of a write stops it.
class DigestingFileSink final : public model::JsonSink {
 public:
  DigestingFileSink(int fd, bool compress) : compress_(compress), stored_(fd) {
    if (compress_) {
      buffer_.resize(1 << 16);
      AW_CHECK(deflateInit(&stream_, 1) == Z_OK);
    }
  }
  ~DigestingFileSink() override {
    if (compress_) {
      deflateEnd(&stream_);
    }
  }
  DigestingFileSink(const DigestingFileSink&) = delete;
  DigestingFileSink& operator=(const DigestingFileSink&) = delete;

  void write(std::string_view text) override {
    if (stored_.failed()) {
      return;
    }
    if (compress_) {
      deflate_input(text, Z_NO_FLUSH);
    } else {
      stored_.put(text);
    }
  }
  // Ends the compressed stream and waits for the bytes to be stored; the first failure of any
  // write.
  Status finish() {
    if (compress_ && !stored_.failed()) {
      deflate_input({}, Z_FINISH);
    }
    return stored_.finish();
  }
  std::string digest() {
    base::Sha256Digest d = stored_.digest();
    return "sha256:" + hex_digits(d.data(), d.size());
  }

 private:
  void deflate_input(std::string_view text, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    int rc = Z_OK;
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      stream_.avail_out = static_cast<uInt>(buffer_.size());
      rc = deflate(&stream_, flush);
      AW_CHECK(rc != Z_STREAM_ERROR);
      stored_.put(std::string_view(buffer_.data(), buffer_.size() - stream_.avail_out));
    } while (!stored_.failed() &&
             (stream_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END)));
  }

  bool compress_;
  std::vector<char> buffer_;
  z_stream stream_{};
  DigestingWriter stored_;
};

}  // namespace

StreamedCacheFile stream_cache_file(const std::string& folder,
                                    std::string_view name,
                                    bool compress,
                                    const std::function<Status(model::JsonSink&)>& write) {
  StreamedCacheFile out;
  Result<TemporaryFile> temporary = open_temporary_file(folder, name);
  if (!temporary) {
    out.path = temporary.error().where.empty() ? folder : temporary.error().where;
    out.message = temporary.error().message;
    return out;
  }
  Status serialised = ok();
  Status written = ok();
  std::string digest;
  {
    DigestingFileSink sink(temporary->fd, compress);
    serialised = write(sink);
    written = sink.finish();
    digest = sink.digest();
  }
  if (::close(temporary->fd) != 0 && written) {
    written = fail(ErrorKind::kIo, system_error_text(errno));
  }
  temporary->fd = -1;
  if (!serialised || !written) {
    remove_temporary_file(*temporary);
    out.serialise_failed = !serialised;
    out.message = !serialised ? serialised.error().message : written.error().message;
    out.path = temporary->path;
    return out;
  }
  std::string path = temporary->path;
  out.file = StreamedFile{std::move(digest), std::move(path), std::move(*temporary)};
  return out;
}

Result<TemporaryFile> write_temporary_file(const std::string& folder,
                                           std::string_view name,
                                           std::string_view bytes) {
  AW_TRY(TemporaryFile file, open_temporary_file(folder, name));
  Status written = write_all(file.fd, bytes);
  if (::close(file.fd) != 0 && written) {
    written = fail(ErrorKind::kIo, system_error_text(errno));
  }
  file.fd = -1;
  if (!written) {
    remove_temporary_file(file);
    return fail(ErrorKind::kIo, written.error().message, file.path);
  }
  return file;
}

Status write_file_atomically(const std::string& folder,
                             std::string_view name,
                             std::string_view bytes,
                             std::string_view stem) {
  AW_TRY(TemporaryFile temporary, write_temporary_file(folder, stem.empty() ? name : stem, bytes));
  return rename_temporary_file(temporary, name);
}

}  // namespace aw::cli::cache
