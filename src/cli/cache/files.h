// The files of the cache folder: bounded whole-file reads, entries checked against the digest
// they were recorded under (and inflated when the cache is compressed), digest texts, the names
// of digest-named entries, and writes through an exclusive temporary file moved into place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/confined_write.h"
#include "base/result.h"
#include "cli/utilities.h"

namespace aw::model {
class JsonSink;
}  // namespace aw::model

namespace aw::cli::cache {

// Why a kept entry cannot be used; shown by cache_entry_miss_text.
using CacheMiss = CacheEntryMiss;

// Every cache file, and every inflated entry, is bounded by this many bytes.
inline constexpr std::uint64_t kCacheFileLimit = 536'870'912;

// The text of an operating-system error as reasons show it: "{strerror} (os error {n})".
std::string system_error_text(int error_number);

// A failed read: the errno (0 when the limit or the file's kind refused it) and its text.
struct CacheReadError {
  int error_number = 0;
  std::string text;
};

// The whole content of the file at `path`, at most `limit` bytes. A file that is not a regular
// file once opened (a FIFO, a device, a folder) is refused without being read, so a planted
// link cannot hang or exhaust the reader.
struct CacheFileRead {
  std::optional<std::string> bytes;
  CacheReadError error;
};
CacheFileRead read_cache_file(const std::string& path, std::uint64_t limit);
// The content of the file at `path` mapped read-only, under the checks and errors of
// read_cache_file (the size is the one the file has when opened). The bytes stay valid while
// `owner` lives, from any thread. Cache files are replaced by renaming, never written in place,
// so a mapping does not see its file change.
struct CacheFileMap {
  std::shared_ptr<const void> owner;  // set exactly when the file was mapped
  std::string_view bytes;
  CacheReadError error;
};
CacheFileMap map_cache_file(const std::string& path, std::uint64_t limit);
// What a failed read of `path` makes of the entry: `missing` when there is no file there, else
// Unusable with the path and the error's text.
CacheMiss failed_read_miss(const CacheFileRead& read, const std::string& path, CacheMiss missing);

// "sha256:" and the 64 lower-case hexadecimal digits of the bytes' SHA-256.
std::string format_sha256_digest(std::string_view bytes);
// The 64 lower-case hexadecimal digits of a digest.
std::string hex_digits(const unsigned char* bytes, std::size_t size);

// "extraction-{16}.json{.z}" and "evaluated-{16}.json{.z}" for a digest text.
std::string extraction_file_name(std::string_view digest, bool compressed);
std::string evaluated_file_name(std::string_view digest, bool compressed);

// The plain content of a zlib stream, refused once it would pass `limit` bytes; the error is
// the decompressor's description.
Result<std::string> zlib_inflate(std::string_view stream, std::uint64_t limit);

// The temporary file of a cache folder: made in the folder held by its descriptor, and
// renamed or removed there, so that a folder swapped for a link on the folder's way meanwhile
// cannot take the write or the removal elsewhere. `fd` is open until the writer closes it.
struct TemporaryFile {
  int fd = -1;
  std::string path;
  std::shared_ptr<const base::ConfinedFolder> folder;  // where it was made
  std::string name;                                    // its name there
};

// A temporary file of `folder` for the final name `name`: "{name}.{pid}.{n}.tmp" with a
// process-wide counter, created exclusively and never through a link, so neither two writers
// of one process nor a link planted at that name can make a write land elsewhere; a clash
// takes the next counter value. The folder must stay inside the repository of the working
// directory (base/confined_write.h). The bytes are written and the file closed.
Result<TemporaryFile> write_temporary_file(const std::string& folder,
                                           std::string_view name,
                                           std::string_view bytes);

// The temporary file of write_temporary_file, opened for writing and left open: the caller
// writes it, closes `fd`, and renames or removes it.
Result<TemporaryFile> open_temporary_file(const std::string& folder, std::string_view name);

// Renames the temporary file to `name` in the folder it was made in; on failure it is removed
// and the error's place is the final path.
Status rename_temporary_file(const TemporaryFile& file, std::string_view name);

// Removes the temporary file.
void remove_temporary_file(const TemporaryFile& file);

// All of `bytes` to `fd` (an interrupted write is resumed); the error is the system's text.
Status write_to_file(int fd, std::string_view bytes);

// Whether both paths name regular files of the same bytes (false when either cannot be read).
bool files_have_equal_content(const std::string& a, const std::string& b);

// A cache file written as its text is made: `write` hands the text to a sink, which writes
// it to a temporary file for `name` (zlib at level 1 when `compress`) and digests the bytes
// stored, so no buffer holds the whole file. On success the file is closed and waits for the
// caller to rename or remove it. On failure it is removed, and the outcome holds the message:
// that of `write` when it failed (`serialise_failed`), else the system's with the path.
struct StreamedFile {
  std::string digest;     // "sha256:" and the digest of the bytes stored
  std::string temporary;  // the path of the temporary file
  TemporaryFile held;     // the temporary file in its held folder, closed
};
struct StreamedCacheFile {
  std::optional<StreamedFile> file;
  bool serialise_failed = false;
  std::string path;
  std::string message;
};
StreamedCacheFile stream_cache_file(const std::string& folder,
                                    std::string_view name,
                                    bool compress,
                                    const std::function<Status(model::JsonSink&)>& write);

// Writes `bytes` under `name` in `folder` through a temporary file and a rename, so a reader
// sees the old file or the whole new one. The folder must exist. The error's message is the
// system error's text; on a failed rename the temporary file is removed. The temporary file is
// named for `stem` when one is given, else for `name`.
Status write_file_atomically(const std::string& folder,
                             std::string_view name,
                             std::string_view bytes,
                             std::string_view stem = {});

// Removes the file `name` of the cache folder `folder`, through the folder held by its
// descriptor as for the writes.
void remove_cache_file(const std::string& folder, const std::string& name);
// Removes the entries of the cache folder `folder` that `is_older` picks, all but `kept`, and
// only from a folder the cache tagged as its own (cache_tag.h).
void remove_older_cache_files(const std::string& folder,
                              std::string_view kept,
                              bool (*is_older)(std::string_view));
// The text of a failure to reach or make a cache folder, as the cache words system errors.
std::string folder_failure_text(const Error& error);

// `folder` and `name` joined with one "/".
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace aw::cli::cache
