// Confined writes: the path is placed against the repository as text, then its folders are
// walked from the repository's canonical root one name at a time, so that each link met is
// judged by where it leads before anything is made or written below it.
#include "base/confined_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/folder_listing.h"

namespace aw::base {

namespace {

// The marker of a refusal, in the error's place: what commands test to answer with exit 3.
constexpr std::string_view kRefusalPlace = "outside the repository";

Failure io_failure(int error_number) {
  return fail(ErrorKind::kIo, os_error_text(error_number));
}

std::string process_working_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1U << 20)) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// As realpath gives it, each name asked with lstat and only a link read, so that a path
// without links costs no readlink.
std::optional<std::string> canonical(const std::string& path) {
  return real_path(path);
}

// The names of an absolute, lexically normal path ("/a/b" gives a, b).
std::vector<std::string> names_of(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty()) {
      names.push_back(part.string());
    }
  }
  return names;
}

// Whether `path` is `root` or lies below it, name by name.
bool lies_within(const std::vector<std::string>& root, const std::vector<std::string>& path) {
  if (path.size() < root.size()) {
    return false;
  }
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (root[i] != path[i]) {
      return false;
    }
  }
  return true;
}

std::string join_names(std::string base,
                       const std::vector<std::string>& names,
                       std::size_t from,
                       std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (base.empty() || base.back() != '/') {
      base += '/';
    }
    base += names[i];
  }
  return base.empty() ? std::string("/") : base;
}

// Where a path written against a working directory lies.
struct Placement {
  std::string path;             // the path made absolute and lexically normal
  bool ends_in_folder = false;  // written with a final "/" (or naming "/" itself)
  bool confined = false;        // written inside the repository
  std::string root;             // the repository's canonical root, when confined
  std::vector<std::string> root_names;
  std::vector<std::string> below;  // the names below the root, when confined
};

Placement place(const std::string& given_cwd, const std::string& text) {
  Placement out;
  std::string cwd = given_cwd.empty() ? process_working_directory() : given_cwd;
  std::filesystem::path absolute(text);
  if (!absolute.is_absolute()) {
    absolute = std::filesystem::path(cwd) / absolute;
  }
  absolute = absolute.lexically_normal();
  out.path = absolute.string();
  out.ends_in_folder = !absolute.has_filename();
  if (cwd.empty() || cwd.front() != '/') {
    return out;
  }
  // The repository: the nearest folder at or above the working directory with a ".git" entry
  // (a file, as worktrees write it, counts), else the working directory.
  std::filesystem::path start = std::filesystem::path(cwd).lexically_normal();
  std::filesystem::path top = start;
  for (std::filesystem::path at = start;; at = at.parent_path()) {
    struct stat info {};
    if (::stat((at / ".git").c_str(), &info) == 0) {
      top = at;
      break;
    }
    if (at == at.parent_path()) {
      break;
    }
  }
  std::vector<std::string> lexical_root = names_of(top);
  out.root = canonical(top.string()).value_or(top.string());
  out.root_names = names_of(std::filesystem::path(out.root));
  std::vector<std::string> names = names_of(absolute);
  if (lies_within(lexical_root, names)) {
    out.below.assign(names.begin() + static_cast<std::ptrdiff_t>(lexical_root.size()), names.end());
    out.confined = true;
  } else if (lies_within(out.root_names, names)) {
    out.below.assign(names.begin() + static_cast<std::ptrdiff_t>(out.root_names.size()),
                     names.end());
    out.confined = true;
  }
  return out;
}

Failure refusal(const Placement& placed, std::size_t count, const std::string& target) {
  std::string shown;
  for (std::size_t i = 0; i < count; ++i) {
    shown += (i == 0 ? "" : "/") + placed.below[i];
  }
  return fail(ErrorKind::kInvalidInput,
              "`" + shown + "` is a link to " + target + ", outside the repository " + placed.root +
                  "; nothing was written",
              std::string(kRefusalPlace));
}

// Where the link at `link`, in the folder `holder`, leads: its canonical target when it
// resolves, else its text taken against `holder`; `resolved` says which.
std::string link_target(const std::string& link, const std::string& holder, bool& resolved) {
  if (std::optional<std::string> target = canonical(link)) {
    resolved = true;
    return *target;
  }
  resolved = false;
  std::string text(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::filesystem::path target(text);
  if (!target.is_absolute()) {
    target = std::filesystem::path(holder) / target;
  }
  return target.lexically_normal().string();
}

// Walks the first `count` names below the root: each existing name must be a folder, or a
// link that leads to a folder inside the repository; a missing one is made (kCreate) or ends
// the walk with the rest joined as text (kLeave). Returns the folder reached.
Result<std::string> walk_folders(const Placement& placed,
                                 std::size_t count,
                                 MissingFolders missing) {
  std::string current = placed.root;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string next = join_names(current, placed.below, i, i + 1);
    struct stat info {};
    bool retried = false;
    for (;;) {
      if (::lstat(next.c_str(), &info) == 0) {
        break;
      }
      if (errno != ENOENT) {
        return io_failure(errno);
      }
      if (missing == MissingFolders::kLeave) {
        return join_names(current, placed.below, i, count);
      }
      if (::mkdir(next.c_str(), 0777) == 0) {
        info = {};
        info.st_mode = S_IFDIR;
        break;
      }
      // Another writer made it meanwhile: look at what it made.
      if (errno != EEXIST || retried) {
        return io_failure(errno);
      }
      retried = true;
    }
    if (S_ISDIR(info.st_mode)) {
      current = next;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      return io_failure(ENOTDIR);
    }
    bool resolved = false;
    std::string target = link_target(next, current, resolved);
    if (!lies_within(placed.root_names, names_of(std::filesystem::path(target)))) {
      return refusal(placed, i + 1, target);
    }
    struct stat target_info {};
    if (!resolved || ::stat(target.c_str(), &target_info) != 0) {
      return fail(ErrorKind::kIo,
                  "`" + next + "` is a link to " + target + ", which does not exist");
    }
    if (!S_ISDIR(target_info.st_mode)) {
      return io_failure(ENOTDIR);
    }
    current = target;
  }
  return current;
}

