// Release snapshot files: the version-name rule, the writer, the reader, the name check and the
// listing in release order.
#include "cli/commands/history/snapshot_file.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "config/version.h"
#include "model/record_codec.h"

namespace aw::cli {

namespace {

// Ties a release's version to its file name in both directions: a version is checked before it
// becomes a name, and a file read back must carry the version it is named for. The listing puts
// these steps together: it picks entries by name and kind, reads and checks each one, then sorts
// by release. One ordering rule serves both the listing and plain version texts such as tags.
// Slashes are outside the allowed characters, so a version that passes cannot reach into another
// folder.
bool version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// Whether the entry is a snapshot file by its name (the kind is tested apart).
bool is_snapshot_name(std::string_view name) {
  if (name.empty() || name.front() == '.') {
    return false;
  }
  // The extension is after the last dot; a name whose only dot leads it has none.
  const std::size_t dot = name.rfind('.');
  // The comparison is case-sensitive, so "1.0.0.JSON" is passed over.
  if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "json") {
    return false;
  }
  // "1.0.0.cruise.json" also has the extension "json"; without the suffix test the cruise result
  // would be read as a snapshot and fail the listing.
  return base::is_valid_utf8(name) && !name.ends_with(kCruiseResultSuffix);
}

}  // namespace

std::optional<std::string> check_snapshot_version(std::string_view version) {
  std::string_view reason;
  // The length test has to come first: an empty text would pass the character test, and `front()`
  // may not be called on it.
  if (version.empty() || version.size() > 128) {
    reason = "must be 1 to 128 characters";
  } else if (!std::all_of(version.begin(), version.end(), version_char)) {
    reason = "may hold only letters, digits, `.`, `_`, `+` and `-`";
  } else if (version.front() == '.' || version.front() == '-') {
    // A name with a leading dot would be written and then skipped by the listing, which ignores
    // such entries.
    reason = "may not start with `.` or `-`";
  } else if (version.ends_with(".cruise")) {
    // Version "1.0.cruise" would be stored as "1.0.cruise.json", the very name of the cruise
    // result of version "1.0".
    reason = "may not end in `.cruise`, which names the cruise result beside a snapshot";
  } else {
    return std::nullopt;
  }
  return fmt::format(
      "the version `{}` {}, since it names the snapshot's file; pass --version with a release "
      "such as 1.3.0",
      base::echoed_input(version), reason);
}

std::string write_snapshot_json(const Snapshot& snapshot) {
  Result<std::string> text = model::write_json(snapshot, model::JsonStyle::kPretty);
  // Every text of a snapshot came from valid UTF-8 (the version passed its name rule, rule and
  // folder names came from the configuration and the graph), so the writer cannot refuse one.
  return text.has_value() ? std::move(*text) : std::string();
}

Result<Snapshot> read_snapshot_file(const std::string& path) {
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    return fail(ErrorKind::kIo,
                fmt::format("cannot read the snapshot {}: {}", path, text.error().message));
  }
  return read_snapshot_text(path, *text);
}

// A byte order mark at the start is dropped before parsing, so it does not make the file invalid.
Result<Snapshot> read_snapshot_text(const std::string& path, std::string_view text) {
  Result<Snapshot> snapshot = model::read_json_text<Snapshot>(base::without_byte_order_mark(text));
  if (!snapshot.has_value()) {
    return fail(ErrorKind::kInvalidInput,
                fmt::format("{} is not a snapshot: {}; write one with `archwarden snapshot "
                            "--version <release>`",
                            path, snapshot.error().message));
  }
  return snapshot;
}

std::optional<std::string> check_snapshot_file_name(const std::string& path,
                                                    const Snapshot& snapshot) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  // The 5 is the length of ".json". A name without that ending gets an empty stem, which can never
  // equal a version that passed the check below.
  std::string_view stem = name.ends_with(".json") ? name.substr(0, name.size() - 5) : "";
  // Checked before the names are compared, so the message further down proposes renaming only to a
  // version that can be a file name.
  if (std::optional<std::string> bad = check_snapshot_version(snapshot.version)) {
    return fmt::format("{} records a version that cannot name a snapshot: {}", path, *bad);
  }
  if (stem != snapshot.version) {
    return fmt::format(
        "{0} records the version `{1}` but is named for `{2}`, so it would be paired with the "
        "wrong cruise result; write it again with `archwarden snapshot --version {2}`, or rename "
        "it to {1}.json with its {1}{3}",
        path, snapshot.version, stem, kCruiseResultSuffix);
  }
  return std::nullopt;
}

std::string snapshot_file_path(const std::string& folder, std::string_view version) {
  return fmt::format("{}/{}.json", folder, version);
}

std::string snapshot_cruise_result_path(const std::string& folder, std::string_view version) {
  return fmt::format("{}/{}{}", folder, version, kCruiseResultSuffix);
}

namespace {

bool every_text_a_version(const std::vector<std::string_view>& texts) {
  return std::all_of(texts.begin(), texts.end(),
                     [](std::string_view v) { return config::parse_version(v).has_value(); });
}

// `all_versions` is settled once for the whole list. Choosing the order pair by pair could give a
// before b, b before c and c before a, which the sort algorithms do not allow.
bool release_less(std::string_view a, std::string_view b, bool all_versions) {
  config::Order order = all_versions ? config::compare_versions(a, b) : config::natural_order(a, b);
  if (order == config::Order::kEqual) {
    // Versions of equal precedence, such as "1.0.0" and "v1.0.0", are ordered by bytes, so the
    // result does not depend on the input order.
    return a < b;
  }
  return order == config::Order::kLess;
}

}  // namespace

void sort_release_order(std::vector<std::string>& versions) {
  // The views built here point into `versions` and are gone before the sort starts moving the
  // strings.
  const bool all_versions = every_text_a_version({versions.begin(), versions.end()});
  std::stable_sort(versions.begin(), versions.end(),
                   [&](const auto& a, const auto& b) { return release_less(a, b, all_versions); });
}

Result<std::vector<Snapshot>> list_release_snapshots(const std::string& folder) {
  std::vector<Snapshot> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // Only a missing folder counts as an empty list; a folder that exists but cannot be opened is
    // an error.
    if (errno == ENOENT) {
      return out;
    }
    return fail(ErrorKind::kIo,
                fmt::format("cannot list {}: {}", folder, base::os_error_text(errno)));
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!is_snapshot_name(name)) {
      continue;
    }
    struct stat st {};
    const std::string path = folder + "/" + std::string(name);
    // `stat` follows symbolic links, so a link to a regular file is listed, while a link to a
    // folder or one with no target is skipped without an error.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  // `readdir` gives entries in no set order. Sorting the names first means that with several bad
  // files the same one is reported each time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    Result<Snapshot> snapshot = read_snapshot_file(path);
    if (!snapshot.has_value()) {
      return fail(snapshot.error());
    }
    if (std::optional<std::string> bad = check_snapshot_file_name(path, *snapshot)) {
      return fail(ErrorKind::kInvalidInput, *bad);
    }
    out.push_back(std::move(*snapshot));
  }
  // The views point into `out`, so they serve only to settle the flag and are not used once the
  // sort moves the snapshots.
  std::vector<std::string_view> versions;
  for (const Snapshot& snapshot : out) {
    versions.push_back(snapshot.version);
  }
  const bool all_versions = every_text_a_version(versions);
  std::stable_sort(out.begin(), out.end(), [&](const Snapshot& a, const Snapshot& b) {
    return release_less(a.version, b.version, all_versions);
  });
  return out;
}

}  // namespace aw::cli
