// Confined writes: the path is placed against the repository as text, then its folders are
// walked from the repository's canonical root one name at a time, so that each link met is
// judged by where it leads before anything is made or written below it.
#include "base/confined_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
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

// An open descriptor, closed with its holder.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// How many links one walk follows before it gives up, as the kernel's own bound.
constexpr int kMostLinks = 40;

Result<Descriptor> open_folder(int at, const char* name) {
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return io_failure(errno);
  }
  return Descriptor(fd);
}

// A folder reached by a walk: its descriptor and its names below the root; when a missing
// folder ended a walk that makes none, no descriptor and the path joined as text.
struct Reached {
  Descriptor fd;
  std::vector<std::string> names;
  std::string missing_path;
};

// Walks the first `count` placed names below the root from descriptors, one name at a
// time and never following a link by the kernel: each existing name must be a folder, or a
// link that leads to a folder inside the repository, whose target is then walked from the
// root the same way; a missing one is made (kCreate) or ends the walk (kLeave).
Result<Reached> walk_folders(const Placement& placed,
                             std::size_t count,
                             MissingFolders missing) {
  AW_TRY(Descriptor root, open_folder(AT_FDCWD, placed.root.c_str()));
  Reached at;
  AW_TRY(at.fd, open_folder(root.get(), "."));
  struct Step {
    std::string name;
    std::size_t shown;  // the placed names a refusal names: those up to this step's origin
    bool through_link;  // a name of a link's target
  };
  std::vector<Step> pending;  // the next step at the back
  for (std::size_t i = count; i-- > 0;) {
    pending.push_back({placed.below[i], i + 1, false});
  }
  std::string last_link;
  std::string last_target;
  int links = 0;
  bool retried = false;
  auto holder = [&] { return join_names(placed.root, at.names, 0, at.names.size()); };
  while (!pending.empty()) {
    Step step = std::move(pending.back());
    pending.pop_back();
    Result<Descriptor> next = open_folder(at.fd.get(), step.name.c_str());
    if (next) {
      at.fd = std::move(*next);
      at.names.push_back(std::move(step.name));
      retried = false;
      continue;
    }
    int error_number = errno;
    if (error_number == ENOENT) {
      if (step.through_link) {
        return fail(ErrorKind::kIo,
                    "`" + last_link + "` is a link to " + last_target + ", which does not exist");
      }
      if (missing == MissingFolders::kLeave) {
        std::string path = join_names(holder(), {step.name}, 0, 1);
        for (std::size_t i = pending.size(); i-- > 0;) {
          path = join_names(path, {pending[i].name}, 0, 1);
        }
        at.fd = Descriptor();
        at.missing_path = std::move(path);
        return at;
      }
      // Another writer may make it meanwhile: then what it made is looked at once more.
      if (::mkdirat(at.fd.get(), step.name.c_str(), 0777) != 0 && (errno != EEXIST || retried)) {
        return io_failure(errno);
      }
      retried = true;
      pending.push_back(std::move(step));
      continue;
    }
    if (error_number != ELOOP && error_number != ENOTDIR) {
      return io_failure(error_number);
    }
    struct stat info {};
    if (::fstatat(at.fd.get(), step.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return io_failure(errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      return io_failure(ENOTDIR);
    }
    if (++links > kMostLinks) {
      return io_failure(ELOOP);
    }
    const std::string folder = holder();
    last_link = join_names(folder, {step.name}, 0, 1);
    bool resolved = false;
    last_target = link_target(last_link, folder, resolved);
    std::vector<std::string> target = names_of(std::filesystem::path(last_target));
    if (!lies_within(placed.root_names, target)) {
      return refusal(placed, step.shown, last_target);
    }
    if (!resolved) {
      return fail(ErrorKind::kIo,
                  "`" + last_link + "` is a link to " + last_target + ", which does not exist");
    }
    // The target is walked from the root, name by name, as any other path of the repository.
    AW_TRY(at.fd, open_folder(root.get(), "."));
    at.names.clear();
    for (std::size_t i = target.size(); i-- > placed.root_names.size();) {
      pending.push_back({target[i], step.shown, true});
    }
  }
  return at;
}

std::string reached_path(const Placement& placed, const Reached& at) {
  return at.fd.get() < 0 ? at.missing_path
                         : join_names(placed.root, at.names, 0, at.names.size());
}

// What stands at a name of a walked folder, when it is a link of the repository: where it
// leads when that is outside, and the folder and name of the file it names when that is a
// regular file of the repository that may be written or read.
struct FinalLink {
  std::optional<std::string> outside_target;
  std::optional<std::string> inside_target;
};

std::optional<FinalLink> look_at_link(const std::string& root,
                                      const std::vector<std::string>& root_names,
                                      int folder,
                                      const std::string& folder_path,
                                      const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
    return std::nullopt;
  }
  FinalLink out;
  bool resolved = false;
  std::string target = link_target(join_names(folder_path, {name}, 0, 1), folder_path, resolved);
  std::vector<std::string> target_names = names_of(std::filesystem::path(target));
  if (!lies_within(root_names, target_names)) {
    out.outside_target = std::move(target);
    return out;
  }
  // git's own folder holds files that run (hooks) or say what runs (its configuration): a
  // link into it is never written through.
  std::vector<std::string> git_names = root_names;
  git_names.push_back(".git");
  struct stat target_info {};
  if (resolved && !lies_within(git_names, target_names) &&
      ::stat(target.c_str(), &target_info) == 0 && S_ISREG(target_info.st_mode) &&
      target_names.size() > root_names.size()) {
    out.inside_target = std::move(target);
  }
  (void)root;
  return out;
}

// The placement of a file of the repository named by its canonical path.
Placement place_inside(const Placement& placed, const std::string& canonical_path) {
  Placement out;
  out.path = canonical_path;
  out.confined = true;
  out.root = placed.root;
  out.root_names = placed.root_names;
  std::vector<std::string> names = names_of(std::filesystem::path(canonical_path));
  out.below.assign(names.begin() + static_cast<std::ptrdiff_t>(placed.root_names.size()),
                   names.end());
  return out;
}

// Writes `name` in the walked folder `folder`: a regular file (or none) is replaced keeping its
// permissions; a link that names a regular file of the repository has that file replaced, the
// file's folder walked from the root; any other link gives way to the new file; a pipe or a
// device is written in place.
Status write_in_folder(const Placement& placed,
                       int folder,
                       const std::string& folder_path,
                       const std::string& name,
                       const FileFiller& fill) {
  if (std::optional<FinalLink> link =
          look_at_link(placed.root, placed.root_names, folder, folder_path, name)) {
    if (link->inside_target) {
      Placement target = place_inside(placed, *link->inside_target);
      AW_TRY(Reached at, walk_folders(target, target.below.size() - 1, MissingFolders::kLeave));
      if (at.fd.get() < 0) {
        return io_failure(ENOENT);
      }
      return replace_file_atomic_at(at.fd.get(), target.below.back(), fill);
    }
    return replace_file_atomic_at(folder, name, fill);
  }
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    // A device such as /dev/null, or a pipe: renaming over it would replace the node itself.
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return io_failure(errno);
    }
    Status written = fill([fd](std::string_view piece) -> Status {
      while (!piece.empty()) {
        ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n < 0) {
          return io_failure(errno);
        }
        piece.remove_prefix(static_cast<std::size_t>(n));
      }
      return ok();
    });
    if (::close(fd) != 0 && written) {
      return io_failure(errno);
    }
    return written;
  }
  return replace_file_atomic_at(folder, name, fill);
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
  AW_TRY(Reached at, walk_folders(placed, placed.below.size(), missing));
  return reached_path(placed, at);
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
  if (placed.ends_in_folder || placed.below.empty()) {
    return io_failure(EISDIR);
  }
  AW_TRY(Reached at, walk_folders(placed, placed.below.size() - 1, missing));
  if (at.fd.get() < 0) {
    return io_failure(ENOENT);
  }
  return write_in_folder(placed, at.fd.get(), reached_path(placed, at), placed.below.back(), fill);
}

