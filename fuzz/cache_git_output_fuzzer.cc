// Fuzzes the readers of git's NUL-separated output: the status records (over a root that holds
// no files, so nothing is read) and the name-status diff with its untracked listing. Nothing
// crashes; every status record yielded is the lossy text of at least four bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/cache/changes.h"
#include "cli/cache/git_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  aw::cli::cache::StatusCursor cursor("/nonexistent-fuzz-root", bytes);
  while (auto entry = cursor.next_status_entry()) {
    if (entry->record.size() < 4 || !entry->bytes.empty()) {
      std::abort();
    }
  }
  std::size_t split = bytes.find('\x01');
  std::string_view diff = bytes.substr(0, split);
  std::string_view untracked = split == std::string_view::npos ? "" : bytes.substr(split + 1);
  for (const auto& [kind, path] : aw::cli::cache::parse_git_changes(diff, untracked)) {
    if (path.empty() || path.find('\0') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
