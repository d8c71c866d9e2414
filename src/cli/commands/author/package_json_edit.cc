// A kept file replaced atomically, restored or backed up when the replacement fails.
#include "cli/commands/author/package_json_edit.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace aw::cli {

namespace {

// Overwrites a kept file and, when that fails, works down a ladder: compare the file on disk with
// the earlier content, write that content back, then save it under a backup name. A step runs only
// if the one before did not settle the matter, and the message grows with the failures it has to
// report. The caller must pass the content read before the write, since nothing here reads it
// beforehand.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// "{path}.archwarden-backup", then with ".1", ".2" ... until the name is free.
std::string free_backup_name(const std::string& path) {
  std::string name = path + ".archwarden-backup";
  // lstat does not follow links, so a dangling link also counts as a taken name.
  for (unsigned n = 1; path_exists(name) && n < 1000; ++n) {
    name = fmt::format("{}.archwarden-backup.{}", path, n);
  }
  return name;
}

}  // namespace

std::optional<std::string> replace_file_keeping_original(const base::FileSystem& files,
                                                         const std::string& path,
                                                         std::string_view original,
                                                         std::string_view bytes) {
  Status written = files.write_file_atomic(path, bytes);
  if (written.has_value()) {
    return std::nullopt;
  }
  std::string message = fmt::format("cannot write {}: {}", path, written.error().message);
  Result<std::string> now = files.read_file(path);
  // A file that cannot be read fails this test as well and goes on to the restore.
  if (now.has_value() && *now == original) {
    return message;  // the write left the file as it was
  }
  Status restored = files.write_file_atomic(path, original);
  if (restored.has_value()) {
    return message + "; the earlier content is back in place";
  }
  const std::string backup = free_backup_name(path);
  Status saved = files.write_file_atomic(backup, original);
  if (saved.has_value()) {
    return message + fmt::format("; restoring it failed too ({}), so the earlier content is in {}",
                                 restored.error().message, backup);
  }
  return message + fmt::format("; restoring it failed too ({}) and so did saving it to {} ({})",
                               restored.error().message, backup, saved.error().message);
}

}  // namespace aw::cli
