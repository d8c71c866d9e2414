// Replacing a file a person keeps (package.json) so that a failed write never leaves it cut
// short without saying so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/file_io.h"

namespace aw::cli {

// Writes `bytes` over `path` atomically. When that fails and the file no longer holds
// `original`, the original is written back; when that fails too, it is saved beside the file
// in a new backup file, which the message names. Nothing on success, else the message:
// "cannot write {path}: {reason}", with the restore's failure and the backup's name after it.
std::optional<std::string> replace_file_keeping_original(const base::FileSystem& files,
                                                         const std::string& path,
                                                         std::string_view original,
                                                         std::string_view bytes);

}  // namespace aw::cli
