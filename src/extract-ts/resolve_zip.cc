// Zip archives and virtual folders of Plug'n'Play installs.
#include "extract-ts/resolve_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <vector>

#include "extract-ts/resolve_path_text.h"

namespace aw::ts {
namespace {

// Entries larger than this are not read (a package.json or a source is far smaller).
constexpr std::uint64_t kMaxEntrySize = 256ULL << 20;
// The end record is at most 22 bytes plus a 65,535-byte comment from the end.
constexpr std::uint64_t kEndSearch = 22 + 65535;

// Zip numbers are little-endian. Building them from single bytes works at an odd address and on a
// host of either byte order: 0x34 0x12 gives 0x1234.
std::uint16_t u16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift; as an int, a high byte of 0x80 or more would be shifted
// into the sign bit.
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Owns one read-only descriptor and closes it on every return path of its user. Copying is deleted
// because two owners would close the same descriptor twice.
class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Nothing for a folder, pipe or device, whose st_size would not bound the offsets that are
  // checked against it.
  std::optional<std::uint64_t> size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }
  // Fills `out` with exactly `n` bytes or fails. pread may give fewer bytes than asked, so the
  // loop goes on from `done`; a result of 0 means the file ended early. On failure `out` holds
  // partial data.
  bool read_at(std::uint64_t offset, std::size_t n, std::vector<unsigned char>& out) const {
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, out.data() + done, n - done,
                                  static_cast<off_t>(offset + done));
      if (got <= 0) {
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

// Works from the back of the file: the end record tells where the central directory lies, and the
// directory lists the entries. Only these two parts are read, and no descriptor stays open
// afterwards.
std::shared_ptr<const ZipArchive> ZipArchive::open(const std::string& path) {
  File file(path);
  if (!file.ok()) {
    return nullptr;
  }
  const auto size = file.size();
  if (!size || *size < 22) {
    return nullptr;
  }
  // A file shorter than the search range is read whole, which also keeps the offset below from
  // wrapping under zero.
  const std::uint64_t tail = std::min(*size, kEndSearch);
  std::vector<unsigned char> buf;
  if (!file.read_at(*size - tail, static_cast<std::size_t>(tail), buf)) {
    return nullptr;
  }
  std::optional<std::size_t> end;
  // Runs backwards from the last place where a 22-byte record still fits, so the match nearest the
  // end of the file wins. For a 100-byte buffer the first index tried is 78. The size check above
  // keeps the subtraction from wrapping.
  for (std::size_t i = buf.size() - 22 + 1; i-- > 0;) {
    if (u32(&buf[i]) == 0x06054b50U) {
      end = i;
      break;
    }
  }
  if (!end) {
    return nullptr;
  }
  const unsigned char* e = &buf[*end];
  const std::uint64_t entries = u16(e + 10);
  const std::uint64_t dir_size = u32(e + 12);
  const std::uint64_t dir_offset = u32(e + 16);
  // Archives beyond 4 GB or 65,535 entries (ZIP64) are not read.
  if (entries == 0xFFFF || dir_size == 0xFFFFFFFFU || dir_offset == 0xFFFFFFFFU ||
      dir_offset + dir_size > *size) {
    return nullptr;
  }
  std::vector<unsigned char> dir;
  // The directory was found to lie within the file, so this buffer is never larger than the
  // archive itself.
  if (!file.read_at(dir_offset, static_cast<std::size_t>(dir_size), dir)) {
    return nullptr;
  }
  auto archive = std::shared_ptr<ZipArchive>(new ZipArchive());
  archive->path_ = path;
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < entries; ++n) {
    // A directory record is 46 fixed bytes followed by name, extra field and comment. A record
    // that is cut off or lacks its signature rejects the whole archive, since the start of the
    // next one can no longer be known.
    if (at + 46 > dir.size() || u32(&dir[at]) != 0x02014b50U) {
      return nullptr;
    }
    const unsigned char* h = &dir[at];
    const std::size_t name_length = u16(h + 28);
    const std::size_t skip = name_length + u16(h + 30) + u16(h + 32);
    if (at + 46 + skip > dir.size()) {
      return nullptr;
    }
    std::string name(reinterpret_cast<const char*>(h + 46), name_length);
    // Moves on before the name is judged, so that passing over an entry still lands on the next
    // record.
    at += 46 + skip;
    // Names are relative and "/"-separated; anything else is passed over.
    if (name.empty() || name[0] == '/' || name == ".." || name.starts_with("../") ||
        name.find("/../") != std::string::npos || name.ends_with("/..")) {
      continue;
    }
    const bool folder = name.ends_with("/");
    while (name.ends_with("/")) {
      name.pop_back();
    }
    // Archives may leave out folder entries, so each parent is recorded: "a/b/c.js" adds "a" and
    // "a/b". This happens before the size check below, so an entry that is passed over still
    // leaves its parents.
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      archive->folders_.insert(name.substr(0, slash));
    }
    if (folder) {
      archive->folders_.insert(name);
    } else {
      Entry entry;
      entry.method = u16(h + 10);
      entry.compressed_size = u32(h + 20);
      entry.size = u32(h + 24);
      entry.local_offset = u32(h + 42);
      // An entry that claims more than the archive holds, or more than deflate can expand to,
      // is passed over before anything is allocated for it.
      const bool fits = entry.local_offset + 30 + entry.compressed_size <= *size &&
                        entry.size <= kMaxEntrySize &&
                        (entry.method == 0 ? entry.size == entry.compressed_size
                                           : entry.size <= entry.compressed_size * 1032 + 64);
      if (fits) {
        // When a name occurs twice, the later record replaces the earlier one.
        archive->files_.insert_or_assign(std::move(name), entry);
      }
    }
  }
  return archive;
}

