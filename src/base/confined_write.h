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
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace aw::base
