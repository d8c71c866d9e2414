// Reading `git diff-index --raw -z` and dropping the modifications only a file's status made.
//
// A record whose working-tree object is unknown is what porcelain `git diff` reads the file
// for: when the file, as git would store it, is the commit's blob under the same mode, the
// porcelain lists nothing for it. Git stores a file after its content filters (clean drivers,
// end-of-line conversion, `ident`, working-tree encodings), which only git knows how to run on
// the person's configuration and attributes, so files are named by `git hash-object`; it reads
// paths relative to the top level and, without -w, writes no object and takes no lock. It
// would follow a symbolic link, whose blob is its target text, so links are named here.
#include "cli/run/worktree_diff.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "base/git_process.h"
#include "base/sha256.h"
#include "base/text.h"

namespace aw::cli::run {

namespace {

constexpr std::string_view kSubmoduleMode = "160000";
constexpr std::string_view kLinkMode = "120000";

bool is_octal_mode(std::string_view text) {
  return text.size() == 6 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; });
}

bool is_hex_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_unknown_id(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c == '0'; });
}

bool is_status(std::string_view text) {
  if (text.empty() || std::string_view("ACDMRTUX").find(text[0]) == std::string_view::npos) {
    return false;
  }
  std::string_view score = text.substr(1);
  return std::all_of(score.begin(), score.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The header ":OLD NEW OLDID NEWID STATUS" read into `out`; whether it reads so.
bool read_header(std::string_view token, RawChange& out) {
  if (!token.starts_with(':')) {
    return false;
  }
  token.remove_prefix(1);
  std::string_view fields[5];
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t blank = token.find(' ');
    if ((blank == std::string_view::npos) != (i == 4)) {
      return false;
    }
    fields[i] = token.substr(0, blank);
    token.remove_prefix(i == 4 ? token.size() : blank + 1);
  }
  if (!is_octal_mode(fields[0]) || !is_octal_mode(fields[1]) || !is_hex_id(fields[2]) ||
      fields[3].size() != fields[2].size() || !is_hex_id(fields[3]) || !is_status(fields[4])) {
    return false;
  }
  out.old_mode = fields[0];
  out.new_mode = fields[1];
  out.old_id = fields[2];
  out.new_id = fields[3];
  out.status = fields[4];
  return true;
}

// Whether git may list the change only because the file's status changed: a modification whose
// working-tree side is unknown, under the mode the commit has. A submodule's unknown side means
// other commits checked out there, which is a change.
bool may_be_stat_only(const RawChange& change) {
  return change.status == "M" && change.old_mode == change.new_mode &&
         change.old_mode != kSubmoduleMode && !is_unknown_id(change.old_id) &&
         is_unknown_id(change.new_id);
}

std::string joined(const std::string& top, const std::string& path) {
  return top.empty() ? path : top + "/" + path;
}

// The target of the symbolic link at `path`; none when it is no link or cannot be read.
std::optional<std::string> link_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return std::nullopt;
  }
  std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      return std::nullopt;
    }
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    // The link was retargeted to a longer text since the lstat.
    target.resize(target.size() * 2);
  }
}

// A path as a line of `git hash-object --stdin-paths`, which unquotes a line that opens with a
// double quote as C does: quoted always, so that no line feed, final carriage return or
// leading quote of the path is read as something else.
std::string quoted_line(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\{:03o}", byte);
    } else {
      out += c;
    }
  }
  out += "\"\n";
  return out;
}

// The object names git gives the files at `paths` (relative to `top`), in order; none when git
// fails or answers otherwise than with one name of `id_length` digits for each.
std::optional<std::vector<std::string>> hashed_by_git(const std::string& top,
                                                      const std::vector<std::string>& paths,
                                                      std::size_t id_length,
                                                      const base::ProcessRunner& runner) {
  base::ProcessRequest request;
  request.argv = {"git", "--no-optional-locks", "hash-object", "--stdin-paths"};
  request.cwd = top;
  std::string lines;
  for (const std::string& path : paths) {
    lines += quoted_line(path);
  }
  request.stdin_bytes = std::move(lines);
  Result<base::ProcessResult> ran = base::run_git_process(runner, std::move(request));
  if (!ran || !ran->succeeded()) {
    return std::nullopt;
  }
  std::vector<std::string> ids;
  std::string_view rest = ran->stdout_bytes;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    const std::string_view id = rest.substr(0, feed);
    if (id.size() != id_length || !is_hex_id(id)) {
      return std::nullopt;
    }
    ids.emplace_back(id);
    rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
  }
  if (ids.size() != paths.size()) {
    return std::nullopt;
  }
  return ids;
}

}  // namespace

