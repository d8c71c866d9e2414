// The change scan of one pass of the guard's loop: did anything the answer depends on change
// since the last check, and can the change be handled by extracting a few files again? Only
// status calls, and one listing for each folder whose stamp moved.
#pragma once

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
};
using ScanResult = std::variant<NothingChanged, ReadEverything, RecheckFiles>;

// Compares the disk with the engine's watch state; takes out a waiting change note, moves the
// stamps of folders whose listing held and of changed files. A walked folder that only gained
// or lost sources takes its new listing, and the sources that went leave the watched files.
ScanResult scan_for_changes(GuardEngine& engine,
                            const std::string& cwd,
                            const GuardPlatform& platform);

}  // namespace aw::cli::guard
