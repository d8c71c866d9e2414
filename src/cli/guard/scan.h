// The change scan of one pass of the guard's loop: did anything the answer depends on change
// since the last check, and can the change be handled by extracting a few files again? Only
// status calls, and one listing for each folder whose stamp moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/guard/engine.h"

namespace aw::cli::guard {

struct ChangedFile {
  std::string name;  // as the extraction recorded it
  GuardLanguage language = GuardLanguage::kTypeScript;
  std::string path;
  friend bool operator==(const ChangedFile&, const ChangedFile&) = default;
};

struct NothingChanged {};
struct ReadEverything {
  std::string reason;
  std::uint64_t newest_modified_ns = 0;  // the changed folder's new time, when one changed
};
struct RecheckFiles {
  std::vector<ChangedFile> files;        // in path order
  std::uint64_t newest_modified_ns = 0;  // also of the folders and sources that came or went
  // JavaScript and TypeScript sources that came into or went from walked folders, in path
  // order: the re-check walks again and resolves again what could import them.
  std::vector<ChangedFile> came;
  std::vector<ChangedFile> went;
  // Folders that came into or went from walked folders (made, moved in, renamed or removed),
  // in path order, each with every folder below it: the re-check walks again even when no
  // source came or went with them. The sources that came with them are in `came`, those that
  // went in `went`; a folder that went is no longer watched, and the folder events of the tree
  // are made afresh.
  std::vector<std::string> folders_came;
  std::vector<std::string> folders_went;
  bool folders_moved() const { return !folders_came.empty() || !folders_went.empty(); }
};
using ScanResult = std::variant<NothingChanged, ReadEverything, RecheckFiles>;

// The most entries a folder that came may hold, everything below it counted, for a re-check
// to take it in; a larger tree moved in is read whole.
inline constexpr std::size_t kMostFolderEntries = 20000;

// Compares the disk with the engine's watch state; takes out a waiting change note, moves the
// stamps of folders whose listing held and of changed files. A walked folder that only gained
// or lost sources and folders takes its new listing, and the sources that went leave the
// watched files. A folder that came is taken in only when everything below it is folders and
// sources (no link, no tool file, no `node_modules`, fewer than kMostFolderEntries entries),
// and a folder comes or goes only in a tree of TypeScript alone; otherwise everything is read
// again.
ScanResult scan_for_changes(GuardEngine& engine,
                            const std::string& cwd,
                            const GuardPlatform& platform);

}  // namespace aw::cli::guard
