// The changes between a commit and the working tree as git lists them, asked in a way that
// never writes git's index. Porcelain `git diff <commit>` hides a file whose status alone
// changed (touched, checked out again, saved with the same bytes) by reading its content, and
// when it hid more than one it rewrites the index under .git/index.lock, whatever
// --no-optional-locks says: a person's own git command that starts meanwhile fails. Plumbing
// `git diff-index <commit>` compares through the index's stat data and writes nothing; such a
// file comes out as modified with its working-tree object unknown, and is judged here as the
// porcelain judges it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"

namespace aw::cli::run {

// One record of `git diff-index --raw -z`.
struct RawChange {
  std::string old_mode;  // six octal digits, "000000" on the side a file is absent from
  std::string new_mode;
  std::string old_id;  // full hexadecimal object names, all zeros where unknown or absent
  std::string new_id;
  std::string status;                   // the letter, then a rename's or copy's score: "R100"
  std::string path;                     // the path, the new one of a rename or copy
  std::optional<std::string> old_path;  // where a rename or copy came from
  friend bool operator==(const RawChange&, const RawChange&) = default;
};

// The records of `git diff-index --raw -z`:
//   record = ":" mode SP mode SP id SP id SP status NUL path NUL [path NUL]
//   mode   = 6 octal digits; id = 40 or 64 hexadecimal digits, both of one length
//   status = a letter of "ACDMRTUX", then the digits of a score; R and C alone carry the
//            second path
// A token that does not open a record so is skipped, as is a record whose paths are missing
// or empty.
std::vector<RawChange> parse_raw_changes(std::string_view output);

// The records again in the form of `git diff --name-status -z`: STATUS NUL [OLD NUL] PATH NUL.
std::string name_status_text(const std::vector<RawChange>& changes);

// Git's name of a blob holding `bytes` ("blob " SIZE NUL BYTES hashed): SHA-1 for names of 40
// digits, SHA-256 for names of 64, none for any other length.
std::optional<std::string> git_blob_id(std::string_view bytes, std::size_t id_length);

// Which of `changes`, listed by `git diff-index` without --cached for the top level `top`, only
// the files' status made, one flag each: a modification whose working-tree side is unknown
// (same mode both sides, not a submodule) is named as git would store the file now, a file by
// `git hash-object --stdin-paths` (git's content filters applied, nothing written), a link's
// target text here, and flagged when that is the commit's blob. Whatever cannot be named so
// (unreadable, git failing) is not flagged. Never fails.
std::vector<bool> find_stat_only_changes(const std::vector<RawChange>& changes,
                                         const std::string& top,
                                         const base::ProcessRunner& runner);

// `changes` without those find_stat_only_changes flags.
std::vector<RawChange> without_stat_only_changes(std::vector<RawChange> changes,
                                                 const std::string& top,
                                                 const base::ProcessRunner& runner);

}  // namespace aw::cli::run
