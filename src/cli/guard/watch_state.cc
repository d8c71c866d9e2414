// Stamps, the settling rule, the change note and the two folder listings of the guard.
#include "cli/guard/watch_state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/text.h"
#include "base/utf8.h"
#include "cli/cache/files.h"
#include "cli/cache/input_states.h"
#include "cli/cache/keys.h"
#include "cli/guard/package_entries.h"
#include "cli/run/change_paths.h"
#include "extract-ts/collect.h"

namespace aw::cli::guard {

namespace {

// Times here are nanoseconds, so the wide tolerance is 2 s and the narrow one 10 ms; is_settled
// picks between them.
constexpr std::uint64_t kSecond = 1000000000;
constexpr std::uint64_t kWideTolerance = 2 * kSecond;
constexpr std::uint64_t kNarrowTolerance = 10000000;

// Tells whether a name ends in a known source extension. The listed ones match by exact case, so
// "a.TS" is not taken. Only the part after the last dot counts: "a.d.ts" gives "ts", and "a."
// gives an empty extension that matches nothing.
bool has_source_extension(std::string_view name, bool source_mode) {
  static constexpr std::string_view kExtensions[] = {
      "js",  "ts",  "py",  "ls",  "cjs",  "mjs",  "jsx",    "tsx",    "mts",
      "cts", "vue", "pyi", "csx", "json", "cjsx", "svelte", "coffee", "litcoffee",
  };
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  std::string_view extension = name.substr(dot + 1);
  for (std::string_view known : kExtensions) {
    if (extension == known) {
      return true;
    }
  }
  // Setting bit 0x20 folds ASCII letters to lower case ('C' 0x43 becomes 'c' 0x63), so "cs", "Cs",
  // "cS" and "CS" all match, but only in source mode.
  return source_mode && extension.size() == 2 && (extension[0] | 0x20) == 'c' &&
         (extension[1] | 0x20) == 's';
}

std::string entry_name(const char* raw) {
  return base::utf8_lossy(raw);
}

bool is_normal_absolute(std::string_view path) {
  return path == "/" || (path.starts_with('/') && base::is_plain_relative_path(path.substr(1)));
}

}  // namespace

// Orders paths with '/' below every other character, which keeps a folder directly followed by all
// that lies under it: "a", "a/b", "a-b". Plain byte order would put "a-b" between the other two,
// since '-' (0x2D) is less than '/' (0x2F). The bytes are compared unsigned, so non-ASCII names
// sort after ASCII ones.
bool PathLess::operator()(std::string_view a, std::string_view b) const {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
    unsigned char y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
    if (x != y) {
      return x < y;
    }
  }
  return a.size() < b.size();
}

bool is_settled(std::uint64_t modified_ns, std::uint64_t read_start_ns) {
  std::uint64_t tolerance = modified_ns % kSecond == 0 ? kWideTolerance : kNarrowTolerance;
  return saturating_add(modified_ns, tolerance) < read_start_ns;
}

// Sleeps in 1 ms steps until the stamp would count as settled for a read starting now. It returns
// without a result, so a caller can't take the return as proof of settling.
void wait_until_settled(const GuardPlatform& platform, std::uint64_t modified_ns) {
  constexpr std::uint64_t kLongestWait = 50000000;
  std::uint64_t now = platform.wall_ns();
  // No wait is made for a zero time, for one already settled, for one that lies over 40 ms ahead
  // of the clock (10 ms tolerance against a 50 ms limit), or for a whole-second time, whose
  // tolerance of 2 s is far beyond that limit.
  if (modified_ns == 0 || is_settled(modified_ns, now) ||
      saturating_add(modified_ns, kNarrowTolerance) > saturating_add(now, kLongestWait) ||
      modified_ns % kSecond == 0) {
    return;
  }
  // The longest accepted wait takes about 51 steps. The bound of 60 ends the loop even when the
  // wall clock stands still or is set back.
  for (int step = 0; step < 60 && !is_settled(modified_ns, now); ++step) {
    platform.sleep_ms(1);
    now = platform.wall_ns();
  }
}

