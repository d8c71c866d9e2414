// Fuzzes the readers of git's NUL-separated output that change detection runs on: the whole
// input as `git status --porcelain=v1 -z` records (over a root that does not exist, so nothing
// is read), and, split at the first 0x01 byte, a `git diff --name-status -z` listing and the
// untracked files after it. Nothing crashes; every new path kept is free of NULs and
// backslashes, well-formed UTF-8 and a relevant input outside the ignored folders; every change
// names a path without NULs, the untracked files last, each as added. The diff part is read as
// `git diff-index --raw -z` records too: each has its modes, names of one length and a path,
// and their name-status form reads back as as many changes when none is a rename or copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "cli/cache/changes.h"
#include "cli/run/change_paths.h"
#include "cli/run/scans.h"
#include "cli/run/worktree_diff.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::size_t count_tokens(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    count += end > start ? 1 : 0;
    start = end + 1;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  aw::cli::run::ChangeFilter filter;
  filter.base_folder = "/nonexistent-fuzz-root";
  filter.top_level = "/nonexistent-fuzz-root";
  filter.extra_extensions = {".mdx"};
  filter.excluded_folder = "/nonexistent-fuzz-root/out/cache";
  for (const std::string& path : aw::cli::run::new_input_paths(filter, bytes)) {
    check(!path.empty());
    check(path.find('\0') == std::string::npos && path.find('\\') == std::string::npos);
    check(aw::base::is_valid_utf8(path));
    check(aw::cli::run::is_relevant_input_path(filter, path));
    check(!aw::cli::run::is_ignored_change_path(filter, path));
  }

  std::size_t split = bytes.find('\x01');
  std::string_view diff = bytes.substr(0, split);
  std::string_view untracked = split == std::string_view::npos ? "" : bytes.substr(split + 1);
  const auto changes = aw::cli::cache::parse_git_changes(diff, untracked);
  const std::size_t listed = count_tokens(untracked);
  check(changes.size() >= listed && changes.size() <= listed + count_tokens(diff) / 2);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto& [kind, path] = changes[i];
    check(!path.empty() && path.find('\0') == std::string::npos);
    if (i >= changes.size() - listed) {
      check(kind == aw::cli::cache::ChangeKind::kAdded);
    }
  }

  const std::vector<aw::cli::run::RawChange> raw = aw::cli::run::parse_raw_changes(diff);
  for (const aw::cli::run::RawChange& change : raw) {
    check(change.old_mode.size() == 6 && change.new_mode.size() == 6);
    check(change.old_id.size() == change.new_id.size());
    check(change.old_id.size() == 40 || change.old_id.size() == 64);
    check(!change.path.empty() && change.path.find('\0') == std::string::npos);
    check(!change.status.empty());
  }
  // The cache lists without renames, so its reader takes one path a record.
  const bool paired = std::any_of(raw.begin(), raw.end(), [](const auto& c) { return c.old_path; });
  check(paired ||
        aw::cli::cache::parse_git_changes(aw::cli::run::name_status_text(raw), "").size() ==
            raw.size());
  return 0;
}
