// Git state: root, HEAD, status entries, worktree stamps and the worktree fingerprint.
#include "cli/cache/git_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/text.h"
#include "base/utf8.h"
#include "cli/cache/files.h"
#include "cli/cache/input_states.h"
#include "cli/cache/keys.h"

namespace aw::cli::cache {

namespace {

// Nanosecond times since 1970 need more than 64 bits before they are saturated or framed.
__extension__ typedef unsigned __int128 U128;

// A text file of the git folder: none when it cannot be read, is no regular file, or is not
// UTF-8.
std::optional<std::string> read_text_file(const std::string& path) {
  CacheFileRead read = read_cache_file(path, kCacheFileLimit);
  if (!read.bytes || !base::is_valid_utf8(*read.bytes)) {
    return std::nullopt;
  }
  return std::move(read.bytes);
}

// The lines of a text, split at "\n", a "\r" before it removed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    out.push_back(line);
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return out;
}

bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string joined_or_absolute(const std::string& folder, std::string_view name) {
  if (!name.empty() && name.front() == '/') {
    return std::string(name);
  }
  return join_path(folder, name);
}

std::optional<std::string> packed_ref(const std::string& common, std::string_view name) {
  std::optional<std::string> text = read_text_file(join_path(common, "packed-refs"));
  if (!text) {
    return std::nullopt;
  }
  for (std::string_view line : lines_of(*text)) {
    if (line.starts_with('#') || line.starts_with('^')) {
      continue;
    }
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      continue;
    }
    std::string_view id = line.substr(0, blank);
    if (base::trim_unicode_white_space(line.substr(blank + 1)) == name && is_object_id(id)) {
      return std::string(id);
    }
  }
  return std::nullopt;
}

void put_big_endian(std::string& out, U128 value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out += static_cast<char>(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
  }
}

std::string worktree_stamp(const struct stat& st) {
  U128 nanos = 0;
  if (st.st_mtim.tv_sec >= 0 && st.st_mtim.tv_nsec >= 0 && st.st_mtim.tv_nsec <= 999'999'999) {
    nanos = static_cast<U128>(st.st_mtim.tv_sec) * 1'000'000'000u +
            static_cast<U128>(st.st_mtim.tv_nsec);
  }
  std::string out;
  out.reserve(24);
  put_big_endian(out, static_cast<std::uint64_t>(st.st_size), 8);
  put_big_endian(out, nanos, 16);
  return out;
}

// The modification time of a 24-byte worktree stamp, saturated to 64 bits.
std::uint64_t stamp_nanos(std::string_view stamp) {
  U128 n = 0;
  for (std::size_t i = 8; i < 24; ++i) {
    n = (n << 8) | static_cast<unsigned char>(stamp[i]);
  }
  return n > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(n);
}

}  // namespace

std::optional<std::string> run_git(const std::string& folder,
                                   const std::vector<std::string>& args,
                                   const base::ProcessRunner& runner) {
  base::ProcessRequest request;
  // Every command run here only reads; without optional locks git status does not refresh the
  // index under .git/index.lock, which would fail the person's own git add beside us.
  request.argv.reserve(args.size() + 2);
  request.argv.push_back("git");
  request.argv.push_back("--no-optional-locks");
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = folder;
  Result<base::ProcessResult> result = runner.run(request);
  if (!result || !result->succeeded()) {
    return std::nullopt;
  }
  return std::move(result->stdout_bytes);
}

std::optional<std::string> run_git_command(const std::string& folder,
                                           const std::vector<std::string>& args,
                                           const base::ProcessRunner& runner) {
  std::vector<std::string> all{"-c", "core.quotepath=off"};
  all.insert(all.end(), args.begin(), args.end());
  return run_git(folder, all, runner);
}

std::string cli_strip_verbatim_prefix(std::string_view text) {
  if (text.size() >= 8) {
    if (text.substr(0, 8) == "\\\\?\\UNC\\") {
      return "\\\\" + std::string(text.substr(8));
    }
    if (text.substr(0, 8) == "//?/UNC/") {
      return "//" + std::string(text.substr(8));
    }
  }
  if (text.size() >= 4 && (text.substr(0, 4) == "\\\\?\\" || text.substr(0, 4) == "//?/")) {
    return std::string(text.substr(4));
  }
  return std::string(text);
}

std::string resolve_git_toplevel(const std::string& folder, const base::ProcessRunner& runner) {
  std::string candidate = folder;
  if (std::optional<std::string> out = run_git(folder, {"rev-parse", "--show-toplevel"}, runner)) {
    std::string text = base::utf8_lossy(*out);
    std::string_view trimmed = base::trim_unicode_white_space(text);
    if (!trimmed.empty()) {
      candidate = std::string(trimmed);
    }
  }
  std::string resolved = canonical_path(candidate).value_or(candidate);
  return cli_strip_verbatim_prefix(base::utf8_lossy(resolved));
}

