// Collection of the source files under the roots of a run.
#include "extract-ts/collect.h"

#include <dirent.h>
#include <fmt/format.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "base/background_release.h"
#include "base/file_io.h"
#include "base/folder_listing.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "extract-ts/resolve_path_text.h"

namespace aw::ts {

model::Walk to_model_walk(const JsWalk& walk) {
  model::Walk out;
  out.sources = walk.sources;
  out.folders.reserve(walk.folders.size());
  for (const std::string& f : walk.folders) {
    out.folders.emplace_back(f);
  }
  return out;
}

bool is_glob_root(std::string_view root) {
  return root.find_first_of("*?[{!(") != std::string_view::npos;
}

std::string normalize_root_text(std::string_view root) {
  // An absolute root keeps its leading "/": it names a folder outside the base on purpose.
  if (root.starts_with("/")) {
    std::string rest = normalize_root_text(root.substr(1));
    return rest == "." ? "/" : "/" + rest;
  }
  std::vector<std::string_view> kept;
  std::size_t i = 0;
  while (i <= root.size()) {
    std::size_t j = root.find('/', i);
    if (j == std::string_view::npos) {
      j = root.size();
    }
    std::string_view piece = root.substr(i, j - i);
    if (piece.empty() || piece == ".") {
      // dropped
    } else if (piece == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else {
      kept.push_back(piece);
    }
    i = j + 1;
  }
  if (kept.empty()) {
    return ".";
  }
  std::string out;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) {
      out += '/';
    }
    out += kept[k];
  }
  return out;
}

