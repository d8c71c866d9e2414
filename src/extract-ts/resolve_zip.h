// Folders that Yarn's Plug'n'Play installs use and the operating system does not know: zip
// archives read as folders (packages stay in ".yarn/cache/*.zip"), and virtual folders
// ("__virtual__/<hash>/<depth>/<path>", the same package seen with other peer dependencies).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace aw::ts {

// The central directory of one zip archive; entries are read on demand. Immutable.
class ZipArchive {
 public:
  enum class Kind : std::uint8_t { kMissing, kFile, kDirectory };

  // Null when the file cannot be read or is not a zip archive this reader understands.
  static std::shared_ptr<const ZipArchive> open(const std::string& path);

  // `inner` is a path inside the archive without a leading "/"; "" is its root folder.
  Kind kind(std::string_view inner) const;
  // The bytes of a stored or deflated entry; nothing when it is missing or cannot be read.
  std::optional<std::string> read(std::string_view inner) const;

 private:
  struct Entry {
    std::uint64_t local_offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint16_t method = 0;
  };
  std::string path_;
  std::unordered_map<std::string, Entry> files_;
  std::unordered_set<std::string> folders_;
};

// Where a path inside a zip archive lies: the archive's path and the path inside it. Nothing
// when no component of `path` ends in ".zip" with more after it. `is_file` tells whether a
// prefix of the path is a regular file.
template <class IsFile>
std::optional<std::pair<std::string, std::string>> split_archive_path(const std::string& path,
                                                                     IsFile&& is_file) {
  for (std::size_t at = path.find(".zip/"); at != std::string::npos;
       at = path.find(".zip/", at + 1)) {
    std::string archive = path.substr(0, at + 4);
    if (is_file(archive)) {
      std::string inner = path.substr(at + 5);
      while (inner.ends_with("/")) {
        inner.pop_back();
      }
      return std::make_pair(std::move(archive), std::move(inner));
    }
  }
  return std::nullopt;
}

// The path that a virtual folder stands for (Yarn's rule: the folder holding "__virtual__",
// `depth` levels up, joined with the rest); the path itself when it holds no virtual folder.
std::string devirtualize_path(std::string_view path);

}  // namespace aw::ts