std::string display_path(const std::string& path, const std::string& cwd) {
  if (!cwd.empty()) {
    if (std::optional<std::string> inside = cache::remainder_under(path, cwd)) {
      // An empty remainder means the path is the working folder itself; its full path is shown
      // rather than an empty string.
      if (!inside->empty()) {
        return *inside;
      }
    }
  }
  return cache::path_to_slash_string(path);
}

std::string absolute_path(const std::string& path, const std::string& cwd) {
  // Each re-check joins every extracted file's name to its folder: the usual plain name below a
  // folder in normal form is joined as it stands, without normalising the whole path again.
  if (base::is_plain_relative_path(path) && is_normal_absolute(cwd)) {
    std::string joined;
    joined.reserve(cwd.size() + 1 + path.size());
    joined = cwd;
    // The root already ends in a slash, so adding another would give "//a" instead of "/a".
    if (cwd != "/") {
      joined += '/';
    }
    joined += path;
    return joined;
  }
  // An absolute path ignores cwd. With an empty cwd a relative path stays relative. Normalising is
  // by text only, so symbolic links are not followed.
  std::filesystem::path joined = (path.empty() || path.front() == '/' || cwd.empty())
                                     ? std::filesystem::path(path)
                                     : std::filesystem::path(cwd) / path;
  // "a/./b", "a/." and "a/" name the same folder as "a/b" and "a": one key for each.
  std::string text = joined.lexically_normal().native();
  // The size check keeps "/" itself from being stripped to nothing.
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text.empty() ? path : text;
}

// Keeps only the first note: once one is set, later changes leave it as it is. A path that is
// absent is never noted.
void note_changed_while_read(WatchState& state,
                             const std::string& path,
                             const FileStamp& stamp,
                             std::uint64_t read_start_ns,
                             const std::string& cwd) {
  if (state.change_note || !stamp.present || is_settled(stamp.modified, read_start_ns)) {
    return;
  }
  state.change_note = fmt::format("{} changed while it was being read", display_path(path, cwd));
}

// Adds the files of all extracted parts, then the folders that hold them, to what is watched.
// Entries already in the state keep their older stamps. read_start_ns must be taken before the
// extraction read the files, or a change made during the read could pass as settled.
void stamp_extracted_files(WatchState& state,
                           const std::string& cwd,
                           const run::EffectiveConfiguration& configuration,
                           const run::Parts& parts,
                           std::uint64_t read_start_ns,
                           const GuardPlatform& platform) {
  const std::optional<std::string>& base_dir = configuration.config.typescript.base_dir;
  std::string ts_base = base_dir ? absolute_path(*base_dir, cwd) : cwd;
  struct Slot {
    const std::optional<model::Extraction>* part;
    GuardLanguage language;
    const std::string* base;
  };
  const Slot slots[] = {{&parts.typescript, GuardLanguage::kTypeScript, &ts_base},
                        {&parts.dotnet, GuardLanguage::kDotnet, &cwd},
                        {&parts.python, GuardLanguage::kPython, &cwd}};
  std::set<std::string, PathLess> new_folders;
  for (const Slot& slot : slots) {
    if (!*slot.part) {
      continue;
    }
    for (const auto& [name, state_of_file] : (*slot.part)->files) {
      (void)state_of_file;
      std::string path = absolute_path(name, *slot.base);
      // This also settles a path named by two parts: the first slot wins, so TypeScript comes
      // before the others.
      if (state.files.contains(path)) {
        continue;
      }
      FileStamp stamp = platform.stamp(path);
      // A missing or too recently changed file is still recorded, but untrusted, since its stamp
      // may not belong to the content that was read.
      bool trusted = stamp.present && is_settled(stamp.modified, read_start_ns);
      state.files.emplace(path,
                          WatchedFile{name, slot.language, trusted, stamp.size, stamp.modified});
      if (std::optional<std::string> parent = cache::parent_folder(path)) {
        new_folders.insert(std::move(*parent));
      }
    }
  }
  for (const std::string& folder : new_folders) {
    if (state.input_folders.contains(folder)) {
      continue;
    }
    // The listing comes before the stamp. A file added between the two then gives the folder a
    // fresh time, which is noted as a change; with the order turned round, the older stamp would
    // hide it from the note.
    std::set<std::string> entries = list_input_folder(folder, state.source_mode);
    FileStamp stamp = platform.stamp(folder);
    note_changed_while_read(state, folder, stamp, read_start_ns, cwd);
    state.input_folders.emplace(folder, WatchedFolder{stamp, std::move(entries)});
  }
}

