// Change detection against a kept manifest.
#include "cli/cache/changes.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/confined_write.h"
#include "base/folder_listing.h"
#include "base/git_process.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/cache/cache_tag.h"
#include "cli/cache/files.h"
#include "cli/cache/git_state.h"
#include "cli/cache/keys.h"
#include "cli/cache/workers.h"
#include "cli/run/change_paths.h"
#include "cli/run/scans.h"
#include "cli/run/worktree_diff.h"

namespace aw::cli::cache {

namespace {

// Keeps the byte-wise least reason, so the outcome does not depend on the order of the steps.
void offer(std::optional<std::string>& kept, std::string reason) {
  if (!kept || reason < *kept) {
    kept = std::move(reason);
  }
}

// git's NUL-separated output as tokens, the empty ones left out.
std::vector<std::string_view> nul_tokens(std::string_view text) {
  std::vector<std::string_view> out = base::split_nul(text);
  std::erase_if(out, [](std::string_view token) { return token.empty(); });
  return out;
}

std::string tracked_of(const InputScope& scope, std::string_view git_path) {
  return run::relative_input_path(scope.paths,
                                  join_path(scope.paths.top_level, base::utf8_lossy(git_path)));
}

}  // namespace

std::optional<NameSet> read_git_status(const InputScope& scope, const base::ProcessRunner& runner) {
  std::optional<std::string> out = run_git_command(
      scope.paths.top_level,
      {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames"}, runner);
  if (!out) {
    return std::nullopt;
  }
  std::vector<std::string> paths = run::new_input_paths(scope.paths, *out);
  return NameSet(paths.begin(), paths.end());
}

std::optional<NameSet> read_git_ignored(const InputScope& scope,
                                        const base::ProcessRunner& runner) {
  std::optional<std::string> out = run_git_command(
      scope.paths.top_level,
      {"ls-files", "--others", "--ignored", "--exclude-standard", "--directory", "-z"}, runner);
  if (!out) {
    return std::nullopt;
  }
  NameSet ignored;
  for (std::string_view token : nul_tokens(*out)) {
    std::string tracked =
        run::relative_input_path(scope.paths, join_path(scope.paths.top_level, token));
    if (token.ends_with('/') && !tracked.ends_with('/')) {
      tracked += '/';
    }
    ignored.insert(std::move(tracked));
  }
  return ignored;
}

std::optional<NameSet> read_git_index(const InputScope& scope, const base::ProcessRunner& runner) {
  std::optional<std::string> out =
      run_git_command(scope.paths.top_level, {"ls-files", "-z"}, runner);
  if (!out) {
    return std::nullopt;
  }
  NameSet files;
  for (std::string_view token : nul_tokens(*out)) {
    files.insert(tracked_of(scope, token));
  }
  return files;
}

std::optional<std::string> list_untracked_files(const std::string& root,
                                                const base::ProcessRunner& runner) {
  return run_git_command(root, {"ls-files", "--others", "--exclude-standard", "-z"}, runner);
}

std::optional<std::string> user_excludes_file(const std::string& folder,
                                              const base::ProcessRunner& runner) {
  base::ProcessRequest request;
  request.argv = {"git", "--no-optional-locks", "config", "--path", "--get", "core.excludesFile"};
  request.cwd = folder;
  Result<base::ProcessResult> result = base::run_git_process(runner, std::move(request));
  if (!result || result->signaled) {
    return std::nullopt;
  }
  if (result->exit_status == 0) {
    std::string path = std::move(result->stdout_bytes);
    while (path.ends_with('\n') || path.ends_with('\r')) {
      path.pop_back();
    }
    return path;
  }
  if (result->exit_status != 1) {
    return std::nullopt;
  }
  // Not set: git reads the file of its own configuration folder, when there is one.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != 0) {
    return join_path(config, "git/ignore");
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    return join_path(home, ".config/git/ignore");
  }
  return std::string();
}

namespace {

bool same_file_status(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         stamp_time(a.st_mtim) == stamp_time(b.st_mtim) &&
         stamp_time(a.st_ctim) == stamp_time(b.st_ctim);
}

// The name of the copy of the index at `index` while it has the status `st`: a copy stands for
// the index exactly as long as the index keeps that status.
std::string index_copy_name(const std::string& index, const struct stat& st) {
  const base::Sha256Digest digest =
      base::sha256(fmt::format("{}\n{}:{}:{}:{}:{}", index, st.st_dev, st.st_ino, st.st_size,
                               stamp_time(st.st_mtim), stamp_time(st.st_ctim)));
  std::string name = "git-index-";
  for (std::size_t i = 0; i < 8; ++i) {
    name += fmt::format("{:02x}", digest[i]);
  }
  return name;
}

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
  std::uint32_t out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    out = (out << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return out;
}

// The valid root of the cache tree of an index file of version 2 or 3 (SHA-1 names, no split
// index), with the file's header: only with one does `git status` compare HEAD with the index
// cheaply, as a listing of new files alone does not; without one, the status of a large tree
// costs more than the walk it saves. The entries are walked to their end, where the extensions
// begin. Two indexes with the same header and root list the same paths, modes and objects.
std::optional<std::string> whole_cache_tree(std::string_view bytes) {
  constexpr std::size_t kHeader = 12;
  constexpr std::size_t kFixed = 62;  // the stat fields, the mode, the object name and the flags
  constexpr std::size_t kTrailer = 20;
  constexpr std::size_t kObjectName = 20;
  if (bytes.size() < kHeader + kTrailer || bytes.substr(0, 4) != "DIRC") {
    return std::nullopt;
  }
  const std::uint32_t version = big_endian_32(bytes, 4);
  if (version != 2 && version != 3) {
    return std::nullopt;
  }
  const std::uint32_t count = big_endian_32(bytes, 8);
  const std::size_t end = bytes.size() - kTrailer;
  std::size_t at = kHeader;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + kFixed > end) {
      return std::nullopt;
    }
    const std::uint32_t flags = (static_cast<unsigned char>(bytes[at + 60]) << 8) |
                                static_cast<unsigned char>(bytes[at + 61]);
    std::size_t name_at = at + kFixed;
    if ((flags & 0x4000) != 0) {
      if (version < 3) {
        return std::nullopt;
      }
      name_at += 2;
    }
    const std::size_t nul = bytes.find('\0', name_at);
    if (nul == std::string_view::npos || nul >= end) {
      return std::nullopt;
    }
    // The entry, from its start through its name, padded with 1 to 8 NULs to a multiple of 8.
    at += ((nul - at) + 8) & ~std::size_t{7};
  }
  while (at + 8 <= end) {
    const std::string_view signature = bytes.substr(at, 4);
    const std::uint32_t size = big_endian_32(bytes, at + 4);
    if (size > end - at - 8) {
      return std::nullopt;
    }
    if (signature == "link") {
      return std::nullopt;
    }
    if (signature == "TREE") {
      // The root: an empty path, its entry count (-1 when invalid) and its number of subtrees
      // in ASCII, a line feed, and the tree's object name.
      const std::string_view tree = bytes.substr(at + 8, size);
      const std::size_t feed = tree.find('\n');
      if (tree.size() <= 2 || tree[0] != '\0' || tree[1] == '-' || feed == std::string_view::npos ||
          tree.size() < feed + 1 + kObjectName) {
        return std::nullopt;
      }
      std::string out(bytes.substr(0, kHeader));
      out.append(tree.substr(0, feed + 1 + kObjectName));
      return out;
    }
    at += 8 + size;
  }
  return std::nullopt;
}

// Whether `folder` (absolute, below `top`) holds nothing but the way down to the cache folder
// `excluded`: an untracked folder that git names whole only for the cache's sake.
bool holds_only_the_cache(const std::string& folder, const std::string& excluded) {
  if (!run::path_is_within(excluded, folder)) {
    return false;
  }
  std::string at = folder;
  while (at != excluded) {
    std::string_view rest = std::string_view(excluded).substr(at.size());
    while (rest.starts_with('/')) {
      rest.remove_prefix(1);
    }
    const std::string next(rest.substr(0, rest.find('/')));
    const base::FolderListing listing = base::list_folder(at);
    if (listing.error != 0 || listing.entries.size() != 1 || listing.entries[0].name != next ||
        listing.entries[0].type != DT_DIR) {
      return false;
    }
    at = join_path(at, next);
  }
  return true;
}

// The pattern that names the folder `relative` (below the top level, "/"-separated) and nothing
// else: anchored, every character a pattern reads as special quoted, trailing blanks included.
std::string folder_exclude_pattern(std::string_view relative) {
  std::string out = "/";
  for (const char c : relative) {
    if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ' ' || c == '\t') {
      out += '\\';
    }
    out += c;
  }
  out += "/\n";
  return out;
}