// What a confined file's final name is: its path below the walked folders, whether it is a
// link, where that link leads when that is outside the repository, and the file it names when
// that is a regular file of the repository that may be written.
struct FinalName {
  std::string path;
  bool link = false;
  std::optional<std::string> outside_target;
  std::optional<std::string> inside_target;
};

Result<FinalName> look_at_final_name(const Placement& placed, MissingFolders missing) {
  if (placed.ends_in_folder || placed.below.empty()) {
    return io_failure(EISDIR);
  }
  AW_TRY(std::string folder, walk_folders(placed, placed.below.size() - 1, missing));
  FinalName out;
  out.path = join_names(folder, placed.below, placed.below.size() - 1, placed.below.size());
  struct stat info {};
  if (::lstat(out.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    return out;
  }
  out.link = true;
  bool resolved = false;
  std::string target = link_target(out.path, folder, resolved);
  std::vector<std::string> target_names = names_of(std::filesystem::path(target));
  if (!lies_within(placed.root_names, target_names)) {
    out.outside_target = std::move(target);
    return out;
  }
  // git's own folder holds files that run (hooks) or say what runs (its configuration): a
  // link into it is never written through.
  std::vector<std::string> git_names = placed.root_names;
  git_names.push_back(".git");
  struct stat target_info {};
  if (resolved && !lies_within(git_names, target_names) &&
      ::stat(target.c_str(), &target_info) == 0 && S_ISREG(target_info.st_mode)) {
    out.inside_target = std::move(target);
  }
  return out;
}

}  // namespace

bool is_confinement_refusal(const Error& error) {
  return error.kind == ErrorKind::kInvalidInput && error.where == kRefusalPlace;
}

std::optional<std::string> repository_root_holding(const std::string& cwd,
                                                   const std::string& path) {
  Placement placed = place(cwd, path);
  if (!placed.confined) {
    return std::nullopt;
  }
  return placed.root;
}

Result<std::string> confined_folder(const std::string& cwd,
                                    const std::string& folder,
                                    MissingFolders missing) {
  Placement placed = place(cwd, folder);
  if (!placed.confined) {
    if (missing == MissingFolders::kCreate) {
      AW_TRY(create_directories(placed.path));
    }
    return placed.path;
  }
  return walk_folders(placed, placed.below.size(), missing);
}

Status write_confined_file(const std::string& cwd,
                           const std::string& path,
                           std::string_view bytes,
                           MissingFolders missing) {
  return write_confined_file_streamed(
      cwd, path, [bytes](const std::function<Status(std::string_view)>& put) { return put(bytes); },
      missing);
}

Status write_confined_file_streamed(const std::string& cwd,
                                    const std::string& path,
                                    const FileFiller& fill,
                                    MissingFolders missing) {
  Placement placed = place(cwd, path);
  if (!placed.confined) {
    std::filesystem::path parent = std::filesystem::path(placed.path).parent_path();
    if (!parent.empty() && missing == MissingFolders::kCreate) {
      AW_TRY(create_directories(parent.string()));
    }
    return write_file_atomic_streamed(placed.path, fill);
  }
  AW_TRY(FinalName final_name, look_at_final_name(placed, missing));
  if (final_name.inside_target) {
    // The link stays and the file of the repository it names is replaced.
    return write_file_atomic_streamed(*final_name.inside_target, fill);
  }
  if (final_name.link) {
    // Not written through: the link gives way to the new file.
    return replace_file_atomic_streamed(final_name.path, fill);
  }
  return write_file_atomic_streamed(final_name.path, fill);
}

Status check_confined_edit(const std::string& cwd, const std::string& path) {
  Placement placed = place(cwd, path);
  if (!placed.confined) {
    return ok();
  }
  Result<FinalName> final_name = look_at_final_name(placed, MissingFolders::kLeave);
  if (!final_name) {
    if (is_confinement_refusal(final_name.error())) {
      return fail(std::move(final_name).error());
    }
    return ok();  // the read that follows reports the system's own failure
  }
  if (final_name->outside_target) {
    return refusal(placed, placed.below.size(), *final_name->outside_target);
  }
  return ok();
}

}  // namespace aw::base