namespace {

void append_literal(std::string& out, char c) {
  const char buf[2] = {c, '\0'};
  out += RE2::QuoteMeta(std::string_view(buf, 1));
}

// One component of a glob (no "/"), as engine pattern text; none when it does not compile.
std::optional<std::string> component_pattern(std::string_view part) {
  std::string out;
  int braces = 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    switch (c) {
      case '*':
        out += "[^/]*";
        break;
      case '?':
        out += "[^/]";
        break;
      case '\\':
        if (i + 1 >= part.size()) {
          return std::nullopt;
        }
        append_literal(out, part[++i]);
        break;
      case '[': {
        std::size_t j = i + 1;
        std::string cls = "[";
        if (j < part.size() && (part[j] == '!' || part[j] == '^')) {
          cls += "^/";
          ++j;
        }
        bool first = true;
        bool closed = false;
        for (; j < part.size(); ++j) {
          const char d = part[j];
          if (d == ']' && !first) {
            closed = true;
            break;
          }
          first = false;
          if (d == '\\' && j + 1 < part.size()) {
            ++j;
            cls += '\\';
            cls += part[j];
          } else if (d == '\\' || d == '[' || d == ']' || d == '^') {
            cls += '\\';
            cls += d;
          } else {
            cls += d;
          }
        }
        if (!closed) {
          return std::nullopt;
        }
        out += cls + "]";
        i = j;
        break;
      }
      case '{':
        ++braces;
        out += "(?:";
        break;
      case ',':
        if (braces > 0) {
          out += '|';
        } else {
          append_literal(out, c);
        }
        break;
      case '}':
        if (braces > 0) {
          --braces;
          out += ')';
        } else {
          append_literal(out, c);
        }
        break;
      case '/':
        out += '/';
        break;
      default:
        append_literal(out, c);
        break;
    }
  }
  if (braces != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> glob_to_engine_pattern(std::string_view glob) {
  // Components split at "/" outside braces and classes.
  std::vector<std::string_view> parts;
  {
    std::size_t start = 0;
    int braces = 0;
    bool in_class = false;
    for (std::size_t i = 0; i < glob.size(); ++i) {
      const char c = glob[i];
      if (c == '\\') {
        ++i;
      } else if (in_class) {
        in_class = c != ']';
      } else if (c == '[') {
        in_class = true;
      } else if (c == '{') {
        ++braces;
      } else if (c == '}' && braces > 0) {
        --braces;
      } else if (c == '/' && braces == 0) {
        parts.push_back(glob.substr(start, i - start));
        start = i + 1;
      }
    }
    parts.push_back(glob.substr(start));
  }
  std::string out = "^";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    if (parts[k] == "**") {
      if (last) {
        if (k == 0) {
          out += ".*";
        } else {
          out.pop_back();  // the "/" before
          out += "(?:/.*)?";
        }
      } else {
        out += "(?:[^/]+/)*";
      }
      continue;
    }
    auto piece = component_pattern(parts[k]);
    if (!piece) {
      return std::nullopt;
    }
    out += *piece;
    if (!last) {
      out += '/';
    }
  }
  out += '$';
  RE2::Options options;
  options.set_log_errors(false);
  if (!RE2(out, options).ok()) {
    return std::nullopt;
  }
  return out;
}

bool is_js_source_path(const std::vector<std::string>& extra_extensions, std::string_view path) {
  static constexpr std::array<std::string_view, 18> kExtensions{
      ".js",    ".ts",    ".cjs",    ".mjs",    ".jsx",       ".tsx",
      ".cts",   ".mts",   ".vue",    ".csx",    ".d.ts",      ".cjsx",
      ".d.cts", ".d.mts", ".svelte", ".coffee", ".litcoffee", ".coffee.md"};
  const std::string_view ext = split_source_extension(path);
  if (ext.empty()) {
    return false;
  }
  if (std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end()) {
    return true;
  }
  return std::find(extra_extensions.begin(), extra_extensions.end(), ext) != extra_extensions.end();
}

namespace {

enum class EntryKind : std::uint8_t { kMissing, kDirectory, kOther };

struct EntryStatus {
  EntryKind kind = EntryKind::kMissing;
  int error = 0;
};

EntryStatus status_of(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return {EntryKind::kMissing, EINVAL};
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {EntryKind::kMissing, errno};
  }
  return {S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kOther, 0};
}

// Whether `path` is `folder` or lies below it (both canonical).
bool is_within(std::string_view path, std::string_view folder) {
  if (folder == "/") {
    return true;
  }
  return path == folder || (path.size() > folder.size() &&
                            path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

// The folders a walk has entered, from the one being walked up to its root. Each level adds one
// node that holds its real path and points to the level above, so a level costs the same at any
// depth and no list of paths is copied from one level to the next.
struct Ancestor {
  std::string real;
  // Whether this folder or one above it, below the root, was entered through a link (or by a
  // name that is not its bytes): only then can a folder further down be one of its ancestors,
  // since a plain subfolder's real path is longer than every real path above it.
  bool through_link = false;
  std::shared_ptr<const Ancestor> up;
};
using AncestorChain = std::shared_ptr<const Ancestor>;

bool is_on_chain(const Ancestor* chain, std::string_view real) {
  for (const Ancestor* a = chain; a != nullptr; a = a->up.get()) {
    if (a->real.size() == real.size() && a->real == real) {
      return true;
    }
  }
  return false;
}

// One entry of a folder: its name as text and what its listing gives. A name that is not valid
// UTF-8 is not the entry's name once made text: no path built from the text reaches the entry,
// and no output can hold its bytes. Such an entry keeps its bytes in `raw` and is passed over
// with a warning that names it.
struct ListedName {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  mode_t target = 0;  // for a link: what it leads to, 0 when nothing
  std::string raw;    // the listed bytes when they are not valid UTF-8, else empty
  bool raw_folder = false;  // with `raw`: whether the listing shows a folder or a link to one
};

// Whether a listed entry is a folder or a link to one, as its listing tells.
bool listed_as_folder(const base::FolderEntry& entry) {
  return entry.type == DT_DIR || (entry.type == DT_LNK && S_ISDIR(entry.target));
}

// The entries of a folder, ascending by their names as text; the error number when it cannot be
// listed. The run's shared listing serves, asked by the folder's real path when it is known, so
// a folder the resolver lists too, or one reached through a link, is read once.
std::variant<std::vector<ListedName>, int> list_names(const std::string& path,
                                                      std::string_view real,
                                                      base::FolderListings& listings) {
  base::FolderListing own;
  const base::FolderListing* listing = &own;
  if (!real.empty()) {
    listing = &listings.listing(real);
  } else if (auto key = base::listing_key(path)) {
    listing = &listings.listing(*key);
  } else {
    own = base::list_folder(path);
  }
  if (listing->error != 0) {
    return listing->error;
  }
  std::vector<ListedName> names;
  names.reserve(listing->entries.size());
  bool sorted = true;
  for (const base::FolderEntry& entry : listing->entries) {
    std::string text = base::utf8_lossy(entry.name);
    const bool plain = text == entry.name;
    if (!names.empty() && text < names.back().name) {
      sorted = false;
    }
    if (plain) {
      names.push_back(ListedName{std::move(text), entry.type, entry.target, {}});
    } else {
      // Whether it is a folder is kept for the warning that names it.
      names.push_back(
          ListedName{std::move(text), DT_UNKNOWN, 0, entry.name, listed_as_folder(entry)});
    }
  }
  if (!sorted) {
    std::stable_sort(names.begin(), names.end(),
                     [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  }
  return names;
}

// The status of a listed entry at `path`: from the listing when it tells (a link is taken for
// what it leads to), else from stat. A path with a NUL byte is refused as by stat.
EntryStatus status_of_listed(const ListedName& entry, const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return status_of(path);
  }
  switch (entry.type) {
    case DT_DIR:
      return {EntryKind::kDirectory, 0};
    case DT_REG:
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return {EntryKind::kOther, 0};
    case DT_LNK:
      if (entry.target == 0) {
        return {EntryKind::kMissing, ENOENT};
      }
      return {S_ISDIR(entry.target) ? EntryKind::kDirectory : EntryKind::kOther, 0};
    default:
      return status_of(path);
  }
}

// The real path of a listed entry of the folder whose real path is `real_folder` (empty when
// it is not known): a subfolder's is the folder's real path and its name, a link is read and
// its target resolved from there; anything else is resolved from its whole path `full`.
std::optional<std::string> real_path_of_entry(const ListedName& entry,
                                              std::string_view real_folder,
                                              const std::string& full) {
  if (!real_folder.empty() && entry.type == DT_DIR) {
    std::string real(real_folder);
    if (real.size() > 1) {
      real += '/';
    }
    real += entry.name;
    return real;
  }
  if (!real_folder.empty() && entry.type == DT_LNK) {
    return base::real_path_of_link(real_folder, entry.name);
  }
  if (full.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return base::real_path(full);
}

std::string join_child(std::string_view dir, std::string_view name) {
  if (dir.empty() || dir == ".") {
    return std::string(name);
  }
  while (!dir.empty() && dir.back() == '/') {
    dir.remove_suffix(1);
  }
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

std::string error_text(int error_number) {
  if (error_number == EINVAL) {
    return "file name contained an unexpected NUL byte";
  }
  return base::os_error_text(error_number);
}

JsIssue unreadable(std::string path, int error_number) {
  return JsIssue{JsIssue::Kind::kUnreadable, std::move(path), error_text(error_number)};
}

// The folders a walk may enter through a link: the working folder and the root being walked.
struct Boundary {
  std::vector<std::string> allowed;
  bool admits(std::string_view canonical) const {
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const std::string& f) { return is_within(canonical, f); });
  }
};

// A listed entry whose name is not valid UTF-8, passed over: its path with the bytes of the name
// escaped, and which of the two it is.
model::Warning raw_name_warning(std::string_view folder, const ListedName& entry) {
  model::Warning w;
  w.path = join_child(folder, base::escape_invalid_utf8(entry.raw));
  w.message = std::string(entry.raw_folder ? kRawFolderNameText : kRawFileNameText);
  return w;
}

// Whether an entry whose name is not valid UTF-8 would have been taken: a folder is walked, a
// file collected when its name (as text) passes what a source's must.
bool raw_name_counts(const ListedName& entry,
                     const std::string& relative,
                     const JsRunSettings& settings) {
  return entry.raw_folder || (is_js_source_path(settings.extra_extensions, relative) &&
                              (!settings.include_only || (*settings.include_only)(relative)));
}

model::Warning too_long_path_warning(const std::string& relative) {
  model::Warning w;
  w.path = relative;
  w.message = fmt::format(
      "not walked: the folder's path is longer than the {} bytes the system takes in a path",
      PATH_MAX - 1);
  return w;
}

model::Warning outside_warning(const std::string& relative, const std::string& canonical) {
  model::Warning w;
  w.path = relative;
  w.message = "not walked: this folder is a link to " + canonical +
              ", which lies outside the repository; name it as a root to extract it";
  return w;
}

model::Warning outside_file_warning(const std::string& relative, const std::string& canonical) {
  model::Warning w;
  w.path = relative;
  w.message = "not walked: this file is a link to " + canonical +
              ", which lies outside the repository; name it as a root to extract it";
  return w;
}

model::Warning not_regular_warning(const std::string& relative, mode_t mode) {
  model::Warning w;
  w.path = relative;
  w.message = "not read: this is " + std::string(base::non_regular_kind(mode)) +
              ", not a regular file";
  return w;
}

// Whether a listed entry that is not a folder may be read as a source: a regular file, or a
// link to one that stays inside the boundary. A pipe is never opened (it would wait for a
// writer), a device such as /dev/zero never read (it has no end), and a link out of the
// repository is refused as a folder link is. None when it may; else the warning that names it.
std::optional<model::Warning> file_entry_refusal(const ListedName& entry,
                                                 const std::string& relative,
                                                 const std::string& full,
                                                 std::string_view real_folder,
                                                 const Boundary& boundary) {
  switch (entry.type) {
    case DT_REG:
      return std::nullopt;
    case DT_LNK: {
      if (entry.target == 0) {
        return std::nullopt;  // gone meanwhile: the read reports it
      }
      if (!S_ISREG(entry.target)) {
        return not_regular_warning(relative, entry.target);
      }
      auto canonical = real_path_of_entry(entry, real_folder, full);
      if (canonical && !boundary.admits(*canonical)) {
        return outside_file_warning(relative, *canonical);
      }
      return std::nullopt;
    }
    case DT_UNKNOWN:
      break;
    default:
      // A pipe, a device or a socket, as the listing tells.
      return not_regular_warning(relative, DTTOIF(entry.type));
  }
  // A name that is not its entry's bytes: what the text names, asked by path.
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) {
    return std::nullopt;  // gone meanwhile: the read reports it
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (::stat(full.c_str(), &target) != 0) {
      return std::nullopt;
    }
    if (!S_ISREG(target.st_mode)) {
      return not_regular_warning(relative, target.st_mode);
    }
    auto canonical = base::real_path(full);
    if (canonical && !boundary.admits(*canonical)) {
      return outside_file_warning(relative, *canonical);
    }
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    return not_regular_warning(relative, st.st_mode);
  }
  return std::nullopt;
}

// How often each real folder is walked in one run, so that links which fan out (two links in
// each folder to the next one down) cost a bounded walk instead of one exponential in the
// depth. Below the bound a folder reached through several links is walked under each of them.
struct WalkCounts {
  static constexpr unsigned kMostPathsPerFolder = 16;
  std::unordered_map<std::string, unsigned> visits;
  bool warned = false;

  // Counts one more walk of the folder `canonical`; false, with the run's one warning the first
  // time, when the folder has been walked the most times already.
  bool admit(const std::string& canonical,
             const std::string& relative,
             std::vector<model::Warning>& warnings) {
    unsigned& n = visits[canonical];
    if (n < kMostPathsPerFolder) {
      ++n;
      return true;
    }
    if (!warned) {
      warned = true;
      model::Warning w;
      w.path = relative;
      w.message = fmt::format(
          "not walked: the folder {} is reached through more than {} different link paths; "
          "it is walked under the first {} only",
          canonical, kMostPathsPerFolder, kMostPathsPerFolder);
      warnings.push_back(std::move(w));
    }
    return false;
  }
};

// The chain of a subfolder about to be entered, or none when it is not to be entered: when its
// real path cannot be told or it is a folder on its own way down (a link back up).
AncestorChain enter_subfolder(const ListedName& entry,
                              const std::string& full,
                              const AncestorChain& chain) {
  auto real = real_path_of_entry(entry, chain ? std::string_view(chain->real) : "", full);
  if (!real) {
    return nullptr;
  }
  const bool through_link = !chain || chain->through_link || entry.type != DT_DIR;
  if (through_link && is_on_chain(chain.get(), *real)) {
    return nullptr;
  }
  return std::make_shared<const Ancestor>(Ancestor{std::move(*real), through_link, chain});
}

struct DirItem {
  std::string relative;
  AncestorChain chain;  // this folder first; none when the root's real path is not known
};

// One folder of a walk, and what its listing gives, in name order.
struct FolderVisit {
  DirItem item;
  std::string full;
  std::optional<JsIssue> issue;
  std::vector<std::string> sources;
  std::vector<model::Warning> warnings;
  std::vector<DirItem> below;  // the folders to walk next, until their visits are made
  std::size_t first_child = 0;
  std::size_t children = 0;
};

void visit_folder(FolderVisit& visit,
                  const Boundary& boundary,
                  const JsExtractionContext& context,
                  const JsRunSettings& settings,
                  base::FolderListings& listings) {
  const DirItem& item = visit.item;
  visit.full = join_under_base_dir(context, item.relative);
  const std::string_view real_folder = item.chain ? std::string_view(item.chain->real) : "";
  auto listed = list_names(visit.full, real_folder, listings);
  if (const int* err = std::get_if<int>(&listed)) {
    // A folder removed after its parent was listed (a parallel run pruning its cache) is
    // passed over, as a name that vanished between listing and reading is.
    if (*err != ENOENT) {
      visit.issue = unreadable(visit.full, *err);
    }
    return;
  }
  for (const ListedName& entry : std::get<std::vector<ListedName>>(listed)) {
    const std::string& name = entry.name;
    const std::string rel = join_child(item.relative, name);
    if ((settings.exclude && (*settings.exclude)(rel)) ||
        (settings.do_not_follow && (*settings.do_not_follow)(rel))) {
      continue;
    }
    if (!entry.raw.empty()) {
      if (raw_name_counts(entry, rel, settings)) {
        visit.warnings.push_back(raw_name_warning(item.relative, entry));
      }
      continue;
    }
    const std::string child_full = join_under_base_dir(context, rel);
    const EntryStatus st = status_of_listed(entry, child_full);
    if (st.kind == EntryKind::kMissing) {
      continue;
    }
    if (st.kind == EntryKind::kDirectory) {
      // A folder whose path the system no longer takes cannot be listed or read by its path.
      if (child_full.size() >= PATH_MAX) {
        visit.warnings.push_back(too_long_path_warning(rel));
        continue;
      }
      AncestorChain below = enter_subfolder(entry, child_full, item.chain);
      if (!below) {
        continue;
      }
      if (!boundary.admits(below->real)) {
        visit.warnings.push_back(outside_warning(rel, below->real));
        continue;
      }
      visit.below.push_back(DirItem{rel, std::move(below)});
      continue;
    }
    if (is_js_source_path(settings.extra_extensions, rel) &&
        (!settings.include_only || (*settings.include_only)(rel))) {
      if (auto refused = file_entry_refusal(entry, rel, child_full, real_folder, boundary)) {
        visit.warnings.push_back(std::move(*refused));
        continue;
      }
      visit.sources.push_back(rel);
    }
  }
}

// The visits of the folders reached from a root through plain subfolders alone, made ahead of
// the walk, and where each is by its path.
struct AheadVisits {
  std::vector<FolderVisit> visits;
  std::unordered_map<std::string, std::size_t> at;
};

// A root as the walk finds it when it begins: its status, and for a folder its real path (none
// when it cannot be told), the boundary its walk keeps to and the visits made ahead.
struct RootWalk {
  const std::string* text = nullptr;
  std::string full;
  EntryStatus status;
  AncestorChain chain;
  Boundary boundary;
  AheadVisits ahead;
};

// Visits ahead, for every root folder at once and in one go on the pool, the folders reached
// from it through plain subfolders alone, each visit handing its subfolders on as it is done,
// so that no worker waits for a level or a root to end. Each of these folders lies on that one
// way only, so visiting it ahead changes nothing the counts decide in the walk (a folder they
// do not admit is visited for nothing); a folder entered through a link is visited there.
void visit_plain_folders_ahead(std::vector<RootWalk>& roots,
                               const JsExtractionContext& context,
                               const JsRunSettings& settings,
                               base::FolderListings& listings) {
  struct Item {
    std::size_t root = 0;
    DirItem item;
  };
  std::vector<Item> start;
  for (std::size_t r = 0; r < roots.size(); ++r) {
    if (roots[r].status.kind == EntryKind::kDirectory && roots[r].chain) {
      start.push_back(Item{r, DirItem{*roots[r].text, roots[r].chain}});
    }
  }
  // A visit is appended under a lock, a moment beside the listing that made it.
  std::mutex appending;
  tbb::parallel_for_each(start.begin(), start.end(), [&](const Item& item, tbb::feeder<Item>& feeder) {
    FolderVisit visit;
    visit.item = item.item;
    visit_folder(visit, roots[item.root].boundary, context, settings, listings);
    for (const DirItem& d : visit.below) {
      if (!d.chain->through_link) {
        feeder.add(Item{item.root, d});
      }
    }
    std::lock_guard<std::mutex> hold(appending);
    roots[item.root].ahead.visits.push_back(std::move(visit));
  });
}

// Where each visit made ahead is by its path, for a walk that takes them level by level.
void index_ahead_visits(AheadVisits& ahead) {
  ahead.at.reserve(ahead.visits.size());
  for (std::size_t k = 0; k < ahead.visits.size(); ++k) {
    ahead.at.emplace(ahead.visits[k].item.relative, k);
  }
}

// Whether the visits made ahead are the whole walk of every folder root, as the walk level by
// level would take them: no folder is entered through a link (or an entry whose kind the listing
// does not tell), so each real folder is met at most once under each root, and with no more roots
// than the bound on walks of one folder the counts admit every folder; and no folder failed to
// list and no entry was refused, so there is no first issue to stop at and no warning whose place
// the order decides. The walk then only gathers the visits: the sources and folders are sorted
// afterwards whatever order they come in.
bool ahead_visits_are_the_walk(const std::vector<RootWalk>& roots) {
  if (roots.size() > WalkCounts::kMostPathsPerFolder) {
    return false;
  }
  for (const RootWalk& r : roots) {
    if (r.status.kind == EntryKind::kMissing) {
      return false;
    }
    if (r.status.kind != EntryKind::kDirectory) {
      continue;
    }
    if (!r.chain) {
      return false;
    }
    for (const FolderVisit& v : r.ahead.visits) {
      if (v.issue || !v.warnings.empty()) {
        return false;
      }
      for (const DirItem& d : v.below) {
        if (d.chain->through_link) {
          return false;
        }
      }
    }
  }
  return true;
}

// The sources and folders of a root whose visits made ahead are its whole walk.
void take_ahead_visits(AheadVisits& ahead, JsWalk& walk, std::vector<std::string>& folders) {
  // The visits lie where the pool's threads made them: they are read on the pool, each into
  // the places that a pass in their order gives it.
  const std::size_t n = ahead.visits.size();
  constexpr std::size_t kGrain = 64;
  std::vector<std::size_t> first(n + 1, 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        first[i + 1] = ahead.visits[i].sources.size();
                      }
                    });
  std::partial_sum(first.begin(), first.end(), first.begin());
  const std::size_t folders_at = folders.size();
  const std::size_t sources_at = walk.sources.size();
  folders.resize(folders_at + n);
  walk.sources.resize(sources_at + first[n]);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        FolderVisit& visit = ahead.visits[i];
                        folders[folders_at + i] = std::move(visit.full);
                        std::size_t at = sources_at + first[i];
                        for (std::string& source : visit.sources) {
                          walk.sources[at++] = std::move(source);
                        }
                      }
                    });
}

