// The count of the entries the walks passed over for their names.
#include "model/raw_names.h"

#include <fmt/format.h>

#include <string>

#include "base/message_text.h"

namespace aw::model {

std::optional<Warning> raw_names_count_warning(const std::vector<Warning>& warnings) {
  std::size_t files = 0;
  std::size_t folders = 0;
  for (const Warning& w : warnings) {
    // Warnings are recognised by their whole message, so a walk must use these constants unchanged
    // and set the path, or its entry is not counted.
    files += w.path && w.message == kRawFileNameText ? 1 : 0;
    folders += w.path && w.message == kRawFolderNameText ? 1 : 0;
  }
  if (files + folders == 0) {
    return std::nullopt;
  }
  // Each noun follows its own count, but the verb and pronoun below follow the sum: one file and
  // one folder give "1 file and 1 folder whose names are", ending in "them".
  auto counted = [](std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", base::grouped_count(n), n == 1 ? one : many);
  };
  std::string what;
  if (files > 0) {
    what = counted(files, "file", "files");
  }
  if (folders > 0) {
    what += (what.empty() ? "" : " and ") + counted(folders, "folder", "folders");
  }
  Warning w;
  w.message = fmt::format("skipped {} whose {} not valid UTF-8; this run leaves {} out", what,
                          files + folders == 1 ? "name is" : "names are",
                          files + folders == 1 ? "it" : "them");
  return w;
}

}  // namespace aw::model