namespace {

// Where a confined file that is to be read or edited stands: its folder walked without making
// any, and the link at its name judged. None when its folder is missing.
struct Looked {
  Reached folder;
  std::optional<FinalLink> link;
};

Result<std::optional<Looked>> look_at_confined_file(const Placement& placed) {
  if (placed.ends_in_folder || placed.below.empty()) {
    return io_failure(EISDIR);
  }
  AW_TRY(Reached at, walk_folders(placed, placed.below.size() - 1, MissingFolders::kLeave));
  if (at.fd.get() < 0) {
    return std::optional<Looked>();
  }
  Looked out;
  out.link = look_at_link(placed.root, placed.root_names, at.fd.get(), reached_path(placed, at),
                          placed.below.back());
  out.folder = std::move(at);
  return std::optional<Looked>(std::move(out));
}

}  // namespace

Status check_confined_edit(const std::string& cwd, const std::string& path) {
  Placement placed = place(cwd, path);
  if (!placed.confined) {
    return ok();
  }
  Result<std::optional<Looked>> looked = look_at_confined_file(placed);
  if (!looked) {
    if (is_confinement_refusal(looked.error())) {
      return fail(std::move(looked).error());
    }
    return ok();  // the read that follows reports the system's own failure
  }
  if (*looked && (*looked)->link && (*looked)->link->outside_target) {
    return refusal(placed, placed.below.size(), *(*looked)->link->outside_target);
  }
  return ok();
}