void stamp_walked_folders(WatchState& state,
                          const std::string& cwd,
                          const model::Extraction& typescript,
                          WalkedFolders which,
                          std::uint64_t read_start_ns,
                          const GuardPlatform& platform) {
  if (!typescript.walk) {
    return;
  }
  const std::string graph_folder = absolute_path(".graph", cwd);
  for (const model::PathString& folder : typescript.walk->folders) {
    std::string absolute = absolute_path(folder, cwd);
    // The ".graph" folder and everything below it stay out of the watch. With kNew, folders
    // already known are left alone; otherwise the insert_or_assign below replaces their listing
    // and stamp.
    if (cache::remainder_under(absolute, graph_folder) ||
        (which == WalkedFolders::kNew && state.source_folders.contains(absolute))) {
      continue;
    }
    std::set<std::string> entries = list_source_folder(absolute, state.typescript);
    FileStamp stamp = platform.stamp(absolute);
    note_changed_while_read(state, absolute, stamp, read_start_ns, cwd);
    state.source_folders.insert_or_assign(absolute, WatchedFolder{stamp, std::move(entries)});
  }
}

// Watches what import resolution looked at, beyond the walked folders. A null only means every
// module; otherwise just the modules whose source is in the set are considered.
void stamp_lookup_inputs(WatchState& state,
                         const std::string& cwd,
                         const run::EffectiveConfiguration& configuration,
                         const model::Extraction& typescript,
                         const std::set<std::string>* only,
                         std::uint64_t read_start_ns,
                         const GuardPlatform& platform) {
  if (state.top_level.empty()) {
    return;
  }
  const std::optional<std::string>& base_dir = configuration.config.typescript.base_dir;
  std::string ts_base = base_dir ? absolute_path(*base_dir, cwd) : cwd;
  cache::InputScope scope;
  std::optional<std::string> canonical = cache::canonical_path(ts_base);
  // When the base folder can't be made canonical, its plain absolute path serves instead.
  scope.paths.base_folder = canonical ? *canonical : ts_base;
  scope.paths.top_level = state.top_level;
  cache::ResolutionInputs looked_up = cache::collect_resolution_inputs(scope, typescript, only);
  // A folder already in source_folders, from the walk or an earlier lookup, keeps its entry, so
  // this may be called repeatedly for the same folder.
  auto list_folder = [&](const std::string& folder) {
    if (state.source_folders.contains(folder)) {
      return;
    }
    std::set<std::string> entries = list_source_folder(folder, state.typescript);
    FileStamp stamp = platform.stamp(folder);
    note_changed_while_read(state, folder, stamp, read_start_ns, cwd);
    state.source_folders.emplace(folder, WatchedFolder{stamp, std::move(entries)});
  };
  for (const std::string& tracked : looked_up.listed) {
    list_folder(cache::resolve_tracked_path(scope, tracked).first);
  }
  for (const std::string& tracked : looked_up.named) {
    auto [path, folder] = cache::resolve_tracked_path(scope, tracked);
    if (state.others.contains(path) || state.source_folders.contains(path)) {
      continue;
    }
    FileStamp stamp = platform.stamp(path);
    // A folder's own watch reports the packages moved in or out of it; its stamp alone would
    // not reach its parent's watch.
    if (folder && stamp.present) {
      list_folder(path);
      continue;
    }
    note_changed_while_read(state, path, stamp, read_start_ns, cwd);
    // An absent path is stored too, so that its later appearance differs from the recorded stamp.
    state.others.emplace(std::move(path), stamp);
  }
  // A bare import that resolved to nothing while its package's folder is there (a package being
  // copied in, say): the folder is listed wherever the climb from the importer finds it, so
  // that the files that would make it resolve are seen to come; so are the folders below it
  // that its manifest's entries point into, where those files land when they lie deeper
  // ("main": "lib/index.js") or that the import's subpath leads to ("pkg/lib/x"), and the
  // manifest is stamped, present or not, since a source listing keeps no package.json. Each
  // package folder's manifest is read once for each subpath imported.
  std::set<std::string> packages_listed;
  for (const model::Module& m : typescript.modules) {
    if (!m.language || (only != nullptr && !only->contains(m.source))) {
      continue;
    }
    for (const model::Dependency& d : m.dependencies) {
      const std::string_view name = d.module;
      // Only bare package names go on: relative and absolute paths, '#' names and names with a
      // colon such as "node:fs" are passed over.
      if (!d.could_not_resolve || d.core_module || name.empty() || name.front() == '.' ||
          name.front() == '/' || name.front() == '#' || name.find(':') != std::string_view::npos) {
        continue;
      }
      std::size_t end = name.find('/');
      // A scoped name keeps its first slash: "@scope/pkg/lib/x" splits into package "@scope/pkg"
      // and subpath "lib/x", while "pkg/lib/x" splits into "pkg" and "lib/x". Without a subpath,
      // end is npos and the whole name is the package.
      if (name.front() == '@' && end != std::string_view::npos) {
        end = name.find('/', end + 1);
      }
      const std::string package(name.substr(0, end));
      const std::string_view subpath =
          end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
      std::optional<std::string> at =
          cache::parent_folder(absolute_path(m.source, scope.paths.base_folder));
      // The climb does not stop at the first match; it goes on to the root, so every ancestor that
      // holds the package is watched.
      for (; at; at = cache::parent_folder(*at)) {
        const std::string folder = (*at == "/" ? std::string() : *at) + "/node_modules/" + package;
        struct stat st {};
        // stat follows links, so a linked package folder counts. The zero byte keeps folder and
        // subpath apart in the key: without it, "pkg" with "lib" and "pkglib" with no subpath
        // would look alike.
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            packages_listed.insert(folder + '\0' + std::string(subpath)).second) {
          list_folder(folder);
          if (std::string manifest = folder + "/package.json"; !state.others.contains(manifest)) {
            FileStamp stamp = platform.stamp(manifest);
            note_changed_while_read(state, manifest, stamp, read_start_ns, cwd);
            state.others.emplace(std::move(manifest), stamp);
          }
          for (const std::string& entries :
               package_entry_folders(folder, subpath, state.typescript)) {
            list_folder(entries);
          }
        }
      }
    }
  }
}

