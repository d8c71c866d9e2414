// Folder scans and list helpers.
#include "cli/run/scans.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/text.h"
#include "base/utf8.h"

namespace aw::cli::run {

namespace {

// Finds files and folders by name and type, and derives path lists from git status output, graphs
// and workspace globs. The folder scans share each_entry, which hands a visitor the decoded name
// and the raw entry; the visitor filters, and the caller sorts where order is promised. Some scans
// return bare names and others return paths built with joined, so check which one a caller
// receives. list_folder_sorted is also the base of the feature-slice search and of the glob
// expansion, which therefore never enter hidden folders or node_modules.
std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) {
    return std::string(name);
  }
  return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

// The entries of a folder in listing order with their names decoded lossily.
template <class Visit>
void each_entry(const std::string& folder, Visit visit) {
  // An empty folder opens "." while joined leaves the names bare, so both refer to the process's
  // working directory.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    // The entry belongs to the directory stream and may be overwritten by the next readdir, so a
    // visitor must not keep a reference to it.
    visit(base::utf8_lossy(name), *entry);
  }
  ::closedir(dir);
}

// After the last dot, when that dot is not the first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  // "a.tar.gz" gives "gz" and ".json" gives nothing, while "a." gives an empty extension, which is
  // not the same as none.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

bool followed_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool followed_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> list_files_with_extensions(const std::string& folder,
                                                    const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  each_entry(folder, [&](const std::string& name, const dirent&) {
    std::optional<std::string_view> ext = extension_of(name);
    // Only the name's extension is lowered, so `extensions` must hold lower-case entries without
    // the dot. The stat comes last, which spares a system call for names that do not match.
    if (ext &&
        std::find(extensions.begin(), extensions.end(), base::ascii_lower(*ext)) !=
            extensions.end() &&
        followed_regular(joined(folder, name))) {
      out.push_back(name);
    }
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> list_folder_sorted(const std::string& folder) {
  std::vector<std::string> out;
  each_entry(folder, [&](const std::string& name, const dirent&) {
    if (!name.starts_with(".") && name != "node_modules" && followed_folder(joined(folder, name))) {
      out.push_back(name);
    }
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> list_watchable_input_files(const std::string& folder, bool csharp) {
  static constexpr std::string_view kSource[] = {
      "js",  "ts",  "py",  "ls",  "cjs",  "mjs",  "jsx",    "tsx",    "mts",
      "cts", "vue", "pyi", "csx", "json", "cjsx", "svelte", "coffee", "litcoffee",
  };
  std::vector<std::string> out;
  each_entry(folder, [&](const std::string& name, const dirent& entry) {
    // A symbolic link has its own entry type, so links are left out here, unlike in the scans that
    // use followed_regular.
    bool regular = entry.d_type == DT_REG;
    // Some file systems do not fill in the entry type. lstat then asks for it without following
    // links, which keeps the result the same as for a known type.
    if (entry.d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::lstat(joined(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular) {
      return;
    }
    // extension_of is not used here: a leading dot counts too, so ".json" passes as a source file.
    // Case matters for the listed extensions, so "a.JS" does not match them.
    std::size_t dot = name.rfind('.');
    std::string_view ext =
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
    bool source = dot != std::string::npos &&
                  (std::find(std::begin(kSource), std::end(kSource), ext) != std::end(kSource) ||
                   (csharp && base::ascii_lower(ext) == "cs"));
    if (source || is_watched_input_file(name)) {
      out.push_back(name);
    }
  });
  return out;
}

std::vector<std::string> list_release_snapshot_files(const std::string& snapshots_folder) {
  std::vector<std::string> out;
  each_entry(snapshots_folder, [&](const std::string& name, const dirent& entry) {
    std::string raw = entry.d_name;
    // The raw name is tested because the decoded one is always valid text; a path built from an
    // altered name would not lead back to the entry. "v1.json" is kept, "v1.cruise.json" is not.
    if (!base::is_valid_utf8(raw) || name.starts_with(".") || !name.ends_with(".json") ||
        name.ends_with(".cruise.json")) {
      return;
    }
    std::string path = joined(snapshots_folder, name);
    if (followed_regular(path)) {
      out.push_back(path);
    }
  });
  return out;
}

std::vector<std::string> list_project_files(const std::string& folder) {
  std::vector<std::string> out;
  each_entry(folder, [&](const std::string& name, const dirent&) {
    std::optional<std::string_view> ext = extension_of(name);
    // The name alone decides; no stat is made, so the entry's type plays no part.
    if (ext && base::ascii_lower(*ext) == "csproj") {
      out.push_back(joined(folder, name));
    }
  });
  return out;
}

std::vector<std::string> solution_files_in_subfolders(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const std::string& f : folders) {
    // These are bare names without their folder, so two folders that each hold "App.sln" yield it
    // twice.
    for (std::string& name : list_files_with_extensions(f, {"sln", "slnx"})) {
      out.push_back(std::move(name));
    }
  }
  return out;
}

std::optional<std::string> find_feature_slices_root(const std::string& root,
                                                    const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes) {
    // The prefix is joined as it stands, so it must be empty or end in "/": "web/" gives
    // "web/src/features". The returned text stays relative to `root`. A missing folder lists as
    // empty and fails the count.
    std::string text = prefix + "src/features";
    if (list_folder_sorted(joined(root, text)).size() >= 2) {
      return text;
    }
  }
  return std::nullopt;
}

std::vector<std::string> new_input_paths(const ChangeFilter& filter,
                                         std::string_view status_output) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < status_output.size()) {
    std::size_t end = status_output.find('\0', start);
    // A last record without its closing NUL is still read; `start` then passes the end and stops
    // the loop.
    if (end == std::string_view::npos) {
      end = status_output.size();
    }
    std::string_view record = status_output.substr(start, end - start);
    start = end + 1;
    // Two status characters, a space and at least one path byte make four. The "A" must stand in
    // the first column, so "A  x" and "AM x" pass but " A x" does not.
    if (record.size() < 4 || !(record.starts_with("??") || record.starts_with("A"))) {
      continue;
    }
    // Git's paths start at the top level, so the path is made full first and then relative to the
    // filter's base; both tests below expect that relative form.
    std::string path = joined(filter.top_level, base::utf8_lossy(record.substr(3)));
    std::string relative = relative_input_path(filter, path);
    if (!is_ignored_change_path(filter, relative) && is_relevant_input_path(filter, relative)) {
      out.push_back(std::move(relative));
    }
  }
  return out;
}

std::vector<std::string> unlisted_paths(const std::vector<std::string>& paths,
                                        const std::vector<std::string>& listed) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    bool found = std::any_of(listed.begin(), listed.end(), [&](const std::string& l) {
      // Containment in both directions holds only for equal paths: "src/a" lies within "src" but
      // not the reverse, so it counts as unlisted.
      return path_is_within(p, l) && path_is_within(l, p);
    });
    if (!found) {
      out.push_back(p);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> graph_edges(const model::GraphDocument& graph) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const model::Module& m : graph.modules) {
    for (const model::Dependency& d : m.dependencies) {
      out.emplace_back(m.source, d.resolved);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> source_specifier_pairs(
    const std::string& base, const std::vector<model::Module>& modules) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const model::Module& m : modules) {
    if (!m.language) {
      continue;
    }
    // Normalizing is purely textual and touches no disk: base "/w/app" with "../lib/a.ts" gives
    // "/w/lib/a.ts". An absolute source replaces the base.
    std::string source = (std::filesystem::path(base) / m.source).lexically_normal().string();
    for (const model::Dependency& d : m.dependencies) {
      out.emplace_back(source, d.module);
    }
  }
  return out;
}

namespace {

// The first place at or after `from` where `needle` (not empty) occurs in `hay`, by
// Knuth-Morris-Pratt, so that no byte of `hay` is compared more than twice.
std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  // border[i] is the length of the longest proper prefix of the needle that also ends at i; "abac"
  // gives 0, 0, 1, 0.
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) {
      k = border[k - 1];
    }
    if (needle[i] == needle[k]) {
      ++k;
    }
    border[i] = k;
  }
  for (std::size_t i = from, k = 0; i < hay.size(); ++i) {
    // On a mismatch only `k` falls back, never `i`. Searching "abac" in "ababac", the "b" at index
    // 3 drops k from 3 to 1, matching goes on, and the result is 2.
    while (k > 0 && hay[i] != needle[k]) {
      k = border[k - 1];
    }
    if (hay[i] == needle[k]) {
      ++k;
    }
    if (k == needle.size()) {
      return i + 1 - needle.size();
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool wildcard_matches(std::string_view pattern, std::string_view name) {
  // With "*" as the only wildcard, the pieces between stars can each take their leftmost place:
  // a later place never leaves more room for the pieces after it. The first piece is pinned to
  // the start and the last to the end; each middle one is searched once, left to right, so the
  // whole match takes time linear in the pattern and the name.
  const std::size_t first_star = pattern.find('*');
  if (first_star == std::string_view::npos) {
    return pattern == name;
  }
  const std::size_t last_star = pattern.rfind('*');
  const std::string_view head = pattern.substr(0, first_star);
  const std::string_view tail = pattern.substr(last_star + 1);
  // The length test keeps head and tail from sharing characters, so "a*a" does not match "a". It
  // also keeps the unsigned subtraction below from wrapping.
  if (name.size() < head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) {
    return false;
  }
  const std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  std::size_t at = 0;
  std::size_t start = first_star + 1;
  // With a single star, `start` is already past last_star and the loop is skipped. For "a*b*c" on
  // "axbyc" the middle is "xby"; "b" is found at 1 and `at` becomes 2. Empty pieces come from
  // adjacent stars.
  while (start <= last_star) {
    std::size_t star = pattern.find('*', start);
    std::string_view piece = pattern.substr(start, star - start);
    if (!piece.empty()) {
      std::size_t found = find_from(middle, piece, at);
      if (found == std::string_view::npos) {
        return false;
      }
      at = found + piece.size();
    }
    start = star + 1;
  }
  return true;
}

std::vector<std::string> expand_workspace_globs(const std::string& root,
                                                const model::JsonValue& table,
                                                std::string_view key) {
  std::vector<std::string> out;
  const model::JsonValue* globs = table.is_object() ? table.find(key) : nullptr;
  if (globs == nullptr || !globs->is_array()) {
    return out;
  }
  for (const model::JsonValue& glob : globs->as_array()) {
    if (!glob.is_string()) {
      continue;
    }
    std::vector<std::string> found = {""};
    std::string_view text = glob.as_string();
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t slash = text.find('/', start);
      std::string_view segment = text.substr(
          start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      // Empty and "." segments leave the set as it is, so "./packages//a/" equals "packages/a".
      if (!segment.empty() && segment != ".") {
        std::vector<std::string> next;
        for (const std::string& folder : found) {
          for (const std::string& sub : list_folder_sorted(joined(root, folder))) {
            // Literal segments are matched against the listing as well, so a folder must exist to
            // be returned. "**" spans one level only, and ".." matches nothing because dot names
            // are not listed.
            if (wildcard_matches(segment, sub)) {
              next.push_back(folder.empty() ? sub : folder + "/" + sub);
            }
          }
        }
        found = std::move(next);
      }
      if (slash == std::string_view::npos) {
        break;
      }
      start = slash + 1;
    }
    for (std::string& f : found) {
      // A glob such as "." or "" leaves only the root itself, which is dropped. Folders matched by
      // several globs appear once for each.
      if (!f.empty()) {
        out.push_back(std::move(f));
      }
    }
  }
  return out;
}

}  // namespace aw::cli::run
