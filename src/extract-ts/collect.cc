// Collection of the source files under the roots of a run.
#include "extract-ts/collect.h"

#include <dirent.h>
#include <fmt/format.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "base/file_io.h"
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

std::optional<std::string> canonical_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) {
    return std::nullopt;
  }
  return std::string(real.get());
}

// Whether `path` is `folder` or lies below it (both canonical).
bool is_within(std::string_view path, std::string_view folder) {
  if (folder == "/") {
    return true;
  }
  return path == folder || (path.size() > folder.size() &&
                            path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

// One entry of a folder: its name as text and the type its listing gives. A name that is not
// valid UTF-8 is not the entry's name once made text, so its type is left unknown.
struct ListedName {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// The entries of a folder, ascending by the bytes of their names; the error number when it
// cannot be listed.
std::variant<std::vector<ListedName>, int> list_names(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return errno;
  }
  std::vector<ListedName> names;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") {
      continue;
    }
    std::string text = base::utf8_lossy(name);
    const unsigned char type = text == name ? e->d_type : static_cast<unsigned char>(DT_UNKNOWN);
    names.push_back(ListedName{std::move(text), type});
  }
  ::closedir(dir);
  std::stable_sort(names.begin(), names.end(),
                   [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return names;
}

// The status of a listed entry at `path`: from the listing when it tells, else from stat (a
// link is taken for what it points to). A path with a NUL byte is refused as by stat.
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
    default:
      return status_of(path);
  }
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
                                                 const Boundary& boundary) {
  if (entry.type == DT_REG) {
    return std::nullopt;
  }
  struct stat st {};
  if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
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
      auto canonical = canonical_path(full);
      if (canonical && !boundary.admits(*canonical)) {
        return outside_file_warning(relative, *canonical);
      }
      return std::nullopt;
    }
  } else if (::stat(full.c_str(), &st) != 0) {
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

// A folder to walk: its path as the walk names it, its canonical path (empty when it could not
// be told) and the visit of the folder it was found in. The folders above are reached through
// that chain, so that no level copies the paths of the levels above it.
constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
struct DirItem {
  std::string relative;
  std::string canonical;
  std::size_t parent = kNoParent;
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

// Whether `canonical` is the folder of the visit `at` or of one above it: a link back up, which
// would walk the same folders again without end.
bool is_walk_ancestor(const std::vector<FolderVisit>& visits,
                      std::size_t at,
                      const std::string& canonical) {
  for (std::size_t k = at; k != kNoParent; k = visits[k].item.parent) {
    if (visits[k].item.canonical == canonical) {
      return true;
    }
  }
  return false;
}

model::Warning too_long_path_warning(const std::string& relative) {
  model::Warning w;
  w.path = relative;
  w.message = fmt::format(
      "not walked: the folder's path is longer than the {} bytes the system takes in a path",
      PATH_MAX - 1);
  return w;
}

// Lists the folder of the visit `at`. The visits before the current level are only read.
void visit_folder(std::vector<FolderVisit>& visits,
                  std::size_t at,
                  const Boundary& boundary,
                  const JsExtractionContext& context,
                  const JsRunSettings& settings) {
  FolderVisit& visit = visits[at];
  const DirItem& item = visit.item;
  visit.full = join_under_base_dir(context, item.relative);
  auto listed = list_names(visit.full);
  if (const int* err = std::get_if<int>(&listed)) {
    visit.issue = unreadable(visit.full, *err);
    return;
  }
  for (const ListedName& entry : std::get<std::vector<ListedName>>(listed)) {
    const std::string& name = entry.name;
    const std::string rel = join_child(item.relative, name);
    if ((settings.exclude && (*settings.exclude)(rel)) ||
        (settings.do_not_follow && (*settings.do_not_follow)(rel))) {
      continue;
    }
    const std::string child_full = join_under_base_dir(context, rel);
    const EntryStatus st = status_of_listed(entry, child_full);
    if (st.kind == EntryKind::kMissing) {
      continue;
    }
    if (st.kind == EntryKind::kDirectory) {
      if (child_full.size() >= PATH_MAX) {
        visit.warnings.push_back(too_long_path_warning(rel));
        continue;
      }
      // A folder that is no link lies where its name says, below its parent: its canonical
      // path is the parent's and its name, with no call that resolves every level again.
      std::optional<std::string> canonical;
      if (entry.type == DT_DIR && !item.canonical.empty()) {
        canonical = item.canonical == "/" ? "/" + name : item.canonical + "/" + name;
      } else {
        canonical = canonical_path(child_full);
      }
      if (!canonical || is_walk_ancestor(visits, at, *canonical)) {
        continue;
      }
      if (!boundary.admits(*canonical)) {
        visit.warnings.push_back(outside_warning(rel, *canonical));
        continue;
      }
      visit.below.push_back(DirItem{rel, std::move(*canonical), at});
      continue;
    }
    if (is_js_source_path(settings.extra_extensions, rel) &&
        (!settings.include_only || (*settings.include_only)(rel))) {
      if (auto refused = file_entry_refusal(entry, rel, child_full, boundary)) {
        visit.warnings.push_back(std::move(*refused));
        continue;
      }
      visit.sources.push_back(rel);
    }
  }
}

// Walks one root folder: its folders are listed level by level on the pool, then taken depth
// first in sorted order, as a walk on one thread meets them, up to the first that cannot be
// listed.
std::optional<JsIssue> walk_root_folder(const std::string& root_text,
                                        std::string canonical,
                                        const Boundary& boundary,
                                        const JsExtractionContext& context,
                                        const JsRunSettings& settings,
                                        JsWalk& walk,
                                        std::vector<std::string>& folders,
                                        WalkCounts& counts) {
  std::vector<FolderVisit> visits;
  if (!canonical.empty()) {
    counts.admit(canonical, root_text, walk.warnings);
  }
  visits.emplace_back().item = DirItem{root_text, std::move(canonical), kNoParent};
  for (std::size_t begin = 0; begin < visits.size();) {
    const std::size_t end = visits.size();
    tbb::parallel_for(begin, end,
                      [&](std::size_t i) { visit_folder(visits, i, boundary, context, settings); });
    // Counted here, on one thread in the order of the levels, so that the bound cuts the same
    // paths whatever the number of threads.
    for (std::size_t i = begin; i < end; ++i) {
      std::vector<DirItem> below = std::move(visits[i].below);
      visits[i].first_child = visits.size();
      std::size_t kept = 0;
      for (DirItem& d : below) {
        if (!counts.admit(d.canonical, d.relative, walk.warnings)) {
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
  const std::string base_full = join_under_base_dir(context, base_text);
  struct Item {
    std::string full;
    std::vector<std::string> ancestors;
  };
  std::vector<Item> stack;
  {
    std::vector<std::string> start;
    if (auto c = canonical_path(base_full)) {
      start.push_back(*c);
    }
    stack.push_back(Item{base_full, std::move(start)});
  }
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    auto listed = list_names(item.full);
    if (std::holds_alternative<int>(listed)) {
      continue;
    }
    std::vector<Item> children;
    for (const ListedName& entry : std::get<std::vector<ListedName>>(listed)) {
      const std::string path = item.full + "/" + entry.name;
      if (status_of_listed(entry, path).kind == EntryKind::kDirectory) {
        auto canonical = canonical_dir_unless_ancestor(path, item.ancestors);
        if (canonical && boundary.admits(*canonical) &&
            counts.admit(*canonical, relative_path(base_full, path), warnings)) {
          std::vector<std::string> below = item.ancestors;
          below.push_back(std::move(*canonical));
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

std::optional<std::string> canonical_dir_unless_ancestor(
    const std::string& full_path, const std::vector<std::string>& ancestors) {
  auto canonical = canonical_path(full_path);
  if (!canonical) {
    return std::nullopt;
  }
  if (std::find(ancestors.begin(), ancestors.end(), *canonical) != ancestors.end()) {
    return std::nullopt;
  }
  return canonical;
}

std::variant<JsWalk, JsIssue> collect_js_files(const std::vector<std::string>& roots,
                                               const JsExtractionContext& context,
                                               const JsRunSettings& settings) {
  Boundary repository;
  if (auto w = canonical_path(context.working_dir.empty() ? "." : context.working_dir)) {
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
  WalkCounts counts;
  std::vector<std::string> folders;
  for (const std::string& root : collected) {
    const std::string full = join_under_base_dir(context, root);
    const EntryStatus st = status_of(full);
    if (st.kind == EntryKind::kMissing) {
      return unreadable(full, st.error);
    }
    if (st.kind == EntryKind::kDirectory) {
      std::string canonical;
      Boundary boundary = repository;
      if (auto c = canonical_path(full)) {
        canonical = *c;
        boundary.allowed.push_back(*c);
      }
      if (auto issue = walk_root_folder(root, std::move(canonical), boundary, context, settings,
                                        walk, folders, counts)) {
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
  std::stable_sort(walk.sources.begin(), walk.sources.end());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  walk.folders = std::move(folders);
  return walk;
}

}  // namespace aw::ts
