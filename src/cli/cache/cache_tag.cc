// The cache folder's tag and the claim of a folder.
#include "cli/cache/cache_tag.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/confined_write.h"
#include "cli/cache/files.h"
#include "cli/cache/manifest.h"
#include "model/record_codec.h"

namespace aw::cli::cache {

namespace {

constexpr std::string_view kSignature = "Signature: 8a477f597d28d172789f06886806bc55";

constexpr std::string_view kTagText =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by archwarden.\n"
    "# For information about cache directory tags, see https://bford.info/cachedir/\n";

bool is_digits(std::string_view s) {
  if (s.empty()) {
    return false;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

bool is_hex16(std::string_view s) {
  if (s.size() != 16) {
    return false;
  }
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// "{head}" 16 hexadecimal digits ".json" or ".json.z".
bool is_digest_name(std::string_view name, std::string_view head) {
  if (!name.starts_with(head)) {
    return false;
  }
  name.remove_prefix(head.size());
  if (name.size() < 16 || !is_hex16(name.substr(0, 16))) {
    return false;
  }
  name.remove_prefix(16);
  return name == ".json" || name == ".json.z";
}

// The name without a temporary's ".{pid}.{token}.tmp", when it has one.
std::string_view without_temporary_suffix(std::string_view name) {
  if (!name.ends_with(".tmp")) {
    return name;
  }
  std::string_view rest = name.substr(0, name.size() - 4);
  const std::size_t token = rest.rfind('.');
  if (token == std::string_view::npos || token + 1 == rest.size()) {
    return name;
  }
  rest = rest.substr(0, token);
  const std::size_t pid = rest.rfind('.');
  if (pid == std::string_view::npos || !is_digits(rest.substr(pid + 1))) {
    return name;
  }
  return rest.substr(0, pid);
}

// Whether the file at `path` (a regular file, not a link) holds what a crash may leave of a tag
// this program was writing: nothing, a beginning of the tag's text, or zero bytes where the
// text was to be. The tag is renamed into place without waiting for its bytes to reach the
// disk, so after a power loss the name may stand without them.
bool is_torn_tag(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  std::array<char, kTagText.size() + 1> bytes{};
  std::size_t got = 0;
  bool torn = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    const std::string_view text(bytes.data(), got);
    torn = got < kTagText.size() &&
           (kTagText.starts_with(text) ||
            std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; }));
  }
  ::close(fd);
  return torn;
}

// Writes the tag through a temporary file and a rename in the held folder. No fsync: a crash
// that leaves the name without its bytes leaves a torn tag, which the next claim takes as this
// program's (see is_torn_tag), and waiting for the disk here holds up the first run.
Status write_tag(const base::ConfinedFolder& held) {
  const std::string temporary =
      std::string(kCacheTagName) + "." + std::to_string(::getpid()) + ".tag.tmp";
  Status written = held.replace_file_unsynced(std::string(kCacheTagName), temporary, kTagText);
  if (!written) {
    return fail(written.error().kind, written.error().message,
                join_path(held.path(), std::string(kCacheTagName)));
  }
  return ok();
}

bool reads_as_manifest(const std::string& path) {
  CacheFileRead read = read_cache_file(path, kCacheFileLimit);
  return read.bytes && model::read_json_bytes<Manifest>(*read.bytes).has_value();
}

Status refuse(const std::string& folder, std::string_view why) {
  return fail(ErrorKind::kConfig,
              fmt::format("the cache folder {} {}, so the cache would write and remove files "
                          "among others; name an empty folder or one the cache made "
                          "(--cache DIR), or pass --no-cache",
                          folder, why));
}

}  // namespace

bool is_tagged_cache_folder(const std::string& folder) {
  const std::string path = folder + "/" + std::string(kCacheTagName);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  std::array<char, kSignature.size()> head{};
  bool tagged = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
      if (n <= 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    tagged = got == head.size() && std::string_view(head.data(), head.size()) == kSignature;
  }
  ::close(fd);
  return tagged;
}

bool is_cache_file_name(std::string_view name) {
  const std::string_view base = without_temporary_suffix(name);
  for (std::string_view fixed :
       {std::string_view("manifest.json"), std::string_view("extraction.json"),
        std::string_view("evaluated.json"), std::string_view("rendered.json"),
        std::string_view("rendered.out"), kCacheTagName, kExcludesFileName}) {
    if (base == fixed) {
      return true;
    }
  }
  return is_digest_name(base, "extraction-") || is_digest_name(base, "evaluated-") ||
         is_index_copy_name(base.ends_with(".lock") ? base.substr(0, base.size() - 5) : base);
}

bool is_index_copy_name(std::string_view name) {
  constexpr std::string_view kHead = "git-index-";
  return name.starts_with(kHead) && name.size() == kHead.size() + 16 &&
         std::all_of(name.begin() + kHead.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Status claim_cache_folder(const std::string& cwd, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    // Made here so that it is tagged before anything is written into it.
    AW_TRY(base::confined_folder(cwd, folder, base::MissingFolders::kCreate));
  } else if (!fs::is_directory(status)) {
    // The writers fail on it and say so.
    return ok();
  } else if (is_tagged_cache_folder(folder)) {
    return ok();
  } else {
    // A cache this program made before it tagged its folders holds its manifest beside the
    // rest; files of the cache's names without it were not written by the cache.
    // A tag torn by a crash marks the folder as one this program was making its own; its other
    // files, which no crash spared either, then need no readable manifest beside them.
    const bool torn_tag = is_torn_tag(join_path(folder, std::string(kCacheTagName)));
    bool entries = false;
    bool manifest = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code kind;
      // The warm graphs of the default folder each keep a folder named by 16 digits of its key.
      if (it->is_directory(kind) && !it->is_symlink(kind) && is_hex16(name)) {
        continue;
      }
      if (!it->is_regular_file(kind) || it->is_symlink(kind) || !is_cache_file_name(name)) {
        return refuse(folder, fmt::format("holds {}, which the cache did not write", name));
      }
      if (name == "manifest.json" && !torn_tag) {
        if (!reads_as_manifest(it->path().string())) {
          return refuse(folder, "holds a manifest.json that the cache did not write");
        }
        manifest = true;
      }
      entries = true;
    }
    if (ec) {
      // An unreadable folder: the writers fail on it and say so.
      return ok();
    }
    if (entries && !manifest && !torn_tag) {
      return refuse(folder, "holds files of the cache's names without the cache's manifest.json");
    }
  }
  Result<base::ConfinedFolder> held =
      base::ConfinedFolder::open(cwd, folder, base::MissingFolders::kLeave);
  if (!held) {
    if (base::is_confinement_refusal(held.error())) {
      return fail(std::move(held).error());
    }
    return ok();
  }
  (void)write_tag(*held);
  // A tag that cannot be written (a read-only folder) leaves the folder untagged: the cache
  // then removes nothing from it, and its writers report their own failures.
  return ok();
}

}  // namespace aw::cli::cache