// Walks one root folder: the folders visited ahead are taken as they are, the others visited
// on the pool; all are admitted level by level, then taken depth first in sorted order, as a
// walk on one thread meets them, up to the first that cannot be listed.
std::optional<JsIssue> walk_root_folder(const std::string& root_text,
                                        AncestorChain chain,
                                        const Boundary& boundary,
                                        AheadVisits& ahead,
                                        const JsExtractionContext& context,
                                        const JsRunSettings& settings,
                                        JsWalk& walk,
                                        std::vector<std::string>& folders,
                                        WalkCounts& counts) {
  base::FolderListings& listings = context.state->file_system().listings();
  std::vector<FolderVisit> visits;
  if (chain) {
    counts.admit(chain->real, root_text, walk.warnings);
  }
  visits.emplace_back().item = DirItem{root_text, std::move(chain)};
  std::vector<std::size_t> pending;
  for (std::size_t begin = 0; begin < visits.size();) {
    const std::size_t end = visits.size();
    pending.clear();
    for (std::size_t i = begin; i < end; ++i) {
      FolderVisit& visit = visits[i];
      auto it = visit.item.chain && !visit.item.chain->through_link
                    ? ahead.at.find(visit.item.relative)
                    : ahead.at.end();
      if (it == ahead.at.end()) {
        pending.push_back(i);
        continue;
      }
      FolderVisit& done = ahead.visits[it->second];
      visit.full = std::move(done.full);
      visit.issue = std::move(done.issue);
      visit.sources = std::move(done.sources);
      visit.warnings = std::move(done.warnings);
      visit.below = std::move(done.below);
    }
    if (!pending.empty()) {
      tbb::parallel_for(std::size_t{0}, pending.size(), [&](std::size_t k) {
        visit_folder(visits[pending[k]], boundary, context, settings, listings);
      });
    }
    // Counted here, on one thread in the order of the levels, so that the bound cuts the same
    // paths whatever the number of threads.
    for (std::size_t i = begin; i < end; ++i) {
      std::vector<DirItem> below = std::move(visits[i].below);
      visits[i].first_child = visits.size();
      std::size_t kept = 0;
      for (DirItem& d : below) {
        if (!counts.admit(d.chain->real, d.relative, walk.warnings)) {
          continue;
        }
        visits.emplace_back().item = std::move(d);
        ++kept;
      }
      visits[i].children = kept;
    }
    begin = end;
  }
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    FolderVisit& visit = visits[stack.back()];
    stack.pop_back();
    folders.push_back(std::move(visit.full));
    if (visit.issue) {
      return std::move(visit.issue);
    }
    for (std::string& source : visit.sources) {
      walk.sources.push_back(std::move(source));
    }
    for (model::Warning& w : visit.warnings) {
      walk.warnings.push_back(std::move(w));
    }
    // Children in reverse so that the first name is walked first.
    for (std::size_t k = visit.children; k-- > 0;) {
      stack.push_back(visit.first_child + k);
    }
  }
  return std::nullopt;
}