// Names are stored without a trailing "/", so `inner` must not have one either. A name that is
// both file and folder counts as a file.
ZipArchive::Kind ZipArchive::kind(std::string_view inner) const {
  if (inner.empty()) {
    return Kind::kDirectory;
  }
  const std::string name(inner);
  if (files_.contains(name)) {
    return Kind::kFile;
  }
  return folders_.contains(name) ? Kind::kDirectory : Kind::kMissing;
}

// Opens the archive again by its path on each call, so the file must still be there and unchanged
// since open() took the offsets. A changed file often shows as a missing signature or a short
// read, which gives nothing.
std::optional<std::string> ZipArchive::read(std::string_view inner) const {
  auto it = files_.find(std::string(inner));
  if (it == files_.end() || it->second.size > kMaxEntrySize ||
      it->second.compressed_size > kMaxEntrySize) {
    return std::nullopt;
  }
  const Entry& entry = it->second;
  File file(path_);
  std::vector<unsigned char> header;
  if (!file.ok() || !file.read_at(entry.local_offset, 30, header) ||
      u32(header.data()) != 0x04034b50U) {
    return std::nullopt;
  }
  // The lengths come from the local header, as its extra field may differ in size from the one in
  // the directory. An entry at 100 with a 20-byte name and 4 extra bytes has its data at 154.
  const std::uint64_t data_at = entry.local_offset + 30 + u16(&header[26]) + u16(&header[28]);
  std::vector<unsigned char> data;
  if (!file.read_at(data_at, static_cast<std::size_t>(entry.compressed_size), data)) {
    return std::nullopt;
  }
  if (entry.method == 0) {
    return std::string(data.begin(), data.end());
  }
  if (entry.method != 8) {
    return std::nullopt;
  }
  std::string out(static_cast<std::size_t>(entry.size), '\0');
  z_stream z{};
  // Negative window bits select raw deflate: zip entries carry no zlib header or checksum trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    return std::nullopt;
  }
  z.next_in = data.data();
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call must do it all, because the output has exactly the size the directory gave. A longer
  // stream does not reach its end, and a shorter one fails the comparison of `total_out`.
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.total_out == entry.size;
  inflateEnd(&z);
  if (!whole) {
    return std::nullopt;
  }
  return out;
}

std::string devirtualize_path(std::string_view path) {
  std::string current(path);
  // Each step removes one virtual folder; a path holds few.
  for (int step = 0; step < 16; ++step) {
    // The "$$virtual" spelling is looked for only when the first one is absent. `marker` is the
    // length of the text found, both slashes included, so `at + marker` is where the hash begins.
    std::size_t at = current.find("/__virtual__/");
    std::size_t marker = 13;
    if (at == std::string::npos) {
      at = current.find("/$$virtual/");
      marker = 11;
    }
    if (at == std::string::npos) {
      return current;
    }
    const std::string target = at == 0 ? std::string("/") : current.substr(0, at);
    const std::size_t hash_end = current.find('/', at + marker);
    // Nothing follows the hash, so the path means the folder that holds the virtual one.
    if (hash_end == std::string::npos) {
      return target;
    }
    const std::size_t depth_end = current.find('/', hash_end + 1);
    const std::string depth_text = current.substr(
        hash_end + 1, depth_end == std::string::npos ? std::string::npos : depth_end - hash_end - 1);
    // At most three digits keep std::stoi from overflowing and the loop below under 1000 rounds.
    // With any other depth the path stays as it is.
    if (depth_text.empty() || depth_text.size() > 3 ||
        depth_text.find_first_not_of("0123456789") != std::string::npos) {
      return current;
    }
    // The leading "./" keeps the rest relative; a rest beginning with "/" would be taken as
    // absolute and lose `target`. For "/r/.yarn/__virtual__/h/2/w/x" the target is "/r/.yarn" and
    // the rest "./../../w/x", which gives "/w/x".
    std::string rest = "./";
    for (int d = std::stoi(depth_text); d > 0; --d) {
      rest += "../";
    }
    if (depth_end != std::string::npos) {
      rest += current.substr(depth_end + 1);
    }
    current = absolute_normalized_path(target, rest);
  }
  return current;
}

}  // namespace aw::ts