Result<std::string> read_confined_file(const std::string& cwd, const std::string& path) {
  Placement placed = place(cwd, path);
  if (!placed.confined) {
    return read_file(placed.path);
  }
  auto read_refusal = [](Error error) {
    static constexpr std::string_view kWritten = "nothing was written";
    if (error.message.ends_with(kWritten)) {
      error.message.replace(error.message.size() - kWritten.size(), kWritten.size(),
                            "nothing was read");
    }
    return fail(std::move(error));
  };
  Placement current = placed;
  for (int links = 0;; ++links) {
    Result<std::optional<Looked>> looked = look_at_confined_file(current);
    if (!looked) {
      if (is_confinement_refusal(looked.error())) {
        return read_refusal(std::move(looked).error());
      }
      return fail(std::move(looked).error());
    }
    if (!*looked) {
      return io_failure(ENOENT);
    }
    Looked& at = **looked;
    if (at.link) {
      if (at.link->outside_target) {
        return read_refusal(
            refusal(placed, placed.below.size(), *at.link->outside_target).error);
      }
      if (!at.link->inside_target || links >= kMostLinks) {
        return io_failure(at.link->inside_target ? ELOOP : ENOENT);
      }
      current = place_inside(placed, *at.link->inside_target);
      continue;
    }
    int fd = ::openat(at.folder.fd.get(), current.below.back().c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return io_failure(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      int saved = errno;
      ::close(fd);
      return S_ISREG(info.st_mode) ? io_failure(saved)
                                   : fail(ErrorKind::kIo, not_regular_text(info.st_mode));
    }
    OpenedFile opened;
    opened.fd = fd;
    opened.size = static_cast<std::uint64_t>(info.st_size);
    opened.status = info;
    return read_opened_file(opened);
  }
}

Result<ConfinedFolder> ConfinedFolder::open(const std::string& cwd,
                                            const std::string& folder,
                                            MissingFolders missing) {
  Placement placed = place(cwd, folder);
  ConfinedFolder out;
  if (!placed.confined) {
    if (missing == MissingFolders::kCreate) {
      AW_TRY(create_directories(placed.path));
    }
    int fd = ::open(placed.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      return io_failure(errno);
    }
    out.fd_ = fd;
    out.path_ = placed.path;
    return out;
  }
  AW_TRY(Reached at, walk_folders(placed, placed.below.size(), missing));
  if (at.fd.get() < 0) {
    return io_failure(ENOENT);
  }
  out.path_ = reached_path(placed, at);
  out.fd_ = at.fd.release();
  return out;
}

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(path_, other.path_);
  return *this;
}

ConfinedFolder::~ConfinedFolder() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

namespace {

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

Status ConfinedFolder::remove_file(const std::string& name) const {
  if (!is_plain_name(name)) {
    return io_failure(EINVAL);
  }
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
    return io_failure(errno);
  }
  return ok();
}

Status ConfinedFolder::replace_file_unsynced(const std::string& name,
                                             const std::string& temporary,
                                             std::string_view bytes) const {
  if (!is_plain_name(name) || !is_plain_name(temporary)) {
    return io_failure(EINVAL);
  }
  const int fd =
      ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    return io_failure(errno);
  }
  std::size_t done = 0;
  int error_number = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      error_number = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error_number == 0) {
    error_number = errno;
  }
  if (error_number == 0 && ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    (void)::unlinkat(fd_, temporary.c_str(), 0);
    return io_failure(error_number);
  }
  return ok();
}

std::vector<std::string> ConfinedFolder::list() const {
  std::vector<std::string> names;
  for (FolderEntry& entry : list_folder("/proc/self/fd/" + std::to_string(fd_)).entries) {
    names.push_back(std::move(entry.name));
  }
  return names;
}

}  // namespace aw::base