// The collected roots of one glob root.
void expand_glob_root(std::string_view root,
                      const JsExtractionContext& context,
                      const Boundary& boundary,
                      std::vector<std::string>& out,
                      WalkCounts& counts,
                      std::vector<model::Warning>& warnings) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (true) {
    const std::size_t j = root.find('/', i);
    pieces.push_back(root.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) {
      break;
    }
    i = j + 1;
  }
  std::size_t first_glob = 0;
  while (first_glob < pieces.size() && !is_glob_root(pieces[first_glob])) {
    ++first_glob;
  }
  std::string base_text;
  for (std::size_t k = 0; k < first_glob; ++k) {
    if (k > 0) {
      base_text += '/';
    }
    base_text += pieces[k];
  }
  std::string pattern;
  for (std::size_t k = first_glob; k < pieces.size(); ++k) {
    if (k > first_glob) {
      pattern += '/';
    }
    pattern += pieces[k];
  }
  auto engine = glob_to_engine_pattern(pattern);
  if (!engine) {
    return;
  }
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 glob(*engine, options);
  base::FolderListings& listings = context.state->file_system().listings();
  const std::string base_full = join_under_base_dir(context, base_text);
  struct Item {
    std::string full;
    AncestorChain chain;
  };
  // How deep the glob reaches below its base: a folder whose name is not UTF-8 is told of only
  // when something below it could match.
  const std::size_t pattern_depth = pieces.size() - first_glob;
  const bool spans_folders =
      std::find(pieces.begin() + static_cast<std::ptrdiff_t>(first_glob), pieces.end(), "**") !=
      pieces.end();
  std::vector<Item> stack;
  {
    AncestorChain start;
    if (auto c = base::real_path(base_full)) {
      start = std::make_shared<const Ancestor>(Ancestor{std::move(*c), false, nullptr});
    }
    stack.push_back(Item{base_full, std::move(start)});
  }
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    auto listed = list_names(item.full, item.chain ? std::string_view(item.chain->real) : "",
                             listings);
    if (std::holds_alternative<int>(listed)) {
      continue;
    }
    std::vector<Item> children;
    for (const ListedName& entry : std::get<std::vector<ListedName>>(listed)) {
      const std::string path = item.full + "/" + entry.name;
      if (!entry.raw.empty()) {
        const std::string rel = relative_path(base_full, path);
        const std::size_t depth =
            static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
        if (RE2::FullMatch(rel, glob) ||
            (entry.raw_folder && (spans_folders || depth < pattern_depth))) {
          std::string folder = relative_path(base_full, item.full);
          if (!base_text.empty()) {
            folder = folder.empty() || folder == "." ? base_text : base_text + "/" + folder;
          }
          warnings.push_back(raw_name_warning(folder, entry));
        }
        continue;
      }
      if (status_of_listed(entry, path).kind == EntryKind::kDirectory) {
        AncestorChain below = enter_subfolder(entry, path, item.chain);
        if (below && boundary.admits(below->real) &&
            counts.admit(below->real, relative_path(base_full, path), warnings)) {
          children.push_back(Item{path, std::move(below)});
        }
      }
      const std::string rel = relative_path(base_full, path);
      if (RE2::FullMatch(rel, glob)) {
        out.push_back(base_text.empty() ? rel : base_text + "/" + rel);
      }
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(std::move(*it));
    }
  }
}

}  // namespace