std::optional<std::string> find_git_dir(const std::string& folder) {
  std::string candidate = join_path(folder, ".git");
  struct stat st {};
  if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return candidate;
  }
  std::optional<std::string> text = read_text_file(candidate);
  if (!text) {
    return std::nullopt;
  }
  for (std::string_view line : lines_of(*text)) {
    if (line.starts_with("gitdir:")) {
      return joined_or_absolute(folder, base::trim_unicode_white_space(line.substr(7)));
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_head_from_git_dir(const std::string& folder) {
  std::optional<std::string> git_dir = find_git_dir(folder);
  if (!git_dir) {
    return std::nullopt;
  }
  std::string common = *git_dir;
  if (std::optional<std::string> text = read_text_file(join_path(*git_dir, "commondir"))) {
    std::string_view trimmed = base::trim_unicode_white_space(*text);
    if (!trimmed.empty()) {
      common = joined_or_absolute(*git_dir, trimmed);
    }
  }
  std::optional<std::string> current = read_text_file(join_path(*git_dir, "HEAD"));
  if (!current) {
    return std::nullopt;
  }
  for (int pass = 0; pass < 5; ++pass) {
    std::string_view text = base::trim_unicode_white_space(*current);
    if (is_object_id(text)) {
      return std::string(text);
    }
    if (!text.starts_with("ref:")) {
      return std::nullopt;
    }
    std::string name(base::trim_unicode_white_space(text.substr(4)));
    std::optional<std::string> next = read_text_file(join_path(*git_dir, name));
    if (!next) {
      next = read_text_file(join_path(common, name));
    }
    if (!next) {
      return packed_ref(common, name);
    }
    current = std::move(next);
  }
  return std::nullopt;
}

std::string read_git_head(const std::string& folder, const base::ProcessRunner& runner) {
  if (std::optional<std::string> head = read_head_from_git_dir(folder)) {
    return *head;
  }
  if (std::optional<std::string> out = run_git(folder, {"rev-parse", "HEAD"}, runner)) {
    std::string text = base::utf8_lossy(*out);
    return std::string(base::trim_unicode_white_space(text));
  }
  return {};
}

std::string read_worktree_file_bytes(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return {};
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    while (true) {
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) {
        return {};
      }
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return target;
      }
      target.resize(target.size() * 2);
    }
  }
  if (!S_ISREG(st.st_mode)) {
    return {};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return {};
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return {};
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(opened.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      bytes.clear();
      break;
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<StatusEntry> StatusCursor::next_status_entry() {
  while (at_ < output_.size()) {
    std::size_t end = output_.find('\0', at_);
    if (end == std::string_view::npos) {
      end = output_.size();
    }
    std::string_view raw = output_.substr(at_, end - at_);
    at_ = end + 1;
    if (raw.size() < 4) {
      continue;
    }
    std::string record = base::utf8_lossy(raw);
    std::string_view path = std::string_view(record).substr(3);
    bool under_graph = false;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      std::size_t stop = slash == std::string_view::npos ? path.size() : slash;
      if (path.substr(start, stop - start) == ".graph") {
        under_graph = true;
        break;
      }
      if (slash == std::string_view::npos) {
        break;
      }
      start = slash + 1;
    }
    if (under_graph) {
      continue;
    }
    std::string bytes = read_worktree_file_bytes(join_path(root_, path));
    return StatusEntry{std::move(record), std::move(bytes)};
  }
  return std::nullopt;
}

std::optional<std::vector<StatusEntry>> read_status_entries(const std::string& root,
                                                            const base::ProcessRunner& runner) {
  std::optional<std::string> out =
      run_git(root,
              {"-c", "core.quotepath=off", "status", "--porcelain=v1", "-z",
               "--untracked-files=all", "--no-renames", "--ignore-submodules=none"},
              runner);
  if (!out) {
    return std::nullopt;
  }
  std::vector<StatusEntry> entries;
  StatusCursor cursor(root, *out);
  while (std::optional<StatusEntry> entry = cursor.next_status_entry()) {
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<std::pair<std::string, std::string>> list_worktree_stamps(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> out;
  // (folder path, its path relative to the root with a trailing "/" unless it is the root)
  std::vector<std::pair<std::string, std::string>> stack{{root, ""}};
  while (!stack.empty()) {
    auto [folder, prefix] = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      continue;
    }
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == ".." || name == ".git" || name == ".graph") {
        continue;
      }
      std::string path = join_path(folder, name);
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
          continue;
        }
        is_folder = S_ISDIR(st.st_mode);
      }
      std::string relative = prefix + std::string(name);
      if (is_folder) {
        stack.emplace_back(std::move(path), relative + "/");
        continue;
      }
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        continue;
      }
      out.emplace_back(path_to_slash_string(relative), worktree_stamp(st));
    }
    ::closedir(dir);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string fingerprint_worktree(const std::string& root,
                                 const std::string& start_folder,
                                 const run::EffectiveConfiguration& configuration,
                                 const base::ProcessRunner& runner) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (std::optional<std::vector<StatusEntry>> status = read_status_entries(root, runner)) {
    for (StatusEntry& e : *status) {
      entries.emplace_back("tree:" + e.record, std::move(e.bytes));
    }
  } else {
    // Stamps alone miss an edit that keeps the size within one tick of a coarse file clock, so
    // an entry whose time is too recent to trust is digested too; once its time has settled
    // the stamp alone stands for it, which changes the fingerprint once more.
    ClockReading clock = probe_file_clock();
    for (auto& [path, stamp] : list_worktree_stamps(root)) {
      if (!is_settled_time(stamp_nanos(stamp), clock)) {
        stamp += format_sha256_digest(read_worktree_file_bytes(join_path(root, path)));
      }
      entries.emplace_back("tree:" + path, std::move(stamp));
    }
  }
  std::vector<std::pair<std::string, std::string>> manifests;
  for (const std::string& file : collect_config_file_stamps(root, start_folder, configuration)) {
    CacheFileRead read = read_cache_file(file, kCacheFileLimit);
    manifests.emplace_back(make_relative_slash_path(file, root),
                           read.bytes ? std::move(*read.bytes) : std::string());
  }
  std::sort(manifests.begin(), manifests.end());
  manifests.erase(std::unique(manifests.begin(), manifests.end()), manifests.end());
  for (auto& [key, value] : manifests) {
    entries.emplace_back("manifest:" + key, std::move(value));
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  FramedDigest digest;
  for (const auto& [key, value] : entries) {
    digest.add(key, value);
  }
  return digest.finish_hex();
}

}  // namespace aw::cli::cache
