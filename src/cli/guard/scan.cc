// The guard's change scan.
#include "cli/guard/scan.h"

#include <fmt/format.h>

namespace aw::cli::guard {

namespace {

// Compares each folder's stamp and, when it moved, its listing. A listing that held moves the
// kept stamp on, so the folder is not listed again next pass.
template <class List>
std::optional<std::string> changed_folder(std::map<std::string, WatchedFolder, PathLess>& folders,
                                          const GuardPlatform& platform,
                                          const List& list) {
  for (auto& [path, folder] : folders) {
    FileStamp now = platform.stamp(path);
    if (!stamps_differ(folder.stamp, now)) {
      continue;
    }
    std::set<std::string> entries = list(path);
    if (entries != folder.entries) {
      return path;
    }
    folder.stamp = now;
  }
  return std::nullopt;
}

}  // namespace

ScanResult scan_for_changes(GuardEngine& engine,
                            const std::string& cwd,
                            const GuardPlatform& platform) {
  WatchState& watch = engine.watch;
  if (watch.change_note) {
    std::string reason = std::move(*watch.change_note);
    watch.change_note.reset();
    return ReadEverything{std::move(reason)};
  }
  for (const auto& [path, kept] : watch.others) {
    if (stamps_differ(kept, platform.stamp(path))) {
      return ReadEverything{fmt::format("{} changed", display_path(path, cwd))};
    }
  }
  bool source_mode = watch.source_mode;
  if (auto folder = changed_folder(watch.input_folders, platform, [&](const std::string& path) {
        return list_input_folder(path, source_mode);
      })) {
    return ReadEverything{
        fmt::format("a file was added to or removed from {}", display_path(*folder, cwd))};
  }
  const model::TypeScriptOptions& typescript = watch.typescript;
  if (auto folder = changed_folder(watch.source_folders, platform, [&](const std::string& path) {
        return list_source_folder(path, typescript);
      })) {
    return ReadEverything{fmt::format("a file or folder was added to or removed from {}",
                                      display_path(*folder, cwd))};
  }
  RecheckFiles changed;
  for (auto& [path, file] : watch.files) {
    FileStamp now = platform.stamp(path);
    if (!now.present) {
      if (file.trusted) {
        return ReadEverything{fmt::format("{} was deleted", display_path(path, cwd))};
      }
      continue;
    }
    if (file.trusted && now.size == file.size && now.modified == file.modified) {
      continue;
    }
    file.size = now.size;
    file.modified = now.modified;
    file.trusted = true;
    changed.files.push_back(ChangedFile{file.name, file.language, path});
    changed.newest_modified_ns = std::max(changed.newest_modified_ns, now.modified);
  }
  if (changed.files.empty()) {
    return NothingChanged{};
  }
  if (engine.extraction_failed) {
    return ReadEverything{"the last check failed"};
  }
  return changed;
}

}  // namespace aw::cli::guard