std::vector<RawChange> parse_raw_changes(std::string_view output) {
  const std::vector<std::string_view> tokens = base::split_nul(output);
  std::vector<RawChange> out;
  std::size_t i = 0;
  while (i < tokens.size()) {
    RawChange change;
    if (!read_header(tokens[i++], change)) {
      continue;
    }
    const bool paired = change.status[0] == 'R' || change.status[0] == 'C';
    const std::size_t needed = paired ? 2 : 1;
    if (i + needed > tokens.size()) {
      break;
    }
    if (paired) {
      change.old_path = std::string(tokens[i]);
    }
    change.path = std::string(tokens[i + needed - 1]);
    i += needed;
    if (!change.path.empty() && (!change.old_path || !change.old_path->empty())) {
      out.push_back(std::move(change));
    }
  }
  return out;
}

std::string name_status_text(const std::vector<RawChange>& changes) {
  std::string out;
  for (const RawChange& change : changes) {
    out.append(change.status).push_back('\0');
    if (change.old_path) {
      out.append(*change.old_path).push_back('\0');
    }
    out.append(change.path).push_back('\0');
  }
  return out;
}

std::optional<std::string> git_blob_id(std::string_view bytes, std::size_t id_length) {
  const std::string header = fmt::format("blob {}", bytes.size()) + '\0';
  std::string out;
  if (id_length == 40) {
    std::string object = header;
    object.append(bytes);
    for (const std::uint8_t byte : base::sha1(object)) {
      out += fmt::format("{:02x}", byte);
    }
    return out;
  }
  if (id_length == 64) {
    base::Sha256 digest;
    digest.update(header);
    digest.update(bytes);
    for (const std::uint8_t byte : digest.finish()) {
      out += fmt::format("{:02x}", byte);
    }
    return out;
  }
  return std::nullopt;
}

std::vector<bool> find_stat_only_changes(const std::vector<RawChange>& changes,
                                         const std::string& top,
                                         const base::ProcessRunner& runner) {
  // What each change's working-tree side is named now, where it could be named.
  std::vector<std::optional<std::string>> now(changes.size());
  std::vector<std::size_t> files;
  std::vector<std::string> file_paths;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const RawChange& change = changes[i];
    if (!may_be_stat_only(change)) {
      continue;
    }
    if (change.old_mode == kLinkMode) {
      // Not a link any more (or links checked out as plain files) stays a change.
      if (std::optional<std::string> target = link_target(joined(top, change.path))) {
        now[i] = git_blob_id(*target, change.old_id.size());
      }
    } else {
      files.push_back(i);
      file_paths.push_back(change.path);
    }
  }
  if (!files.empty()) {
    // One repository has one length of names; git answers in it.
    const std::size_t id_length = changes[files.front()].old_id.size();
    if (std::optional<std::vector<std::string>> ids =
            hashed_by_git(top, file_paths, id_length, runner)) {
      for (std::size_t k = 0; k < files.size(); ++k) {
        now[files[k]] = std::move((*ids)[k]);
      }
    }
  }
  std::vector<bool> out(changes.size(), false);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    out[i] = now[i] && *now[i] == changes[i].old_id;
  }
  return out;
}

std::vector<RawChange> without_stat_only_changes(std::vector<RawChange> changes,
                                                 const std::string& top,
                                                 const base::ProcessRunner& runner) {
  const std::vector<bool> stat_only = find_stat_only_changes(changes, top, runner);
  std::vector<RawChange> out;
  out.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!stat_only[i]) {
      out.push_back(std::move(changes[i]));
    }
  }
  return out;
}

}  // namespace aw::cli::run