std::set<std::string> input_names(const base::FolderListing& listing, bool source_mode) {
  std::set<std::string> names;
  for (const base::FolderEntry& entry : listing.entries) {
    // Only entries typed as regular files count, so a folder named "x.js" is not taken for an
    // input.
    if (entry.type != DT_REG) {
      continue;
    }
    std::string name = entry_name(entry.name.c_str());
    if (run::is_watched_input_file(name) || has_source_extension(name, source_mode)) {
      names.insert(std::move(name));
    }
  }
  return names;
}

std::set<std::string> list_input_folder(const std::string& folder, bool source_mode) {
  return input_names(base::list_folder(folder), source_mode);
}

// Folders are kept whatever their name, with a trailing slash, so replacing a file "x.js" by a
// folder of that name changes the set from "x.js" to "x.js/".
std::set<std::string> source_names(const base::FolderListing& listing,
                                   const model::TypeScriptOptions& options) {
  // A named static lets extra refer to either vector without a copy.
  static const std::vector<std::string> kNone;
  const std::vector<std::string>& extra =
      options.extra_extensions_to_scan ? *options.extra_extensions_to_scan : kNone;
  std::set<std::string> names;
  for (const base::FolderEntry& entry : listing.entries) {
    std::string name = entry_name(entry.name.c_str());
    if (entry.is_folder()) {
      names.insert(name + "/");
    } else if (ts::is_js_source_path(extra, name)) {
      names.insert(std::move(name));
    }
  }
  return names;
}

std::set<std::string> list_source_folder(const std::string& folder,
                                         const model::TypeScriptOptions& options) {
  return source_names(base::list_folder(folder), options);
}

}  // namespace aw::cli::guard
