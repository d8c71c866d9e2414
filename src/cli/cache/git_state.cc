// Git state: root, HEAD, status entries, worktree stamps and the worktree fingerprint.
#include "cli/cache/git_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/git_process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/cache/files.h"
#include "cli/cache/input_states.h"
#include "cli/cache/keys.h"

namespace aw::cli::cache {

namespace {

// Nanosecond times since 1970 need more than 64 bits before they are saturated or framed.

// A text file of the git folder: none when it cannot be read, is no regular file, or is not
// UTF-8.
std::optional<std::string> read_text_file(const std::string& path) {
  CacheFileRead read = read_cache_file(path, kCacheFileLimit);
  if (!read.bytes || !base::is_valid_utf8(*read.bytes)) {
    return std::nullopt;
  }
  // The bytes are a member of a local, which a plain return would copy; the move spares that.
  return std::move(read.bytes);
}

// The lines of a text, split at "\n", a "\r" before it removed.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into the text, so the caller must keep it alive. "a\r\n\nb" gives "a", ""
  // and "b"; a final "\n" adds no empty line, and a "\r" on a last line without "\n" stays.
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

// Git writes 40 hex digits for SHA-1 and 64 for SHA-256. Either letter case passes, and callers
// return the text as it was read.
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
    // A "#" line is the header; a "^" line gives the object that the tag on the line before points
    // to and names no reference.
    if (line.starts_with('#') || line.starts_with('^')) {
      continue;
    }
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      continue;
    }
    std::string_view id = line.substr(0, blank);
    // The whole name must match, not just its start. A matching name with a malformed id does not
    // end the search, so a later good line for the same name still counts.
    if (base::trim_unicode_white_space(line.substr(blank + 1)) == name && is_object_id(id)) {
      return std::string(id);
    }
  }
  return std::nullopt;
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
  // This is an option of git itself and has to come before the subcommand.
  request.argv.push_back("--no-optional-locks");
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = folder;
  Result<base::ProcessResult> result = base::run_git_process(runner, std::move(request));
  // Failing to start and a non-zero exit both give none, while a command that succeeds and prints
  // nothing gives an empty string.
  if (!result || !result->succeeded()) {
    return std::nullopt;
  }
  return std::move(result->stdout_bytes);
}

std::optional<std::string> run_git_command(const std::string& folder,
                                           const std::vector<std::string>& args,
                                           const base::ProcessRunner& runner) {
  // With this setting git prints the bytes of non-ASCII path names as they are instead of as
  // quoted octal escapes. The options land before the subcommand: git --no-optional-locks -c
  // core.quotepath=off, then the arguments.
  std::vector<std::string> all{"-c", "core.quotepath=off"};
  all.insert(all.end(), args.begin(), args.end());
  return run_git(folder, all, runner);
}

std::string cli_strip_verbatim_prefix(std::string_view text) {
  // The longer prefixes are tried first because they also begin with the four-character ones:
  // dropping only four from "\\?\UNC\server\share" would leave "UNC\server\share".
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
    // Empty output counts like a failed command: the folder asked about stays the candidate.
    if (!trimmed.empty()) {
      candidate = std::string(trimmed);
    }
  }
  // A path that cannot be made canonical, such as one that does not exist, is used as it stands.
  std::string resolved = canonical_path(candidate).value_or(candidate);
  return cli_strip_verbatim_prefix(base::utf8_lossy(resolved));
}

std::optional<std::string> find_git_dir(const std::string& folder) {
  std::string candidate = join_path(folder, ".git");
  struct stat st {};
  // stat follows links, so a ".git" that links to a folder is taken as the folder.
  if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return candidate;
  }
  std::optional<std::string> text = read_text_file(candidate);
  if (!text) {
    return std::nullopt;
  }
  // The first "gitdir:" line decides, and a relative path counts from the worktree folder:
  // "gitdir: real" in /w gives /w/real. Whether that folder exists is not checked here; if it does
  // not, the caller finds no HEAD in it.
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
  // A linked worktree has a HEAD of its own but shares its branches with the main repository, and
  // "commondir" says where those are. In /r/.git/worktrees/wt a content of "../.." names /r/.git.
  // Without the file both folders are the same.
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
  // The first pass looks at HEAD and the other four at one reference file each, so references that
  // point at each other in a circle end in none instead of looping forever.
  for (int pass = 0; pass < 5; ++pass) {
    std::string_view text = base::trim_unicode_white_space(*current);
    if (is_object_id(text)) {
      return std::string(text);
    }
    if (!text.starts_with("ref:")) {
      return std::nullopt;
    }
    std::string name(base::trim_unicode_white_space(text.substr(4)));
    // The worktree's own folder is asked before the shared one, so a reference kept per worktree
    // wins over a shared one of the same name.
    std::optional<std::string> next = read_text_file(join_path(*git_dir, name));
    if (!next) {
      next = read_text_file(join_path(common, name));
    }
    if (!next) {
      // The packed file is consulted only once no loose file is found, because git leaves the old
      // packed entry in place when it writes a newer loose one. An id found there is final and
      // needs no further pass.
      return packed_ref(common, name);
    }
    current = std::move(next);
  }
  return std::nullopt;
}

std::string read_git_head(const std::string& folder, const base::ProcessRunner& runner) {
  // Reading the files saves starting a process. The command remains for folders where they give no
  // answer, such as a subfolder without a ".git" of its own.
  if (std::optional<std::string> head = read_head_from_git_dir(folder)) {
    return *head;
  }
  if (std::optional<std::string> out = run_git(folder, {"rev-parse", "HEAD"}, runner)) {
    std::string text = base::utf8_lossy(*out);
    return std::string(base::trim_unicode_white_space(text));
  }
  // A repository without a commit ends here too, since git rev-parse HEAD then fails.
  return {};
}

}  // namespace aw::cli::cache