std::variant<JsWalk, JsIssue> collect_js_files(const std::vector<std::string>& roots,
                                               const JsExtractionContext& context,
                                               const JsRunSettings& settings) {
  Boundary repository;
  if (auto w = base::real_path(context.working_dir.empty() ? "." : context.working_dir)) {
    repository.allowed.push_back(*w);
  }
  std::vector<std::string> collected;
  JsWalk walk;
  {
    WalkCounts glob_counts;
    for (const std::string& root : roots) {
      if (is_glob_root(root)) {
        expand_glob_root(root, context, repository, collected, glob_counts, walk.warnings);
      } else {
        collected.push_back(normalize_root_text(root));
      }
    }
  }
  // The roots up to the first that is missing, where the walk ends. Each folder root's real
  // path is resolved once; every folder below derives its own from it.
  std::vector<RootWalk> starts(collected.size());
  std::size_t known = 0;
  while (known < collected.size()) {
    RootWalk& r = starts[known++];
    r.text = &collected[known - 1];
    r.full = join_under_base_dir(context, *r.text);
    r.status = status_of(r.full);
    if (r.status.kind == EntryKind::kMissing) {
      break;
    }
    if (r.status.kind == EntryKind::kDirectory) {
      r.boundary = repository;
      if (auto c = base::real_path(r.full)) {
        r.boundary.allowed.push_back(*c);
        r.chain = std::make_shared<const Ancestor>(Ancestor{std::move(*c), false, nullptr});
      }
    }
  }
  starts.resize(known);
  visit_plain_folders_ahead(starts, context, settings, context.state->file_system().listings());
  const bool gathered = ahead_visits_are_the_walk(starts);
  WalkCounts counts;
  std::vector<std::string> folders;
  for (RootWalk& r : starts) {
    const std::string& root = *r.text;
    const std::string& full = r.full;
    if (r.status.kind == EntryKind::kMissing) {
      return unreadable(full, r.status.error);
    }
    if (r.status.kind == EntryKind::kDirectory && gathered) {
      take_ahead_visits(r.ahead, walk, folders);
      continue;
    }
    if (r.status.kind == EntryKind::kDirectory) {
      index_ahead_visits(r.ahead);
      if (auto issue = walk_root_folder(root, std::move(r.chain), r.boundary, r.ahead, context,
                                        settings, walk, folders, counts)) {
        return *issue;
      }
      continue;
    }
    // A root named on purpose may lie anywhere, but it is read only when it is a regular file.
    struct stat target {};
    if (full.find('\0') == std::string::npos && ::stat(full.c_str(), &target) == 0 &&
        !S_ISREG(target.st_mode)) {
      walk.warnings.push_back(not_regular_warning(root, target.st_mode));
      continue;
    }
    walk.sources.push_back(root);
  }
  // What the walk made on the way (a visit for every folder, with its lists) is freed on the
  // release thread: the extraction goes on meanwhile. The visits hold no view of what this
  // function frees.
  base::release_in_background(std::move(starts));
  // Equal paths are alike, so the order among them is no matter. The two lists are sorted side
  // by side: each sort leaves most cores idle in its serial steps.
  tbb::parallel_invoke([&] { tbb::parallel_sort(walk.sources.begin(), walk.sources.end()); },
                       [&] {
                         tbb::parallel_sort(folders.begin(), folders.end());
                         folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
                       });
  walk.folders = std::move(folders);
  if (auto count = raw_names_count_warning(walk.warnings)) {
    walk.warnings.push_back(std::move(*count));
  }
  return walk;
}

bool is_walk_warning(const model::Warning& w) {
  return w.path && (w.message.starts_with("not walked: ") ||
                    w.message.starts_with("not read: this is ") || w.message == kRawFileNameText);
}

}  // namespace aw::ts
