// Writes the program makes on its own account (its configuration, hooks, documents, records,
// budgets, caches): they stay inside the repository, whatever links a cloned tree holds.
//
// A path is "written inside" when, taken as text against the working directory (".." and "."
// resolved as text), it lies in the repository: the nearest folder at or above the working
// directory that holds a ".git" entry, else the working directory itself. Such a path is
// confined: each folder on its way is looked at from the repository's root down, and a link
// among them that leads outside the repository is refused. A link at the final name that
// leads to a regular file of the repository (outside git's own folder) keeps working: that file
// is replaced; any other link there is not written through but replaced by the new file. A path
// written outside the repository ("../out.json", "/tmp/x") is one the user named there on purpose,
// and is written as it is.
//
// The walk goes through descriptors: each name is opened from the folder before it without
// following a link, a link met is judged and its target walked from the root the same way, and
// the file is made and renamed in the last folder's descriptor. So a folder swapped for a link
// between the look and the write cannot take the write elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"

namespace aw::base {

// Whether a failure of the functions below is a refusal of a link that leads outside the
// repository (commands answer it as a refused input, exit 3) rather than the system's.
bool is_confinement_refusal(const Error& error);

// Where `path` (absolute, or relative to `cwd`; an empty `cwd` is the process's working
// directory) lies as text, as the functions below place it: its canonical repository root when
// it lies inside the repository, else none. Nothing is read below the root.
std::optional<std::string> repository_root_holding(const std::string& cwd, const std::string& path);

// What confined_folder does with the folders of the path that do not exist yet.
enum class MissingFolders : std::uint8_t { kCreate, kLeave };

// The folder `folder` (absolute, or relative to `cwd`; an empty `cwd` is the process's working
// directory) checked as above, its missing folders made when `missing` says so. Returns the
// path to use for it: inside the repository, the folder with its links resolved. Fails with a
// refusal, or with kIo and the system's text.
Result<std::string> confined_folder(const std::string& cwd,
                                    const std::string& folder,
                                    MissingFolders missing = MissingFolders::kCreate);

// Replaces the file at `path` (absolute, or relative to `cwd`) with `bytes`, as
// write_file_atomic does, for a path confined as above; its missing folders are made, or with
// kLeave the write fails as the system fails it.
Status write_confined_file(const std::string& cwd,
                           const std::string& path,
                           std::string_view bytes,
                           MissingFolders missing = MissingFolders::kCreate);

// write_confined_file for content made while it is written (write_file_atomic_streamed).
Status write_confined_file_streamed(const std::string& cwd,
                                    const std::string& path,
                                    const FileFiller& fill,
                                    MissingFolders missing = MissingFolders::kCreate);

// For a file that is read and then rewritten: refuses, before anything is read, when the file
// is confined and it, or a folder above it, is a link that leads outside the repository, so
// that no outside content is copied into the repository. Nothing is made.
Status check_confined_edit(const std::string& cwd, const std::string& path);

// The content of a file that must come from inside the repository (what a configuration or
// the program's own records name): a confined path is read through the walk above, and a link
// at its name or on its way that leads outside is refused (nothing is read). A path that lies
// outside the repository is read as it is. Fails with a refusal, or as read_file fails.
Result<std::string> read_confined_file(const std::string& cwd, const std::string& path);

// A folder held by its descriptor: inside the repository reached by the walk above, so what is
// written, removed or renamed in it stays in that folder, whatever is swapped on its way
// meanwhile; outside it, the folder the user named, opened as it is. Not copyable.
class ConfinedFolder {
 public:
  // The folder `folder` (absolute, or relative to `cwd`) as confined_folder checks and makes it;
  // with kLeave a missing folder fails with kIo.
  static Result<ConfinedFolder> open(const std::string& cwd,
                                     const std::string& folder,
                                     MissingFolders missing = MissingFolders::kCreate);
  ConfinedFolder(ConfinedFolder&& other) noexcept;
  ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;
  ~ConfinedFolder();

  // The folder's path (inside the repository with its links resolved), for messages.
  const std::string& path() const { return path_; }
  // The held descriptor, for openat and the like; it lives as long as this object.
  int fd() const { return fd_; }
  // Removes the file `name` of this folder (a missing one is no failure).
  Status remove_file(const std::string& name) const;
  // Replaces the file `name` of this folder with `bytes`, through the temporary `temporary` of
  // this folder and a rename, without waiting for the disk: for a small file whose reader takes
  // what a crash may leave of it (nothing, or a beginning) as its own. Nothing is followed.
  Status replace_file_unsynced(const std::string& name,
                               const std::string& temporary,
                               std::string_view bytes) const;
  // The names of this folder's entries ("." and ".." left out), in the listing's order.
  std::vector<std::string> list() const;

 private:
  ConfinedFolder() = default;
  int fd_ = -1;
  std::string path_;
};

}  // namespace aw::base