// The excludes file git is given instead of the person's own: its text, then a pattern that
// keeps git out of the cache folder, and one for each folder name whose contents never count
// (run::kIgnoredFolderNames: `.graph`, where the cache and the warm graphs live beside each
// other, and `node_modules`). Every run writes into the cache folder, which would otherwise
// invalidate its entry in the untracked cache each time and make git rewrite the index copy and
// list the folder again, and a folder git names as untracked whole is then listed file by file
// with one more git run; nothing in any of them is an input, so leaving them out changes no
// answer. Git reads this file where it would read the person's own, after every .gitignore and
// .git/info/exclude, so what they decide stands. None when the cache folder is not below the
// top level, when git could not say where the person's file is, or when that file cannot be
// read; git then reads theirs.
std::optional<std::string> excludes_beside_cache(const std::string& root,
                                                 const std::string& cache_folder,
                                                 const std::string& excluded,
                                                 const std::optional<std::string>& user_excludes,
                                                 const base::ProcessRunner& runner) {
  if (excluded.empty() || excluded == root || !run::path_is_within(excluded, root)) {
    return std::nullopt;
  }
  std::string_view relative = std::string_view(excluded).substr(root.size());
  while (relative.starts_with('/')) {
    relative.remove_prefix(1);
  }
  if (relative.empty() || relative.find_first_of("\n\r") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::string> own =
      user_excludes ? user_excludes : user_excludes_file(root, runner);
  if (!own) {
    return std::nullopt;
  }
  std::string text;
  if (!own->empty()) {
    const std::string path = own->front() == '/' ? *own : join_path(root, *own);
    CacheFileRead read = read_cache_file(path, kCacheFileLimit);
    if (read.bytes) {
      text = std::move(*read.bytes);
    } else if (read.error.error_number != ENOENT && read.error.error_number != ENOTDIR) {
      return std::nullopt;
    }
  }
  if (!text.empty() && !text.ends_with('\n')) {
    text += '\n';
  }
  text += folder_exclude_pattern(relative);
  for (std::string_view name : run::kIgnoredFolderNames) {
    text.append(name).append("/\n");
  }
  const std::string file = join_path(cache_folder, kExcludesFileName);
  CacheFileRead kept = read_cache_file(file, kCacheFileLimit);
  if ((!kept.bytes || *kept.bytes != text) &&
      !write_file_atomically(cache_folder, kExcludesFileName, text)) {
    return std::nullopt;
  }
  return file;
}

// Renames the copy of an earlier index whose header and cache tree's root are `tree` to `name`;
// whether one was.
bool take_on_index_copy(const std::string& cache_folder,
                        const std::string& name,
                        const std::string& tree) {
  // Held by its descriptor, as every file the cache writes is, so that the rename stays in it.
  Result<base::ConfinedFolder> held =
      base::ConfinedFolder::open({}, cache_folder, base::MissingFolders::kLeave);
  if (!held) {
    return false;
  }
  for (const std::string& older : held->list()) {
    if (older == name || !is_index_copy_name(older)) {
      continue;
    }
    CacheFileRead read = read_cache_file(join_path(cache_folder, older), kCacheFileLimit);
    if (read.bytes && whole_cache_tree(*read.bytes) == tree &&
        ::renameat(held->fd(), older.c_str(), held->fd(), name.c_str()) == 0) {
      return true;
    }
  }
  return false;
}

// The untracked, not ignored files as `git status` tells them from git's untracked cache, kept
// in a copy of the worktree's index in the cache folder: git then lists again only the folders
// whose status changed since, instead of every folder of the worktree. The person's own index
// and configuration are left as they are. None when git's own environment names another
// repository or index, when the index has no whole cache tree (after a checkout, say, until the
// next commit), when the copy cannot be made or when it was only just made; the caller then
// asks git plainly.
//
// Git trusts a folder's cached listing while the folder keeps the status it had then, unless
// that status is as new as the index file: the copy's time is set back to the second the
// status began in whenever git rewrote it, so that a folder changed within the same tick of the
// clock as git read it is read again by the next run.
std::optional<std::string> list_untracked_through_index_copy(
    const std::string& root,
    const std::string& cache_folder,
    const std::string& excluded,
    const std::optional<std::string>& user_excludes,
    const base::ProcessRunner& runner) {
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"}) {
    if (std::getenv(name) != nullptr) {
      return std::nullopt;
    }
  }
  std::optional<std::string> git_dir = find_git_dir(root);
  struct stat folder_status {};
  if (!git_dir || cache_folder.empty() || ::stat(cache_folder.c_str(), &folder_status) != 0 ||
      !S_ISDIR(folder_status.st_mode)) {
    return std::nullopt;
  }
  const std::string index = join_path(*git_dir, "index");
  struct stat before {};
  if (::stat(index.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
    return std::nullopt;
  }
  const std::string name = index_copy_name(index, before);
  const std::string copy = join_path(cache_folder, name);
  struct stat copied {};
  if (::stat(copy.c_str(), &copied) != 0) {
    CacheFileRead read = read_cache_file(index, kCacheFileLimit);
    struct stat after {};
    std::optional<std::string> tree;
    if (!read.bytes || ::stat(index.c_str(), &after) != 0 || !same_file_status(before, after) ||
        !(tree = whole_cache_tree(*read.bytes))) {
      return std::nullopt;
    }
    // Git rewrites its index when it only refreshed the files' status (a `git diff` after a
    // file was written back as it was): the older copy lists the same paths then, and its
    // untracked cache, checked by git against each folder's status, is taken on under the new
    // name with its time, which that cache is judged by.
    if (!take_on_index_copy(cache_folder, name, *tree) || ::stat(copy.c_str(), &copied) != 0) {
      if (!write_file_atomically(cache_folder, name, *read.bytes) ||
          ::stat(copy.c_str(), &copied) != 0) {
        return std::nullopt;
      }
      remove_older_cache_files(cache_folder, name, &is_index_copy_name);
      // A new copy holds no untracked cache yet, and filling it walks every folder and writes
      // the copy again, which costs more than the plain listing. The run that made the copy
      // (the first after git rewrote its index: a checkout, a commit) lists plainly; the next
      // one fills the copy's cache, and those after it read again only the folders that
      // changed.
      return std::nullopt;
    }
    remove_older_cache_files(cache_folder, name, &is_index_copy_name);
  }
  struct timespec began {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
  base::ProcessRequest request;
  request.argv = {"git",
                  "-c",
                  "core.untrackedCache=true",
                  "-c",
                  "core.splitIndex=false",
                  "-c",
                  "core.fsmonitor=false",
                  "-c",
                  "core.quotepath=off"};
  if (std::optional<std::string> excludes =
          excludes_beside_cache(root, cache_folder, excluded, user_excludes, runner)) {
    request.argv.insert(request.argv.end(), {"-c", "core.excludesFile=" + *excludes});
  }
  request.argv.insert(request.argv.end(),
                      {"status", "--porcelain=v1", "-z", "--untracked-files=normal", "--no-renames",
                       "--ignore-submodules=all"});
  request.cwd = root;
  request.environment = {"GIT_INDEX_FILE=" + copy};
  Result<base::ProcessResult> result = base::run_git_process(runner, std::move(request));
  if (!result || !result->succeeded()) {
    return std::nullopt;
  }
  struct stat written {};
  if (::stat(copy.c_str(), &written) == 0 && !same_file_status(copied, written)) {
    const struct timespec second = {began.tv_sec, 0};
    const struct timespec times[2] = {second, second};
    ::utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  std::string out;
  for (std::string_view entry : nul_tokens(result->stdout_bytes)) {
    if (!entry.starts_with("?? ")) {
      continue;
    }
    const std::string_view path = entry.substr(3);
    if (!path.ends_with('/')) {
      out.append(path);
      out += '\0';
      continue;
    }
    // A folder of untracked files only is named whole: its files are listed on their own.
    const std::string folder = join_path(root, std::string(path.substr(0, path.size() - 1)));
    if (!excluded.empty() && holds_only_the_cache(folder, excluded)) {
      continue;
    }
    std::optional<std::string> files =
        run_git_command(root,
                        {"--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "-z",
                         "--", std::string(path)},
                        runner);
    if (!files) {
      return std::nullopt;
    }
    out += *files;
  }
  return out;
}

}  // namespace

std::vector<std::pair<ChangeKind, std::string>> parse_git_changes(std::string_view diff,
                                                                  std::string_view untracked) {
  std::vector<std::pair<ChangeKind, std::string>> out;
  std::vector<std::string_view> tokens = nul_tokens(diff);
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
    char letter = tokens[i].front();
    ChangeKind kind = letter == 'A' || letter == 'C' ? ChangeKind::kAdded
                      : letter == 'D'                ? ChangeKind::kDeleted
                                                     : ChangeKind::kModified;
    out.emplace_back(kind, std::string(tokens[i + 1]));
  }
  for (std::string_view token : nul_tokens(untracked)) {
    out.emplace_back(ChangeKind::kAdded, std::string(token));
  }
  return out;
}

std::optional<std::string> list_untracked_beside_cache(
    const std::string& root,
    const std::string& excluded,
    const std::optional<std::string>& user_excludes,
    const base::ProcessRunner& runner) {
  if (std::optional<std::string> listed =
          list_untracked_through_index_copy(root, excluded, excluded, user_excludes, runner)) {
    return listed;
  }
  return list_untracked_files(root, runner);
}

std::optional<std::string> list_diff_since(const std::string& root,
                                           const std::string& revision,
                                           const base::ProcessRunner& runner) {
  std::optional<std::string> out = run_git_command(
      root,
      {"diff-index", "--raw", "-z", "--no-renames", "--ignore-submodules=none", revision, "--"},
      runner);
  if (!out) {
    return std::nullopt;
  }
  return run::name_status_text(
      run::without_stat_only_changes(run::parse_raw_changes(*out), root, runner));
}

GitChanges list_git_changes_since(const std::string& root,
                                  const std::string& excluded,
                                  const std::string& revision,
                                  const std::optional<std::string>& user_excludes,
                                  const base::ProcessRunner& runner) {
  Worker<std::optional<std::string>> untracked(
      [&] { return list_untracked_beside_cache(root, excluded, user_excludes, runner); });
  std::optional<std::string> diff = list_diff_since(root, revision, runner);
  Result<std::optional<std::string>> listed = untracked.join();
  if (!diff || !listed || !listed->has_value()) {
    return std::nullopt;
  }
  return parse_git_changes(*diff, **listed);
}

ChangeList changes_in_scope(const InputScope& scope, GitChanges listed) {
  if (!listed) {
    return std::nullopt;
  }
  std::vector<std::pair<ChangeKind, std::string>> out;
  for (auto& [kind, path] : *listed) {
    std::string tracked = tracked_of(scope, path);
    if (!run::is_ignored_change_path(scope.paths, tracked)) {
      out.emplace_back(kind, std::move(tracked));
    }
  }
  return out;
}

ChangeList list_changes_since(const InputScope& scope,
                              const std::string& revision,
                              const base::ProcessRunner& runner) {
  return changes_in_scope(
      scope, list_git_changes_since(scope.paths.top_level, scope.paths.excluded_folder, revision,
                                    std::nullopt, runner));
}

std::shared_ptr<Worker<ChangeList>> start_listing_changes_since_head(const InputScope& scope) {
  if (!scope.head) {
    return nullptr;
  }
  return std::make_shared<Worker<ChangeList>>(
      [scope]() -> ChangeList { return list_changes_since(scope, *scope.head); });
}

namespace {

// Whether a folder's listing holds a regular file (links followed) named pyvenv.cfg.
bool holds_venv_marker(const std::string& folder, const base::FolderListing& listing) {
  for (const base::FolderEntry& e : listing.entries) {
    if (e.name != "pyvenv.cfg") {
      continue;
    }
    if (e.type == DT_UNKNOWN) {
      struct stat st {};
      const std::string marker = join_path(folder, e.name);
      return ::stat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    return e.type == DT_REG || (e.type == DT_LNK && S_ISREG(e.target));
  }
  return false;
}

}  // namespace

NameSet scan_input_files(const InputScope& scope,
                         const std::string& start,
                         base::FolderListings* listings) {
  NameSet out;
  std::vector<std::string> stack{start};
  bool at_start = true;
  while (!stack.empty()) {
    const bool below_start = !at_start;
    at_start = false;
    std::string folder = std::move(stack.back());
    stack.pop_back();
    // The entry's own type, as the listing gives it or lstat tells it.
    base::FolderListing own;
    std::optional<std::string> key = listings != nullptr ? base::listing_key(folder) : std::nullopt;
    if (!key) {
      own = base::list_folder(folder);
    }
    const base::FolderListing& listing = key ? listings->listing(*key) : own;
    // A folder below the start that holds a pyvenv.cfg file is a virtual environment: none
    // of it is scanned. Its own listing tells, so folders without one cost no look.
    if (below_start && holds_venv_marker(folder, listing)) {
      continue;
    }
    for (const base::FolderEntry& entry : listing.entries) {
      std::string path = join_path(folder, entry.name);
      const unsigned char kind = entry.type;
      std::string tracked = run::relative_input_path(scope.paths, path);
      if (run::is_ignored_change_path(scope.paths, tracked)) {
        continue;
      }
      if (kind == DT_DIR) {
        stack.push_back(std::move(path));
      } else if (kind == DT_REG && run::is_relevant_input_path(scope.paths, tracked)) {
        out.insert(std::move(tracked));
      }
    }
  }
  return out;
}

std::string tracked_folder(const InputScope& scope, std::string_view tracked) {
  auto [path, folder] = resolve_tracked_path(scope, tracked);
  if (folder) {
    return path;
  }
  return parent_folder(path).value_or(path);
}

std::string widen_scan_folder(const InputScope& scope, const std::vector<std::string>& folders) {
  std::string current = scope.paths.top_level;
  for (const std::string& folder : folders) {
    while (!run::path_is_within(folder, current)) {
      std::optional<std::string> parent = parent_folder(current);
      // Only the file system's root would hold both: scan from the repository root instead.
      if (!parent || *parent == "/") {
        return scope.paths.top_level;
      }
      current = std::move(*parent);
    }
  }
  return current;
}

NameSet scan_from_common_folder(const InputScope& scope,
                                const NameSet& watched,
                                base::FolderListings* listings) {
  // Files added outside the repository or to package folders are no inputs: only the names
  // tracked there are.
  std::vector<std::string> inside;
  for (const std::string& path : watched) {
    if (!is_lookup_input(scope, path)) {
      inside.push_back(path);
    }
  }
  return scan_input_files(scope, common_scan_folder(scope, inside), listings);
}

WorktreeComparison compare_worktree_with_manifest(
    const Manifest& manifest,
    model::CacheStrategy strategy,
    const InputScope& scope,
    const StringMap& probes,
    const base::ProcessRunner& runner,
    std::shared_ptr<Worker<ChangeList>> listed_since_head,
    const std::function<void()>& stamps_differ,
    base::FolderListings* listings,
    const std::function<bool(std::string_view)>& unread,
    std::shared_ptr<Worker<ChangeList>> listed_since_kept,
    const std::function<bool(std::string_view)>& unrecorded_unread) {
  WorktreeComparison out;
  auto unrecorded_left_unread = [&unrecorded_unread](const std::string& path) {
    return unrecorded_unread && unrecorded_unread(path);
  };
  auto counts = [&unread](const std::string& path) { return !unread || !unread(path); };
  NameSet redigest;
  // Every reason counts for `reason`; one besides a file that came or went for `other_reason`.
  auto other = [&out](std::string why) {
    offer(out.other_reason, why);
    offer(out.reason, std::move(why));
  };
  auto deleted = [&out](const std::string& path) {
    out.deleted.insert(path);
    offer(out.reason, path + " was deleted");
  };
  auto added = [&out](const std::string& path) {
    out.added.insert(path);
    offer(out.reason, path + " was added");
  };

  // The environment probes compared with the manifest's.
  auto compare_probe = [&](const std::string& name) {
    auto kept = manifest.probes.find(name);
    auto now = probes.find(name);
    if (kept == manifest.probes.end() || now == probes.end() || kept->second != now->second) {
      other("the " + name + " changed");
    }
  };
  for (const auto& [name, text] : manifest.probes) {
    compare_probe(name);
  }
  for (const auto& [name, text] : probes) {
    compare_probe(name);
  }

  // Git lists the changes since the kept commit while the recorded inputs are stamped.
  bool use_git = strategy == model::CacheStrategy::kMetadata;
  bool kept_head = manifest.head.has_value();
  bool scope_head = scope.head.has_value();
  using Changes = ChangeList;
  std::shared_ptr<Worker<Changes>> listing;
  if (use_git && kept_head && scope_head) {
    if (listed_since_head && *manifest.head == *scope.head) {
      listing = std::move(listed_since_head);
    } else if (listed_since_kept) {
      listing = std::move(listed_since_kept);
    } else {
      listing = std::make_shared<Worker<Changes>>([&scope, &manifest, &runner]() -> Changes {
        return list_changes_since(scope, *manifest.head, runner);
      });
    }
  }

  // The recorded inputs compared with the worktree.
  std::vector<const std::pair<const std::string, std::string>*> recorded;
  recorded.reserve(manifest.inputs.size());
  for (const auto& entry : manifest.inputs) {
    recorded.push_back(&entry);
  }
  // Each input is stamped, placed and matched with its kept stamp on the pool; what is left for
  // this thread is to gather the outcomes in order.
  struct Stamped {
    std::optional<InputStamp> stamp;
    bool outside = false;
    bool as_kept = false;
  };
  std::vector<Stamped> stamped(recorded.size());
  // The work that only a change needs begins at the first input seen to differ, on whichever
  // thread stamps it, rather than once every input is stamped: on a large tree that is most of
  // the comparison. An input differs exactly when the gathering below gives it a change, a
  // reason or a digest to make again that counts.
  std::atomic<bool> told = false;
  auto tell_differ = [&] {
    if (stamps_differ && !told.exchange(true)) {
      stamps_differ();
    }
  };
  const bool metadata = strategy == model::CacheStrategy::kMetadata;
  tbb::parallel_for(std::size_t{0}, recorded.size(), [&](std::size_t i) {
    const std::string& path = recorded[i]->first;
    const std::string& state = recorded[i]->second;
    Stamped& s = stamped[i];
    s.stamp = stamp_input_metadata(scope, path, listings);
    // A path outside the repository or in a package folder is a name that an import looks up
    // there: its appearing or going is a change of the files that import it, never a reason by
    // itself.
    s.outside = is_lookup_input(scope, path);
    if (s.stamp) {
      auto kept = manifest.stamps.find(path);
      s.as_kept = kept != manifest.stamps.end() && kept->second == *s.stamp;
    }
    const bool absent = state == kAbsentState;
    // An edit of an input nothing reads now is no change; its going or coming still is.
    if (absent ? s.stamp.has_value()
               : !s.stamp ||
                     ((!metadata || state == kUnsettledState || !s.as_kept) && counts(path))) {
      tell_differ();
    }
  });
  // The recorded inputs come in the order of their paths, as the maps keep theirs: each is put
  // at the end.
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    const std::string& path = recorded[i]->first;
    const std::string& state = recorded[i]->second;
    const std::optional<InputStamp>& stamp = stamped[i].stamp;
    const bool outside = stamped[i].outside;
    if (state == kAbsentState) {
      if (!stamp) {
        out.inputs.emplace_hint(out.inputs.end(), path, state);
      } else if (outside) {
        out.changed.insert(path);
      } else if (run::is_relevant_input_path(scope.paths, path) &&
                 !run::is_watched_input_file(path)) {
        // A source recorded as gone that is back.
        out.added.insert(path);
        offer(out.reason, path + " appeared");
      } else {
        other(path + " appeared");
      }
      continue;
    }
    if (!stamp) {
      if (outside) {
        out.changed.insert(path);
      } else {
        deleted(path);
      }
      continue;
    }
    out.stamps.emplace_hint(out.stamps.end(), path, *stamp);
    if (strategy == model::CacheStrategy::kMetadata && state != kUnsettledState &&
        stamped[i].as_kept) {
      out.inputs.emplace_hint(out.inputs.end(), path, state);
    } else {
      redigest.insert(path);
    }
  }

  if (out.reason || !out.added.empty() || !out.deleted.empty() || !out.changed.empty() ||
      std::any_of(redigest.begin(), redigest.end(), counts)) {
    tell_differ();
  }

  // 3 and 4. New and changed files. A path of the kept `watched` set is known to the tests of
  // new files, else a relevant file that is no input would force a full extraction every run.
  auto known_input = [&](const std::string& path) { return manifest.inputs.count(path) > 0; };
  auto known_to_added = [&](const std::string& path) {
    return known_input(path) || manifest.watched.count(path) > 0;
  };
  NameSet listed_gone;  // the paths git lists as deleted
  if (listing) {
    Result<Changes> joined = listing->join();
    Changes changes =
        joined ? std::move(*joined) : list_changes_since(scope, *manifest.head, runner);
    if (!changes) {
      other("git cannot list the changes since " + *manifest.head);
    } else {
      if (*manifest.head == *scope.head) {
        NameSet& listed = out.listed_new.emplace();
        for (const auto& [kind, path] : *changes) {
          if (kind == ChangeKind::kAdded && run::is_relevant_input_path(scope.paths, path)) {
            listed.insert(path);
          }
        }
      }
      for (const auto& [kind, path] : *changes) {
        bool relevant = run::is_relevant_input_path(scope.paths, path);
        if (kind == ChangeKind::kDeleted) {
          listed_gone.insert(path);
          // One the kept manifest records is judged by its record above. A source it does not
          // know may have been gone already when it was written: the caller asks whether any
          // kept import resolved to it. A manifest it does not record was read by no run.
          if (relevant && !known_input(path) && !unrecorded_left_unread(path)) {
            if (run::is_watched_input_file(path)) {
              deleted(path);
            } else {
              out.listed_deleted.insert(path);
            }
          }
        } else if (known_input(path)) {
          if (out.stamps.count(path) > 0) {
            out.inputs.erase(path);
            redigest.insert(path);
          }
        } else if (kind == ChangeKind::kAdded) {
          if (relevant && !known_to_added(path)) {
            added(path);
          }
        } else if (run::is_watched_input_file(path) && !unrecorded_left_unread(path)) {
          other(path + " changed");
        }
      }
    }
  } else if (use_git && kept_head != scope_head) {
    other("the folder is no longer, or is now, in a git repository");
  } else {
    std::vector<std::string> keys;
    keys.reserve(manifest.inputs.size());
    for (const auto& [path, state] : manifest.inputs) {
      if (!is_lookup_input(scope, path)) {
        keys.push_back(path);
      }
    }
    for (const std::string& path : scan_input_files(scope, common_scan_folder(scope, keys))) {
      if (!known_to_added(path)) {
        added(path);
      }
    }
  }

  // The files whose stamps changed digested again.
  std::vector<std::string> again(redigest.begin(), redigest.end());
  std::vector<std::optional<std::string>> digests(again.size());
  tbb::parallel_for(std::size_t{0}, again.size(),
                    [&](std::size_t i) { digests[i] = digest_input_content(scope, again[i]); });
  for (std::size_t i = 0; i < again.size(); ++i) {
    if (!digests[i]) {
      if (is_lookup_input(scope, again[i])) {
        out.changed.insert(again[i]);
      } else {
        other(again[i] + " cannot be read");
      }
      continue;
    }
    auto kept = manifest.inputs.find(again[i]);
    // A folder that lost only entries the manifest knows (a file git lists as deleted, say) did
    // not change as a listing: those entries are judged by their own records.
    if ((kept == manifest.inputs.end() || kept->second != *digests[i]) && counts(again[i]) &&
        !(kept != manifest.inputs.end() && again[i].ends_with('/') &&
          listing_lost_only(scope, again[i], kept->second, manifest.inputs,
                            {&manifest.watched, &listed_gone}))) {
      out.changed.insert(again[i]);
    }
    out.inputs[again[i]] = std::move(*digests[i]);
  }
  out.redigested = std::move(redigest);
  return out;
}

}  // namespace aw::cli::cache
