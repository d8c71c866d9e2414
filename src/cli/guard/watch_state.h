// What the guard remembers of the files and folders its answer depends on: a stamp of every
// file, the sorted listing of every folder that matters, and a change note for what changed
// while it was being read. The change scan compares the disk against this; nothing here reads
// a file's contents.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/folder_listing.h"
#include "cli/guard/platform.h"
#include "cli/run/config_loading.h"
#include "cli/run/extraction.h"
#include "model/options.h"

namespace aw::cli::guard {

// The extraction parts, in the order the extractors run.
enum class GuardLanguage : std::uint8_t { kTypeScript, kDotnet, kPython };

// Orders absolute paths component by component ("/a/b" before "/a-b").
struct PathLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

struct WatchedFile {
  std::string name;  // as the extraction part recorded it
  GuardLanguage language = GuardLanguage::kTypeScript;
  bool trusted = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
};

struct WatchedFolder {
  FileStamp stamp;
  std::set<std::string> entries;
};

struct WatchState {
  model::TypeScriptOptions typescript;
  std::optional<std::string> change_note;
  std::map<std::string, WatchedFile, PathLess> files;
  std::map<std::string, FileStamp, PathLess> others;
  std::map<std::string, WatchedFolder, PathLess> input_folders;
  std::map<std::string, WatchedFolder, PathLess> source_folders;
  bool source_mode = false;
  std::string top_level;  // the repository root the lookups below are bounded by
};

// Whether a modification time lies safely before the read start: 2 s of tolerance for a time
// of whole seconds (coarse clocks), 10 ms otherwise.
bool is_settled(std::uint64_t modified_ns, std::uint64_t read_start_ns);

// Waits, 50 ms at most, until a modification at `modified_ns` is settled by the wall clock, so
// that a read begun after it does not find what it reads changed meanwhile and start again. A
// time of whole seconds, whose tolerance is longer, is not waited for.
void wait_until_settled(const GuardPlatform& platform, std::uint64_t modified_ns);

// The path relative to `cwd` when it lies inside it, else the whole path; "/" separators.
std::string display_path(const std::string& path, const std::string& cwd);

// Absolute: joined to `cwd` unless already absolute.
std::string absolute_path(const std::string& path, const std::string& cwd);

// Sets "{} changed while it was being read" unless a note is already waiting, the path is
// missing, or its time is settled.
void note_changed_while_read(WatchState& state,
                             const std::string& path,
                             const FileStamp& stamp,
                             std::uint64_t read_start_ns,
                             const std::string& cwd);

// Adds every file the parts recorded that is not watched yet, then the folders holding them.
void stamp_extracted_files(WatchState& state,
                           const std::string& cwd,
                           const run::EffectiveConfiguration& configuration,
                           const run::Parts& parts,
                           std::uint64_t read_start_ns,
                           const GuardPlatform& platform);

// Lists and stamps the folders the TypeScript part's walk went through (none under `.graph`):
// every one, or only those not listed yet, as after a re-check that walked again, whose
// folders listed already keep the listing the scan compares with.
enum class WalkedFolders : std::uint8_t { kAll, kNew };
void stamp_walked_folders(WatchState& state,
                          const std::string& cwd,
                          const model::Extraction& typescript,
                          WalkedFolders which,
                          std::uint64_t read_start_ns,
                          const GuardPlatform& platform);

// Adds the names that resolving the TypeScript part's imports looked up besides the sources
// (as the cache tracks them), unless watched already: a folder whose listing decides a
// relative import, or a present `node_modules` folder, is listed like a walked source folder;
// every other name (above the repository root, in a package folder) is stamped, present or
// not. With `only`, for the imports of the modules of those recorded names.
void stamp_lookup_inputs(WatchState& state,
                         const std::string& cwd,
                         const run::EffectiveConfiguration& configuration,
                         const model::Extraction& typescript,
                         const std::set<std::string>* only,
                         std::uint64_t read_start_ns,
                         const GuardPlatform& platform);

// The sorted names of a folder's regular files that are inputs (a watched tool file or a source
// extension; .cs in any case only in source mode).
std::set<std::string> input_names(const base::FolderListing& listing, bool source_mode);

// The sorted input names of a folder; empty when it cannot be opened.
std::set<std::string> list_input_folder(const std::string& folder, bool source_mode);

// The sorted kept entries of a walked source folder: its subfolders (links followed) as
// "name/", its JavaScript and TypeScript sources by name.
std::set<std::string> source_names(const base::FolderListing& listing,
                                   const model::TypeScriptOptions& options);

// The sorted subfolders and sources of a walked folder; empty when it cannot be opened.
std::set<std::string> list_source_folder(const std::string& folder,
                                         const model::TypeScriptOptions& options);

}  // namespace aw::cli::guard
