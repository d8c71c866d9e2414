// The cached extraction and the writer that keeps a new extraction.
//
// A run forms the manifest it would write (tool version, extraction key, root, HEAD, strategy,
// probes), reads the kept one, and compares the worktree with it. With no change and a matching
// evaluation pointer it returns before reading anything else. Otherwise it reads the kept
// extraction file; with no change the kept parts are the graph. A change of source files known
// to a language's per-file states reads those files again and takes the other files' states
// over; any other change, and every damaged entry, extracts in full. Whatever was extracted is
// then kept by a writer thread, which records the state of every input the new extraction
// depends on.
#include "cli/cache/cached_extraction.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/background_release.h"
#include "base/folder_listing.h"
#include "base/pool_copy.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/cache/cache_tag.h"
#include "cli/cache/changes.h"
#include "cli/cache/early_git.h"
#include "cli/cache/git_state.h"
#include "cli/cache/kept.h"
#include "cli/cache/keys.h"
#include "cli/cache/report_cache.h"
#include "cli/cache/workers.h"
#include "cli/command_table.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/js_extraction.h"
#include "cli/utilities.h"
#include "extract-dotnet/compiled/build_state.h"
#include "extract-dotnet/discover/entries.h"
#include "extract-dotnet/source/mod.h"
#include "extract-python/environment.h"
#include "extract-ts/incremental.h"
#include "extract-ts/watch.h"
#include "model/extract_error.h"
#include "model/path_text.h"

namespace aw::cli::cache {

std::string display_cache_use(const CacheUse& use) {
  if (std::holds_alternative<FromCache>(use)) {
    return "from the cache";
  }
  if (const auto* partly = std::get_if<Incremental>(&use)) {
    return fmt::format("incremental: {} TypeScript and {} Python files read again, .NET {}",
                       partly->typescript, partly->python,
                       partly->dotnet ? "read again" : "reused");
  }
  return "in full: " + std::get<InFull>(use).reason;
}

namespace {

// The probe of how TypeScript and JavaScript files read, as the kept states were made.
constexpr std::string_view kTypeScriptReading = "way TypeScript files read";

std::optional<std::string> virtual_env_value() {
  if (const char* value = std::getenv("VIRTUAL_ENV"); value != nullptr) {
    return std::string(value);
  }
  return std::nullopt;
}

bool reads_dotnet_source(const config::Configuration& configuration) {
  return configuration.dotnet && configuration.dotnet->mode == config::ExtractionMode::kSource;
}

std::string canonical_or_given(const std::string& path) {
  std::optional<std::string> canonical = canonical_path(path);
  return canonical ? model::strip_verbatim_prefix(std::filesystem::path(*canonical)) : path;
}

// The text after the last "." of the last component, for a name that does not begin with it.
std::string_view last_extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return name.substr(dot + 1);
}

// Splits "a/b/../c" into components and applies them to `into` ("." skipped, ".." removing the
// last, a leading "/" starting again from the root).
void walk_components(std::vector<std::string>& into, std::string_view path) {
  if (!path.empty() && path.front() == '/') {
    into.clear();
  }
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    std::string_view part =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (part == "..") {
      if (!into.empty()) {
        into.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      into.emplace_back(part);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    at = slash + 1;
  }
}

// Whether a path's components are all names: none empty, "." or "..", and no "\\" in them.
bool has_plain_components(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos) {
    return false;
  }
  std::size_t at = 0;
  while (true) {
    std::size_t slash = path.find('/', at);
    std::string_view part = path.substr(at, slash == std::string_view::npos ? slash : slash - at);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    at = slash + 1;
  }
}

bool is_plain_relative(std::string_view path) {
  return !path.empty() && path.front() != '/' && has_plain_components(path);
}

// "/" followed by plain components: the text joined_absolute gives back for it.
bool is_plain_absolute(std::string_view path) {
  return path.size() > 1 && path.front() == '/' && has_plain_components(path.substr(1));
}

std::string joined_absolute(const std::vector<std::string>& components) {
  std::string out;
  for (const std::string& c : components) {
    out += '/';
    out += c;
  }
  return out.empty() ? "/" : out;
}

// A tracked path of a Python or .NET key: the key below the base folder.
std::string key_to_tracked_path(const InputScope& scope, const std::string& key) {
  std::string path =
      !key.empty() && key.front() == '/' ? key : join_path(scope.paths.base_folder, key);
  return run::relative_input_path(scope.paths, path);
}

// Each key of a language's states by its tracked path. The keys are views into the states'
// own keys, which stay in place while the states are moved (a map moves its nodes), and the
// tracked paths are the keys themselves but for the few that name themselves otherwise.
struct TrackedKeys {
  std::unordered_map<std::string_view, std::string_view> by_tracked;
  // The keys of `by_tracked`, in the states' order.
  std::vector<std::string_view> keys;
  std::deque<std::string> converted;  // the tracked paths that are no key

  const std::string_view* find(std::string_view tracked) const {
    auto it = by_tracked.find(tracked);
    return it == by_tracked.end() ? nullptr : &it->second;
  }
};

TrackedKeys tracked_keys(const InputScope& scope,
                         const config::Configuration& configuration,
                         const std::optional<model::Extraction>& part,
                         bool typescript) {
  TrackedKeys out;
  if (!part) {
    return out;
  }
  out.by_tracked.reserve(part->files.size());
  out.keys.reserve(part->files.size());
  // As typescript_key_to_tracked_path finds it, a plain key below a plain base folder names
  // itself: that is told once for the folder, and for each key without a copy.
  const bool plain_base = typescript && !configuration.typescript.base_dir &&
                          is_plain_absolute(scope.paths.base_folder);
  for (const auto& [key, state] : part->files) {
    std::string_view view = key;
    if (!plain_base || !is_plain_relative(key)) {
      std::string tracked = typescript ? typescript_key_to_tracked_path(scope, configuration, key)
                                       : key_to_tracked_path(scope, key);
      if (tracked != key) {
        view = out.converted.emplace_back(std::move(tracked));
      }
    }
    if (out.by_tracked.emplace(view, key).second) {
      out.keys.push_back(key);
    }
  }
  return out;
}

// What to do with one language.
struct Fresh {};
struct Reuse {
  std::optional<model::Extraction> extraction;
};
using LanguagePlan = std::variant<Fresh, Reuse, run::PriorPrevious>;

// Whether a listing of `listings` misses a change of `added` or `deleted` (tracked paths): it
// lacks a file that came, or holds one that went. A folder not listed yet is listed now.
bool listings_miss_changes(base::FolderListings& listings,
                           const InputScope& scope,
                           const NameSet& added,
                           const NameSet& deleted) {
  for (const NameSet* paths : {&added, &deleted}) {
    const bool came = paths == &added;
    for (const std::string& tracked : *paths) {
      const std::string path = resolve_tracked_path(scope, tracked).first;
      const std::optional<std::string> folder = parent_folder(path);
      const std::optional<std::string> key = folder ? base::listing_key(*folder) : std::nullopt;
      if (!key) {
        continue;
      }
      const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
      const base::FolderListing& listing = listings.listing(*key);
      const bool held = std::any_of(listing.entries.begin(), listing.entries.end(),
                                    [name](const base::FolderEntry& e) { return e.name == name; });
      if (listing.error == 0 && held != came) {
        return true;
      }
    }
  }
  return false;
}

// The kept extraction taken whole when no key is to be read again, unless `walk_again`: then it
// is extracted anew all the same, which walks its file set again and reads what came.
LanguagePlan plan_language_rereading(const std::vector<std::string>& keys,
                                     const TrackedKeys& map,
                                     std::optional<model::Extraction> kept,
                                     bool walk_again = false) {
  if (keys.empty() && !walk_again) {
    return Reuse{std::move(kept)};
  }
  const std::unordered_set<std::string_view> listed(keys.begin(), keys.end());
  run::PriorPrevious previous;
  previous.changed = keys;
  previous.kept.reserve(map.keys.size());
  for (std::string_view key : map.keys) {
    if (!listed.contains(key)) {
      previous.kept.emplace_back(key);
    }
  }
  // Last: the views above are into the kept states' keys, which move with them unchanged.
  previous.extraction = kept ? std::move(*kept) : model::Extraction{};
  return previous;
}

run::PriorExtraction prior_of(LanguagePlan plan) {
  if (auto* reuse = std::get_if<Reuse>(&plan)) {
    return run::PriorFinished{std::move(reuse->extraction), std::nullopt};
  }
  if (auto* previous = std::get_if<run::PriorPrevious>(&plan)) {
    return std::move(*previous);
  }
  return run::PriorNothing{};
}

// The TypeScript keys whose kept records stand unchanged: every kept key, every kept key but
// those listed (the few read again, where the kept keys are many), or those listed.
struct UnchangedKeys {
  bool all = false;
  bool all_but_listed = false;
  std::unordered_set<std::string> listed;

  bool contains(const KeptSpans& spans, const std::string& key) const {
    if (all) {
      return true;
    }
    if (all_but_listed) {
      return !listed.contains(key) && spans.typescript_states.contains(key);
    }
    return listed.contains(key);
  }
};

struct ExtractionPlan {
  LanguagePlan typescript = Fresh{};
  LanguagePlan dotnet = Fresh{};
  LanguagePlan python = Fresh{};
  // The TypeScript part has, or is to be made with, no code layer.
  bool typescript_code_unread = false;
};

// Everything the writer of a new extraction owns.
struct ExtractionJob {
  Parts parts;
  run::EffectiveConfiguration configuration;
  std::string working_directory;
  InputScope scope;
  std::string folder;
  Manifest manifest;
  ClockReading clock;
  StringMap known;
  // The digests of the sources the extraction read, with the status each was read at.
  std::shared_ptr<base::ReadDigests> read_digests;
  // The extraction's folder listings, each stamped before it was read.
  std::shared_ptr<base::FolderListings> listings;
  bool compress = false;
  // The kept file's TypeScript records and the keys whose records stand unchanged (all of
  // them when the TypeScript extraction was taken whole), for the writer to copy.
  std::optional<KeptSpans> spans;
  UnchangedKeys unchanged;
  // The worktree's files as git lists them, asked for before the extraction began (see
  // start_status_listing), or none when the writer asks itself.
  std::shared_ptr<Worker<std::optional<NameSet>>> status;
  // Or as the comparison's listing gave them, taken before the extraction too.
  std::optional<NameSet> listed;
  // The inputs as this run's comparison stamped them, and those it digested again: the others
  // stand as recorded, and their states are taken without asking the file system again.
  StampMap compared_stamps;
  NameSet redigested;
  bool compared = false;
};

// Lists the worktree's files through git beside the extraction, when the writer will want
// them. Listing before the walk is the safe order: a file that appears after the listing is
// named by no input and missing from the listing too, so the next run sees it as new; listed
// after the walk, it would count as a file no input depends on, and go unnoticed.
std::shared_ptr<Worker<std::optional<NameSet>>> start_status_listing(const InputScope& scope,
                                                                     model::CacheStrategy s) {
  if (s != model::CacheStrategy::kMetadata || !scope.head) {
    return nullptr;
  }
  return std::make_shared<Worker<std::optional<NameSet>>>(
      [scope]() -> std::optional<NameSet> { return read_git_status(scope); });
}

// The kept texts a job's writer may copy: the records of the unchanged TypeScript sources, and
// every record when the extraction was taken whole.
model::KeptTexts kept_texts_of(const ExtractionJob& job) {
  model::KeptTexts texts;
  const KeptSpans& spans = *job.spans;
  auto text = [&spans](std::pair<std::size_t, std::size_t> span) {
    return spans.bytes.substr(span.first, span.second - span.first);
  };
  texts.module = [&job, &spans, text](const model::Module& m) -> std::optional<std::string_view> {
    if (!job.unchanged.all && (!m.language || !job.unchanged.contains(spans, m.source))) {
      return std::nullopt;
    }
    auto it = spans.typescript_modules.find(m.source);
    return it == spans.typescript_modules.end() ? std::nullopt
                                                : std::optional<std::string_view>(text(it->second));
  };
  texts.state = [&job, &spans, text](const std::string& key) -> std::optional<std::string_view> {
    if (!job.unchanged.contains(spans, key)) {
      return std::nullopt;
    }
    auto it = spans.typescript_states.find(key);
    return it == spans.typescript_states.end() ? std::nullopt
                                               : std::optional<std::string_view>(text(it->second));
  };
  return texts;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `folder` holds a regular file `name` (a link followed), as the run's listing of the
// folder shows it: the extraction listed the source folders before it read them, so the writer
// need not ask the file system about each again. Asked where the listing cannot tell.
bool holds_regular_file(base::FolderListings* listings,
                        const std::string& folder,
                        std::string_view name) {
  if (listings != nullptr) {
    if (std::optional<std::string> key = base::listing_key(folder)) {
      const base::FolderListing& listing = listings->listing(*key);
      if (listing.error == 0) {
        auto entry = std::find_if(listing.entries.begin(), listing.entries.end(),
                                  [name](const base::FolderEntry& e) { return e.name == name; });
        if (entry == listing.entries.end()) {
          return false;
        }
        if (entry->type == DT_LNK) {
          return S_ISREG(entry->target);
        }
        if (entry->type != DT_UNKNOWN) {
          return entry->type == DT_REG;
        }
      }
    }
  }
  return is_regular_file(join_path(folder, std::string(name)));
}

std::string resolved(const InputScope& scope, const std::string& tracked) {
  return resolve_tracked_path(scope, tracked).first;
}

// The components of the folder TypeScript keys are relative to: the base folder, or the
// configured base directory below it.
std::vector<std::string> typescript_root_components(const InputScope& scope,
                                                    const config::Configuration& configuration) {
  std::vector<std::string> root;
  walk_components(root, scope.paths.base_folder);
  if (configuration.typescript.base_dir) {
    walk_components(root, *configuration.typescript.base_dir);
  }
  return root;
}

// Whether the tracked folder is the one TypeScript keys are relative to.
bool is_typescript_root(const InputScope& scope,
                        const config::Configuration& configuration,
                        std::string_view tracked) {
  std::vector<std::string> folder;
  walk_components(folder, resolve_tracked_path(scope, tracked).first);
  return folder == typescript_root_components(scope, configuration);
}

// The TypeScript state key of a tracked path (relative to the configured baseDir), when that
// key names the path back.
std::optional<std::string> tracked_path_to_typescript_key(
    const InputScope& scope, const config::Configuration& configuration, std::string_view tracked) {
  const std::vector<std::string> root = typescript_root_components(scope, configuration);
  std::vector<std::string> file;
  walk_components(file, resolve_tracked_path(scope, tracked).first);
  std::size_t common = 0;
  while (common < root.size() && common < file.size() && root[common] == file[common]) {
    ++common;
  }
  std::string key;
  for (std::size_t i = common; i < root.size(); ++i) {
    key += "../";
  }
  for (std::size_t i = common; i < file.size(); ++i) {
    key += file[i];
    key += '/';
  }
  if (key.empty()) {
    return std::nullopt;
  }
  key.pop_back();
  if (typescript_key_to_tracked_path(scope, configuration, key) != tracked) {
    return std::nullopt;
  }
  return key;
}

// Whether a file that came or went is a TypeScript or JavaScript source the extraction can
// take in alone: no manifest or project file, whose change may move every resolution.
bool is_plain_typescript_source(std::string_view tracked) {
  static constexpr std::string_view kExtensions[] = {"ts", "tsx", "mts", "cts",
                                                     "js", "jsx", "mjs", "cjs"};
  if (run::is_watched_input_file(tracked)) {
    return false;
  }
  const std::string_view ext = last_extension(tracked);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [ext](std::string_view e) { return e == ext; });
}

// Whether a watched file is a tsconfig or a jsconfig.
bool is_compiler_configuration(std::string_view tracked) {
  const std::size_t slash = tracked.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? tracked : tracked.substr(slash + 1);
  return (name.starts_with("tsconfig") || name.starts_with("jsconfig")) && name.ends_with(".json");
}

// Whether a watched file is one that only TypeScript and JavaScript resolution reads (a
// tsconfig, a jsconfig, a package manifest): the extraction takes its change in by resolving
// the kept files' imports again, or reads them all again should it change how they read.
bool is_typescript_manifest(std::string_view tracked) {
  const std::size_t slash = tracked.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? tracked : tracked.substr(slash + 1);
  return name == "package.json" || is_compiler_configuration(name);
}

// The inputs whose content no extraction under this configuration reads, for the comparison
// to pass over: every tsconfig and jsconfig while no option names one and no sidecar or bundler
// configuration reads the sources, since only a named compiler configuration (and what it
// extends) feeds resolution or parsing. Its state is still recorded, and its coming or going
// still counts. None when everything may be read.
std::function<bool(std::string_view)> inputs_left_unread(
    const run::EffectiveConfiguration& configuration) {
  const model::TypeScriptOptions& ts = configuration.config.typescript;
  if (ts.ts_config || ts.babel_config || ts.webpack_config || configuration.webpack_resolution ||
      configuration.sidecar) {
    return {};
  }
  return [](std::string_view tracked) { return is_compiler_configuration(tracked); };
}

// The manifests that an extraction under this configuration reads only where its kept manifest
// records them: the package manifests and compiler configurations, which only TypeScript and
// JavaScript resolution reads, and then only those above a source, looked up by an import or on
// the chain of the named tsconfig, each of which the writer records. A bundler configuration,
// Babel or the sidecar may read any of them: none then.
std::function<bool(std::string_view)> manifests_read_only_when_recorded(
    const run::EffectiveConfiguration& configuration) {
  const model::TypeScriptOptions& ts = configuration.config.typescript;
  if (ts.babel_config || ts.webpack_config || configuration.webpack_resolution ||
      configuration.sidecar) {
    return {};
  }
  return [](std::string_view tracked) { return is_typescript_manifest(tracked); };
}

// The TypeScript keys a folder's changed listing may stand for, beside the sources that came
// or went, which are told apart: every file in it now that is no source (an import may land on
// any file), and every file a module resolved to there that is gone. None when the folder's
// key is not known.
std::optional<std::vector<std::string>> folder_listing_keys(
    const InputScope& scope,
    const config::Configuration& configuration,
    const model::Extraction& ts,
    std::string_view tracked_folder) {
  std::string_view bare = tracked_folder;
  while (bare.ends_with('/')) {
    bare.remove_suffix(1);
  }
  std::optional<std::string> folder_key =
      bare.empty() ? std::optional<std::string>()
                   : tracked_path_to_typescript_key(scope, configuration, bare);
  if (!folder_key && is_typescript_root(scope, configuration, bare)) {
    // The folder the keys are taken from (the base folder, say): its files' keys are their names.
    folder_key.emplace();
  }
  if (!folder_key) {
    return std::nullopt;
  }
  const std::string prefix = folder_key->empty() ? std::string() : *folder_key + "/";
  std::vector<std::string> out;
  std::error_code ec;
  const std::string folder = resolve_tracked_path(scope, bare).first;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) {
      continue;
    }
    std::string key = prefix + it->path().filename().string();
    if (!ts.files.contains(key)) {
      out.push_back(std::move(key));
    }
  }
  if (ec) {
    return std::nullopt;
  }
  for (const model::Module& m : ts.modules) {
    if (!m.language) {
      continue;
    }
    for (const model::Dependency& d : m.dependencies) {
      const std::string& target = d.resolved;
      if (d.core_module || !target.starts_with(prefix) ||
          target.find('/', prefix.size()) != std::string::npos) {
        continue;
      }
      if (!is_regular_file(
              resolved(scope, typescript_key_to_tracked_path(scope, configuration, target)))) {
        out.push_back(target);
      }
    }
  }
  return out;
}

void add_discovered(NameSet& into, const InputScope& scope, const dotnet::DiscoveryEntries& found) {
  if (const auto* paths = std::get_if<std::vector<std::filesystem::path>>(&found)) {
    for (const std::filesystem::path& p : *paths) {
      into.insert(run::relative_input_path(scope.paths, p.native()));
    }
  }
}

// What a compiled extraction's check of the build against its sources read: the sources the
// modules stand for (which may have gone since the build), and the projects' folders with the
// .cs files in them, whose listings tell a file added since the build.
// Whether a path names a source file of one of the languages read, by its extension.
bool names_source_file(std::string_view path) {
  static constexpr std::array<std::string_view, 12> kSourceExtensions = {
      ".py", ".pyi", ".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs", ".vue", ".cs"};
  return std::any_of(kSourceExtensions.begin(), kSourceExtensions.end(),
                     [&](std::string_view e) { return path.ends_with(e); });
}

// Whether a tracked path names an entry now (a link counts, whatever it leads to).
bool tracked_path_exists(const InputScope& scope, std::string_view tracked) {
  struct stat st {};
  return ::lstat(resolve_tracked_path(scope, tracked).first.c_str(), &st) == 0;
}

void add_build_state_inputs(NameSet& watched,
                            NameSet& optional,
                            const InputScope& scope,
                            const model::Extraction& extraction,
                            const dotnet::DiscoveryEntries& found) {
  for (const model::Module& m : extraction.modules) {
    if (m.source.ends_with(".cs") && !m.source.starts_with('/')) {
      optional.insert(key_to_tracked_path(scope, m.source));
    }
  }
  const auto* projects = std::get_if<std::vector<std::filesystem::path>>(&found);
  if (projects == nullptr) {
    return;
  }
  dotnet::BuildStateInputs read = dotnet::build_state_inputs(*projects);
  for (const std::filesystem::path& folder : read.folders) {
    std::string tracked = run::relative_input_path(scope.paths, folder.native());
    if (tracked.empty() || tracked == ".") {
      tracked.clear();
    }
    watched.insert(tracked + "/");
  }
  for (const std::filesystem::path& file : read.files) {
    watched.insert(run::relative_input_path(scope.paths, file.native()));
  }
}

// The inputs of a new extraction, their states, and the kept file with its manifest.
WriterOutcome write_extraction_cache(ExtractionJob& job, const ReferenceNamed& named) {
  const InputScope& scope = job.scope;
  const config::Configuration& configuration = job.configuration.config;
  NameSet watched;   // the required inputs
  NameSet optional;  // inputs that may be absent
  const std::string& top = scope.paths.top_level;

  // What is read of the states below is taken first: the kept file is streamed beside the
  // rest, and streaming sets the states aside while it runs.
  std::vector<std::string> typescript_keys;
  std::vector<std::string> typescript_tracked;  // each key's tracked path, in the same order
  FileStates source_states;                     // the states of the TypeScript sources
  // The states of the names resolution looked up, with those taken as required (the folders).
  FileStates lookup_states;
  NameSet listed_early;
  if (job.parts.typescript) {
    typescript_keys.reserve(job.parts.typescript->files.size());
    for (const auto& [key, state] : job.parts.typescript->files) {
      typescript_keys.push_back(key);
    }
  }
  // So are the Python sources' keys and the folders the TypeScript walk read, which the
  // streaming sets aside as well.
  std::vector<std::string> python_keys;
  if (job.parts.python) {
    python_keys.reserve(job.parts.python->files.size());
    for (const auto& [key, state] : job.parts.python->files) {
      python_keys.push_back(key);
    }
  }
  std::vector<model::PathString> walked_folders;
  if (job.parts.typescript && job.parts.typescript->walk) {
    walked_folders = job.parts.typescript->walk->folders;
  }
  for (const std::optional<model::Extraction>* part : {&job.parts.python, &job.parts.dotnet}) {
    if (*part) {
      for (const auto& [key, state] : (*part)->files) {
        watched.insert(key_to_tracked_path(scope, key));
      }
    }
  }
  if (job.parts.dotnet) {
    const std::filesystem::path root(job.working_directory.empty() ? "." : job.working_directory);
    config::DotnetOptions options = configuration.dotnet.value_or(config::DotnetOptions{});
    // The solution and project files, found once for both uses below.
    std::optional<dotnet::DiscoveryEntries> input_files;
    auto discovered_inputs = [&]() -> const dotnet::DiscoveryEntries& {
      if (!input_files) {
        input_files = dotnet::collect_dotnet_input_files(root, options);
      }
      return *input_files;
    };
    if (!reads_dotnet_source(configuration)) {
      add_discovered(watched, scope, dotnet::collect_dotnet_watch_paths(root, options));
      add_build_state_inputs(watched, optional, scope, *job.parts.dotnet, discovered_inputs());
    }
    if (std::optional<std::vector<std::filesystem::path>> kept =
            dotnet::collect_kept_source_paths(root, job.parts.dotnet->files)) {
      for (const std::filesystem::path& p : *kept) {
        watched.insert(run::relative_input_path(scope.paths, p.native()));
      }
    } else {
      add_discovered(watched, scope, discovered_inputs());
    }
  }
  // The two git listings the writer reads are asked for at once, beside each other and beside
  // the rest of its work: each takes about as long as a small tree's whole extraction. Both are
  // still asked after the extraction ended, so a file or ignored folder that appeared while it
  // ran is listed.
  const bool git_listed = job.manifest.strategy == model::CacheStrategy::kMetadata && scope.head;
  std::optional<Worker<std::optional<NameSet>>> ignoring;
  // A run that took the worktree's untracked files from its comparison, or asked git for them
  // before the extraction began, lists git's index instead, which is read rather than walked: a
  // source that is in neither is the only kind an ignored path can hold, and only with one are
  // the ignored paths listed (later, below). Git walks the whole worktree for those, which a
  // first run would otherwise wait for after its answer is ready.
  std::optional<Worker<std::optional<NameSet>>> indexed;
  if (git_listed && (job.listed || job.status)) {
    indexed.emplace([&scope]() { return read_git_index(scope); });
  } else if (git_listed) {
    ignoring.emplace([&scope]() { return read_git_ignored(scope); });
    if (!job.status && !job.listed) {
      job.status = start_status_listing(scope, job.manifest.strategy);
    }
  }
  StandingInputs standing_inputs{&job.compared_stamps, &job.redigested};
  const StandingInputs* standing = job.compared ? &standing_inputs : nullptr;
  std::optional<model::KeptTexts> kept;
  if (job.spans) {
    kept = kept_texts_of(job);
  }
  const model::KeptTexts* kept_texts = kept ? &*kept : nullptr;
  auto stream = [&job, kept_texts]() {
    return stream_extraction_file(job.folder, job.parts, job.compress, kept_texts);
  };
  std::optional<Worker<StreamedExtraction>> streaming;
  streaming.emplace(stream);

  if (const std::optional<model::Extraction>& ts = job.parts.typescript) {
    // The sources, and every package.json above them inside the repository; beside them, the
    // names the resolution of their imports looked up: folders whose listing decides a
    // relative import, and names above the repository or in `node_modules` folders. Each is a
    // sweep over every source, and the writer is what a run that read few files waits for.
    // The sources' own states are taken beside those sweeps: each asks the file system about
    // every source once.
    ResolutionInputs looked_up;
    std::vector<std::string> manifests;
    tbb::parallel_invoke(
        [&] {
          // Each source's tracked path and folder on the pool; then each distinct folder is
          // climbed from once, most of them stopping at once at a folder climbed already.
          typescript_tracked.resize(typescript_keys.size());
          std::vector<std::string> source_folders(typescript_keys.size());
          tbb::parallel_for(std::size_t{0}, typescript_keys.size(), [&](std::size_t i) {
            typescript_tracked[i] =
                typescript_key_to_tracked_path(scope, configuration, typescript_keys[i]);
            if (std::optional<std::string> folder =
                    parent_folder(resolved(scope, typescript_tracked[i]))) {
              source_folders[i] = std::move(*folder);
            }
          });
          tbb::parallel_sort(source_folders.begin(), source_folders.end());
          source_folders.erase(std::unique(source_folders.begin(), source_folders.end()),
                               source_folders.end());
          std::set<std::string> visited;
          std::vector<std::string> folders;
          for (const std::string& leaf : source_folders) {
            std::optional<std::string> folder =
                leaf.empty() ? std::nullopt : std::optional<std::string>(leaf);
            while (folder && run::path_is_within(*folder, top) && visited.insert(*folder).second) {
              folders.push_back(*folder);
              if (*folder == "/" || *folder == top) {
                break;
              }
              folder = parent_folder(*folder);
            }
          }
          manifests.resize(folders.size());
          tbb::parallel_for(std::size_t{0}, folders.size(), [&](std::size_t i) {
            if (holds_regular_file(job.listings.get(), folders[i], "package.json")) {
              manifests[i] =
                  run::relative_input_path(scope.paths, join_path(folders[i], "package.json"));
            }
          });
          source_states = compute_file_states(
              scope, NameSet(typescript_tracked.begin(), typescript_tracked.end()), {}, job.known,
              job.manifest.strategy, job.clock, job.read_digests.get(), job.listings.get(),
              standing);
        },
        [&] {
          looked_up = collect_resolution_inputs(scope, *ts, nullptr, job.listings.get());
          lookup_states = compute_file_states(scope, looked_up.listed, looked_up.named, job.known,
                                              job.manifest.strategy, job.clock,
                                              job.read_digests.get(), job.listings.get(), standing);
          listed_early = looked_up.listed;
        });
    // The sources themselves are required inputs whose states were taken above: they stay out
    // of the sets whose states are taken below, and are looked up in `source_states` instead.
    for (std::string& m : manifests) {
      if (!m.empty()) {
        watched.insert(std::move(m));
      }
    }
    watched.merge(looked_up.listed);
    optional.merge(looked_up.named);
    for (const std::string& p :
         ts::collect_js_watch_paths(configuration.typescript, job.working_directory)) {
      std::string path = !p.empty() && p.front() == '/' ? p : join_path(job.working_directory, p);
      watched.insert(run::relative_input_path(scope.paths, path));
    }
  }
  // A source git ignores (generated code, say) is in no status listing, so a file added beside
  // it would go unnoticed: the listing of its folder is tracked.
  std::optional<NameSet> ignored;
  if (indexed) {
    if (job.status) {
      // Asked before the walk, as the comparison's listing is: it stands for that one below.
      Result<std::optional<NameSet>> early = job.status->join();
      job.status.reset();
      if (early && *early) {
        job.listed = std::move(**early);
      }
    }
    Result<std::optional<NameSet>> joined = indexed->join();
    const NameSet* in_index = joined && *joined ? &**joined : nullptr;
    auto unlisted = [&](const std::string& tracked) {
      return !in_index->contains(tracked) && !job.listed->contains(tracked) &&
             !is_outside_repository(scope, tracked);
    };
    bool may_be_ignored =
        in_index == nullptr || !job.listed ||
        std::any_of(typescript_tracked.begin(), typescript_tracked.end(), unlisted);
    if (!may_be_ignored) {
      for (const std::string& key : python_keys) {
        if (unlisted(key_to_tracked_path(scope, key))) {
          may_be_ignored = true;
          break;
        }
      }
    }
    if (may_be_ignored) {
      ignored = read_git_ignored(scope);
    }
  } else if (ignoring) {
    Result<std::optional<NameSet>> joined = ignoring->join();
    ignored = joined ? std::move(*joined) : read_git_ignored(scope);
  }
  if (ignored && !ignored->empty()) {
    auto is_ignored = [&ignored](const std::string& tracked) {
      for (std::size_t slash = tracked.find('/'); slash != std::string::npos;
           slash = tracked.find('/', slash + 1)) {
        if (ignored->contains(tracked.substr(0, slash + 1))) {
          return true;
        }
      }
      return ignored->contains(tracked);
    };
    auto watch_folder_of = [&](const std::string& tracked) {
      if (!is_ignored(tracked)) {
        return;
      }
      std::optional<std::string> folder = parent_folder(resolved(scope, tracked));
      if (!folder) {
        return;
      }
      std::string listed = run::relative_input_path(scope.paths, *folder);
      while (listed.ends_with('/')) {
        listed.pop_back();
      }
      watched.insert(listed + "/");
    };
    for (const std::string& tracked : typescript_tracked) {
      watch_folder_of(tracked);
    }
    for (const std::string& key : python_keys) {
      watch_folder_of(key_to_tracked_path(scope, key));
    }
  }
  // Nor is an entry git ignores: a folder made since in a folder the walk read (ignored or not,
  // below an ignored one or not) may hold sources the walk would find, and git lists none of
  // them. Every folder the walk read inside the repository is watched, so that a new entry
  // there changes its listing and the next run walks again; the base folder ("/") and the one
  // holding the cache folder too, whose listings leave out the entries the run makes there
  // itself (a first run makes the cache's folders after the walk listed their parent).
  if (!walked_folders.empty()) {
    for (const model::PathString& folder : walked_folders) {
      std::string tracked = run::relative_input_path(scope.paths, folder);
      while (tracked.ends_with('/')) {
        tracked.pop_back();
      }
      if (tracked == ".") {
        tracked.clear();
      }
      if (run::is_ignored_change_path(scope.paths, tracked) ||
          is_lookup_input(scope, tracked + "/")) {
        continue;
      }
      watched.insert(tracked + "/");
    }
  }
  std::vector<std::string> candidates =
      collect_config_file_stamps(top, job.working_directory, job.configuration);
  for (const std::string& c : candidates) {
    if (is_regular_file(c)) {
      watched.insert(run::relative_input_path(scope.paths, c));
    }
  }

  // Files of the worktree that no input names: a later run does not count them as changed.
  std::optional<NameSet> listed;
  if (job.status) {
    Result<std::optional<NameSet>> early = job.status->join();
    listed = early ? std::move(*early) : read_git_status(scope);
  } else if (job.listed) {
    listed = std::move(job.listed);
  } else if (git_listed) {
    listed = read_git_status(scope);
  }
  if (!listed) {
    NameSet inputs = watched;
    inputs.insert(typescript_tracked.begin(), typescript_tracked.end());
    listed = scan_from_common_folder(scope, inputs, job.listings.get());
  }
  NameSet extra;
  const std::function<bool(std::string_view)> unread_manifest =
      manifests_read_only_when_recorded(job.configuration);
  for (const std::string& p : *listed) {
    if (watched.count(p) > 0 || source_states.inputs.contains(p)) {
      continue;
    }
    // A source that went while the run read the tree is absent, not an entry that stays as it
    // was: the same name made again must make the next run read it.
    if (!run::is_watched_input_file(p) && names_source_file(p) && !tracked_path_exists(scope, p)) {
      continue;
    }
    // A file no input names may change freely; so may a manifest that nothing read (one beside
    // no source, say): its edits are no change.
    if (!run::is_watched_input_file(p) ||
        (unread_manifest && unread_manifest(p) && !optional.contains(p))) {
      extra.insert(p);
    } else if (!is_outside_repository(scope, p)) {
      // A manifest or project file no input names (a tsconfig that nothing extends, say) is
      // kept as one that may go: else a later run would find it added, every time.
      optional.insert(p);
    }
  }

  // The candidates again, present or not, and the package managers' state files.
  for (const std::string& c : candidates) {
    optional.insert(run::relative_input_path(scope.paths, c));
  }
  for (const std::string& folder : {top, job.working_directory}) {
    for (std::string_view name : {"node_modules/.package-lock.json", "node_modules/.modules.yaml",
                                  "node_modules/.yarn-state.yml"}) {
      optional.insert(run::relative_input_path(scope.paths, join_path(folder, name)));
    }
  }

  // Those of the sources were taken above; a source is a required input, whatever else names it.
  for (NameSet* inputs : {&watched, &optional}) {
    for (auto it = inputs->begin(); it != inputs->end();) {
      it = source_states.inputs.contains(*it) ? inputs->erase(it) : std::next(it);
    }
  }
  // So were those of the names looked up, which stand where each is still required or optional
  // as it was taken (a name that something else requires is taken again below).
  for (auto it = lookup_states.inputs.begin(); it != lookup_states.inputs.end();) {
    const std::string& path = it->first;
    if (source_states.inputs.contains(path) ||
        watched.contains(path) != listed_early.contains(path)) {
      lookup_states.stamps.erase(path);
      it = lookup_states.inputs.erase(it);
      continue;
    }
    watched.erase(path);
    optional.erase(path);
    ++it;
  }
  FileStates others =
      compute_file_states(scope, watched, optional, job.known, job.manifest.strategy, job.clock,
                          job.read_digests.get(), job.listings.get(), standing);
  // The three hold no path twice: the fewer entries are moved into the sources' maps, which
  // hold the most.
  FileStates states = std::move(source_states);
  states.inputs.merge(others.inputs);
  states.stamps.merge(others.stamps);
  states.inputs.merge(lookup_states.inputs);
  states.stamps.merge(lookup_states.stamps);
  job.manifest.inputs = std::move(states.inputs);
  job.manifest.stamps = std::move(states.stamps);
  job.manifest.watched = std::move(extra);
  Result<StreamedExtraction> streamed = streaming->join();
  streaming.reset();
  ExtractionWrite written =
      settle_extraction_files(job.folder, std::move(job.manifest),
                              streamed ? std::move(*streamed) : stream(), job.compress, named);
  // The sets the states were taken from, and the manifest as written, are handed over rather
  // than freed here: the next link of the chain, which the answer waits for, waits for this one.
  base::dispose(std::move(watched), std::move(optional), std::move(typescript_keys),
                std::move(typescript_tracked), std::move(others), std::move(lookup_states),
                std::move(listed_early), std::move(ignored), std::move(listed));
  if (written.error) {
    return WriterOutcome{std::nullopt, written.error->text()};
  }
  WriterOutcome out{written.manifest->extraction, std::nullopt};
  base::dispose(std::move(*written.manifest));
  return out;
}

// The shared part of one run: what every extraction and the writer need.
struct RunFrame {
  const RunContext* context;
  const run::EffectiveConfiguration* configuration;
  const std::vector<std::string>* paths;
  std::string folder;
  InputScope scope;
  Manifest manifest;
  ClockReading clock;
  bool compress = false;
  const std::optional<std::string>* report_key = nullptr;
  const CacheUseKnown* on_use = nullptr;
  const KeptGraphHeld* held = nullptr;
  bool code_unread = false;  // the run reads no code layer
  WriterStart writer_start = WriterStart::kAtOnce;
  // The TypeScript context prepared for the probe, through listings of its own.
  std::shared_ptr<run::PreparedJavaScript> typescript;
};

// Puts the graph of the parts into `out`, or the error of putting it together with its
// warnings; false on the error.
bool assemble_into(CachedExtraction& out, const RunFrame& frame, run::Parts parts) {
  run::ExtractResult<run::AssembledGraph> graph =
      run::assemble_graph_document(frame.configuration->config, std::move(parts));
  if (!graph.has_value()) {
    out.error = run::RunError::extraction(*graph.error);
    for (const model::Warning& w : graph.warnings) {
      out.error->warnings.push_back(run::warning_text(w));
    }
    return false;
  }
  out.graph = std::move(graph.value);
  return true;
}

void tell_use(const RunFrame& frame, const CacheUse& use) {
  if (frame.on_use != nullptr && *frame.on_use) {
    (*frame.on_use)(use);
  }
}

// What a language read again must give back for the kept file to come out the same, byte for
// byte: the kept records of the files read again and the sizes and small fields of the rest.
// The records of the files not read again are the kept ones by the incremental run's own
// contract, so they need no comparing.
struct RereadWitness {
  std::unordered_set<std::string> keys;
  // The kept modules and states of the keys, copied on the pool: after a manifest changed, the
  // keys are every source. The views are into the modules' sources and into `keys`.
  std::vector<model::Module> modules;
  std::unordered_map<std::string_view, std::size_t> module_at;
  std::vector<model::FileState> states;
  std::unordered_map<std::string_view, std::size_t> state_at;
  std::size_t module_count = 0;
  std::size_t state_count = 0;
  model::Receipt inspected;
  std::vector<model::Warning> warnings;
  std::optional<model::SidecarReceipt> sidecar;
  bool code_in_states = false;
};

// None when the kept part holds a code layer of its own, which is too large to compare.
std::optional<RereadWitness> take_witness(const model::Extraction& kept,
                                          const std::vector<std::string>& keys,
                                          bool code_in_states) {
  if (kept.code || kept.walk) {
    return std::nullopt;
  }
  RereadWitness w;
  w.keys.reserve(keys.size());
  w.keys.insert(keys.begin(), keys.end());
  std::vector<const model::Module*> modules;
  for (const model::Module& m : kept.modules) {
    if (w.keys.contains(m.source)) {
      modules.push_back(&m);
    }
  }
  std::vector<std::pair<std::string_view, const model::FileState*>> states;
  for (const std::string& key : w.keys) {
    if (auto it = kept.files.find(key); it != kept.files.end()) {
      states.emplace_back(key, &it->second);
    }
  }
  w.modules.resize(modules.size());
  w.states.resize(states.size());
  tbb::parallel_for(std::size_t{0}, std::max(modules.size(), states.size()), [&](std::size_t i) {
    if (i < modules.size()) {
      w.modules[i] = *modules[i];
    }
    if (i < states.size()) {
      w.states[i] = *states[i].second;
    }
  });
  w.module_at.reserve(modules.size());
  for (std::size_t i = 0; i != w.modules.size(); ++i) {
    w.module_at.emplace(w.modules[i].source, i);
  }
  w.state_at.reserve(states.size());
  for (std::size_t i = 0; i != states.size(); ++i) {
    w.state_at.emplace(states[i].first, i);
  }
  w.module_count = kept.modules.size();
  w.state_count = kept.files.size();
  w.inspected = kept.inspected;
  w.warnings = kept.warnings;
  w.sidecar = kept.sidecar;
  w.code_in_states = code_in_states;
  return w;
}

// `code_in_states`: the new extraction's code layer is left to be merged from its states.
bool witness_holds(const RereadWitness& w,
                   const std::optional<model::Extraction>& now,
                   bool code_in_states) {
  if (!now || now->modules.size() != w.module_count || now->files.size() != w.state_count ||
      !(now->inspected == w.inspected) || now->warnings != w.warnings ||
      now->sidecar != w.sidecar) {
    return false;
  }
  // The writer keeps a TypeScript code layer in the states exactly when every source has one.
  if (w.code_in_states) {
    if (!now->code && !code_in_states) {
      return false;
    }
    for (const model::Module& m : now->modules) {
      if (m.language && !now->files.contains(m.source)) {
        return false;
      }
    }
  } else if (now->code || code_in_states) {
    return false;
  }
  std::size_t found = 0;
  for (const model::Module& m : now->modules) {
    if (w.keys.contains(m.source)) {
      auto kept = w.module_at.find(m.source);
      if (kept == w.module_at.end() || !(w.modules[kept->second] == m)) {
        return false;
      }
      ++found;
    }
  }
  if (found != w.module_at.size()) {
    return false;
  }
  for (const std::string& key : w.keys) {
    auto kept = w.state_at.find(key);
    auto fresh = now->files.find(key);
    if ((kept == w.state_at.end()) != (fresh == now->files.end()) ||
        (fresh != now->files.end() && !(w.states[kept->second] == fresh->second))) {
      return false;
    }
  }
  return true;
}

// An incremental run whose outcome may prove equal to the kept extraction: the witnesses of the
// languages read again, the manifests to rewrite then, and the changed paths with the stamps
// they were digested under.
struct SameFileCheck {
  std::optional<RereadWitness> typescript;
  std::optional<RereadWitness> python;
  const Manifest* kept = nullptr;  // the run's own, which outlives the check
  // Without its inputs, which are the extraction's known states until the check holds.
  Manifest refreshed;
  StampMap changed;  // each changed path with the stamp it was digested under
};

// Whether the parts would be written as the kept file's very bytes, and every changed path is
// still as it was digested (so the refreshed manifest records what was read).
bool same_file(const SameFileCheck& check,
               const StringMap& inputs,
               const run::Parts& parts,
               const InputScope& scope,
               const ClockReading& clock) {
  if ((check.typescript &&
       !witness_holds(*check.typescript, parts.typescript, parts.typescript_code_in_states)) ||
      (check.python && !witness_holds(*check.python, parts.python, false))) {
    return false;
  }
  for (const auto& [path, stamp] : check.changed) {
    if (!inputs.contains(path)) {
      return false;
    }
    std::optional<InputStamp> now = stamp_input_metadata(scope, path);
    if (!now || *now != stamp || !is_settled_time(now->second, clock)) {
      return false;
    }
  }
  return true;
}

// Runs the extractors as the plan says, assembles the document and starts the writer. When the
// outcome proves equal to the kept extraction, the kept file stands: only the manifest is
// rewritten, and a kept evaluation under the kept file's digest is offered beside the graph.
// What the writer may copy from the kept file (see ExtractionJob).
struct KeptCopy {
  std::string kept_file;  // the kept file's path, for a miss met late
  DigestCheck digest;     // the wait for the kept file's digest, when it is still to come
  std::optional<KeptSpans> spans;
  UnchangedKeys unchanged;
  // The unchanged keys are those whose kept outcomes the TypeScript extraction took over, which
  // only it can tell (the file set changed, so any file may have been read again).
  bool unchanged_as_taken_over = false;
  // The worktree's new files as the comparison's git listing gave them (see ExtractionJob).
  std::optional<NameSet> listed;
  // The comparison's stamps, unless the same-file check holds them, and the inputs it digested
  // again (see ExtractionJob); with metadata stamps only.
  std::optional<StampMap> compared_stamps;
  std::optional<NameSet> redigested;
  // The stamped folder listings the comparison stamped the recorded folders from, for the
  // extraction to read rather than list the folders again.
  std::shared_ptr<base::FolderListings> listings;
};

CachedExtraction in_full(const RunFrame& frame, std::string reason, StringMap known = {});

// A first run's frame being set up beside its extraction (see first_extraction): `finish`
// waits for it and gives the status listing begun once the scope was known.
struct FrameSetUp {
  std::function<std::shared_ptr<Worker<std::optional<NameSet>>>()> finish;
};

// With `setting_up`, the frame is whole only once that has ended: until then only its context,
// configuration, paths, clock and callbacks are read.
CachedExtraction extract_and_keep(const RunFrame& frame,
                                  ExtractionPlan plan,
                                  CacheUse use,
                                  StringMap known,
                                  std::optional<SameFileCheck> same = std::nullopt,
                                  KeptCopy copy = {},
                                  FrameSetUp* setting_up = nullptr) {
  tell_use(frame, use);
  CachedExtraction out;
  out.use = std::move(use);
  const bool code_unread = plan.typescript_code_unread;
  run::PriorParts prior;
  prior.typescript_code_unread = code_unread;
  prior.typescript = prior_of(std::move(plan.typescript));
  prior.dotnet = prior_of(std::move(plan.dotnet));
  prior.python = prior_of(std::move(plan.python));
  prior.keep_file_states = true;
  // The writer watches the folders the walk read (write_extraction_cache); the walk is never
  // written into the kept file.
  prior.keep_walk = true;
  auto read_digests = std::make_shared<base::ReadDigests>();
  prior.read_digests = read_digests;
  std::shared_ptr<base::FolderListings> listings =
      copy.listings ? std::move(copy.listings) : std::make_shared<base::FolderListings>(true);
  prior.listings = listings;
  // What the outcome was made from (the listings, the kept file's spans, the inputs' stamps) is
  // handed over once it is made, rather than freed before the answer.
  base::AtScopeEnd handed_over([&] {
    base::dispose(std::move(listings), std::move(read_digests), std::move(known),
                  std::move(copy.spans), std::move(copy.unchanged), std::move(copy.listed),
                  std::move(copy.listings), std::move(copy.compared_stamps),
                  std::move(copy.redigested));
  });
  // Wanted unless the outcome may prove equal to the kept file: a run that reads a few files
  // again to find that out does not pay for it.
  std::shared_ptr<Worker<std::optional<NameSet>>> status;
  if (setting_up == nullptr && !same && !copy.listed) {
    status = start_status_listing(frame.scope, frame.manifest.strategy);
  }
  run::ExtractResult<run::Parts> parts = run::run_language_extractors(
      *frame.context, *frame.configuration, *frame.paths, std::move(prior));
  if (setting_up != nullptr) {
    status = setting_up->finish();
  }
  if (copy.unchanged_as_taken_over) {
    copy.unchanged = UnchangedKeys{};
    if (parts.has_value() && parts.value->typescript_taken_over) {
      copy.unchanged.listed.insert(parts.value->typescript_taken_over->begin(),
                                   parts.value->typescript_taken_over->end());
    } else {
      copy.spans.reset();
    }
  }
  // The states taken over unchanged may still lack the code records they were read without:
  // a merge of the layer from the states reads those from the kept texts on the way, and does
  // not keep them (the writer copies the kept texts of those states).
  ts::KeptCodeText texts;
  if (copy.spans) {
    texts = [&copy](const std::string& key) -> std::optional<std::string_view> {
      if (!copy.unchanged.contains(*copy.spans, key)) {
        return std::nullopt;
      }
      return kept_code_text(*copy.spans, key);
    };
  }
  // A layer left to the states that the run will read (the re-read did not give the kept file
  // back) is merged on the pool while the kept file's digest is still being computed; like
  // everything else taken from the kept file, it counts only once the digest matched.
  std::optional<bool> merged_early;
  tbb::task_group early;
  if (copy.digest && parts.has_value() && parts.value->typescript_code_in_states &&
      parts.value->typescript &&
      !(same && same_file(*same, known, *parts.value, frame.scope, frame.clock))) {
    early.run([&] { merged_early = ts::rebuild_code_layer(*parts.value->typescript, texts); });
  }
  // What the run took from the kept file counts only now that its digest matched.
  if (copy.digest) {
    std::optional<CacheMiss> miss = copy.digest();
    early.wait();
    if (miss) {
      return in_full(frame, cache_entry_miss_text(*miss));
    }
  }
  if (!parts.has_value()) {
    out.error = run::RunError::extraction(*parts.error);
    return out;
  }
  // Read again as it was kept: a kept evaluation under the kept file's digest serves the run
  // without a graph (should it prove unreadable, the run extracts again, and the manifest
  // rewritten meanwhile lets that take the kept file whole).
  const bool same_kept = same && same_file(*same, known, *parts.value, frame.scope, frame.clock);
  if (same_kept && frame.report_key && *frame.report_key) {
    std::string evaluation_key = chained_key(**frame.report_key, same->kept->extraction);
    if (probe_evaluated_cache(frame.folder, evaluation_key)) {
      out.kept = KeptEvaluation{frame.folder, std::move(evaluation_key), frame.compress};
      same->refreshed.inputs = std::move(known);
      out.writer = spawn_manifest_rewrite(*same->kept, std::move(same->refreshed), frame.folder);
      base::dispose(std::move(*parts.value));
      return out;
    }
  }
  // So does a graph the caller holds, assembled from the kept file.
  if (same_kept && frame.held != nullptr && *frame.held && (*frame.held)(same->kept->extraction)) {
    out.kept_stands = same->kept->extraction;
    // The manifest records the inputs as this run read them, as when the kept evaluation serves.
    same->refreshed.inputs = std::move(known);
    out.writer = spawn_manifest_rewrite(*same->kept, std::move(same->refreshed), frame.folder);
    base::dispose(std::move(*parts.value));
    return out;
  }
  // Past this point the code layer is read: one left to the states is merged from them now,
  // unless that was done above.
  if (parts.value->typescript_code_in_states) {
    parts.value->typescript_code_in_states = false;
    const bool merged = merged_early ? *merged_early
                                     : parts.value->typescript &&
                                           ts::rebuild_code_layer(*parts.value->typescript, texts);
    if (!merged) {
      CacheMiss miss;
      miss.reason = CacheEntryMiss::Unusable{copy.kept_file + ": a kept code record does not read"};
      return in_full(frame, cache_entry_miss_text(miss), std::move(known));
    }
  }
  // The document gets copies of the parts without their per-file states, which only the
  // writer needs; those are most of the parts' size. A TypeScript code layer that the writer
  // keeps in the states (every source has one), where it asks only whether there is a layer,
  // is handed over whole, and the writer keeps an empty one in its place.
  const std::optional<model::Extraction>& ts_part = parts.value->typescript;
  const bool layer_in_states =
      ts_part && ts_part->code &&
      std::all_of(ts_part->modules.begin(), ts_part->modules.end(), [&](const model::Module& m) {
        return !m.language || ts_part->files.contains(m.source);
      });
  run::Parts for_document;
  // Plain names rather than a structured binding: the lambdas below take them, which clang 14
  // refuses for bindings.
  for (const auto& part : {std::pair{&for_document.typescript, &parts.value->typescript},
                           std::pair{&for_document.dotnet, &parts.value->dotnet},
                           std::pair{&for_document.python, &parts.value->python}}) {
    std::optional<model::Extraction>* to = part.first;
    std::optional<model::Extraction>* from = part.second;
    if (*from) {
      model::Extraction& e = to->emplace();
      const bool hand_over = layer_in_states && from == &parts.value->typescript;
      tbb::parallel_invoke([&] { e.modules = base::copied_on_pool((*from)->modules); },
                           [&] {
                             if (hand_over) {
                               e.code = std::exchange((*from)->code, model::CodeLayer{});
                             } else if ((*from)->code) {
                               e.code = run::copy_code_layer_parallel(*(*from)->code);
                             }
                           });
      e.inspected = (*from)->inspected;
      e.warnings = (*from)->warnings;
      e.sidecar = (*from)->sidecar;
    }
  }
  for_document.empty_reasons = parts.value->empty_reasons;
  if (!assemble_into(out, frame, std::move(for_document))) {
    return out;
  }
  if (same_kept) {
    same->refreshed.inputs = std::move(known);
    out.writer = spawn_manifest_rewrite(*same->kept, std::move(same->refreshed), frame.folder);
    base::dispose(std::move(*parts.value));
    return out;
  }
  auto job = std::make_shared<ExtractionJob>();
  job->parts = Parts{std::move(parts.value->typescript), std::move(parts.value->dotnet),
                     std::move(parts.value->python)};
  job->parts.typescript_code_unread = code_unread && job->parts.typescript.has_value();
  job->configuration = *frame.configuration;
  job->working_directory = frame.context->cwd;
  job->scope = frame.scope;
  job->folder = frame.folder;
  job->manifest = frame.manifest;
  job->clock = frame.clock;
  job->known = std::move(known);
  job->read_digests = std::move(read_digests);
  job->listings = std::move(listings);
  job->compress = frame.compress;
  job->spans = std::move(copy.spans);
  job->unchanged = std::move(copy.unchanged);
  job->status = std::move(status);
  if (frame.manifest.strategy == model::CacheStrategy::kMetadata) {
    job->listed = std::move(copy.listed);
    // The same-file check held the comparison's stamps for a manifest it did not write.
    if (same && copy.redigested) {
      job->compared_stamps = std::move(same->refreshed.stamps);
    } else if (copy.compared_stamps) {
      job->compared_stamps = std::move(*copy.compared_stamps);
    }
    if (copy.redigested && (same || copy.compared_stamps)) {
      job->redigested = std::move(*copy.redigested);
      job->compared = true;
    }
  }
  if (frame.context->owns_process) {
    keep_until_process_exit(job);
  }
  out.writer = PendingCacheWrite::start_naming(
      [job](const ReferenceNamed& named) { return write_extraction_cache(*job, named); },
      frame.writer_start);
  return out;
}

CachedExtraction in_full(const RunFrame& frame, std::string reason, StringMap known) {
  ExtractionPlan plan;
  plan.typescript_code_unread = frame.code_unread;
  return extract_and_keep(frame, std::move(plan), InFull{std::move(reason)}, std::move(known));
}

// Why a run that reads the code layer does not take a kept extraction made without one.
constexpr std::string_view kNoCodeLayer =
    "the kept extraction has no code layer, which this run reads";

// The graph of the kept parts, taken whole.
CachedExtraction from_kept(const RunFrame& frame,
                           Parts parts,
                           const Manifest& kept,
                           Manifest refreshed) {
  tell_use(frame, FromCache{});
  CachedExtraction out;
  out.use = FromCache{};
  run::Parts run_parts;
  run_parts.typescript = std::move(parts.typescript);
  run_parts.dotnet = std::move(parts.dotnet);
  run_parts.python = std::move(parts.python);
  if (!assemble_into(out, frame, std::move(run_parts))) {
    return out;
  }
  out.writer = spawn_manifest_rewrite(kept, std::move(refreshed), frame.folder);
  return out;
}

// The graph of kept parts made without the TypeScript code layer, for a run that reads it, on a
// tree that has not changed since: the TypeScript sources are read again for their code records,
// the other languages' kept parts are taken, and the extraction is kept again with the layer.
// Runs that read no layer take such a kept extraction as it is, so a gate and the queries after
// it share one kept extraction rather than each reading every source again for the other.
CachedExtraction code_layer_made_beside(const RunFrame& frame,
                                        KeptExtractions kept_file,
                                        StringMap known) {
  const std::size_t sources =
      kept_file.parts.typescript ? kept_file.parts.typescript->inspected.files : 0;
  StatesRead with_states = read_kept_states(std::move(kept_file));
  if (!with_states.parts) {
    return in_full(frame, cache_entry_miss_text(with_states.miss));
  }
  ExtractionPlan plan;
  base::dispose(std::move(with_states.parts->typescript));
  plan.dotnet = Reuse{std::move(with_states.parts->dotnet)};
  plan.python = Reuse{std::move(with_states.parts->python)};
  return extract_and_keep(frame, std::move(plan), Incremental{sources, 0, false}, std::move(known));
}

// The path of the kept extraction file that a manifest names.
std::string kept_path(const RunFrame& frame, const Manifest& kept) {
  return join_path(frame.folder, extraction_file_name(kept.extraction, frame.compress));
}

}  // namespace

std::string typescript_key_to_tracked_path(const InputScope& scope,
                                           const config::Configuration& configuration,
                                           std::string_view key) {
  // Nearly every key is a plain path below the base folder, which names itself: this is asked
  // for every source several times a run.
  if (!configuration.typescript.base_dir && is_plain_absolute(scope.paths.base_folder) &&
      is_plain_relative(key)) {
    return std::string(key);
  }
  std::vector<std::string> components = typescript_root_components(scope, configuration);
  walk_components(components, key);
  return run::relative_input_path(scope.paths, joined_absolute(components));
}

StringMap collect_cache_probes(const std::string& working_directory,
                               const config::Configuration& configuration,
                               const run::PreparedJavaScript* typescript) {
  StringMap probes;
  const std::string root = working_directory.empty() ? std::string(".") : working_directory;
  if (run::dotnet_enabled(working_directory, configuration) &&
      !reads_dotnet_source(configuration)) {
    dotnet::DiscoveryEntries found = dotnet::collect_dotnet_watch_paths(
        root, configuration.dotnet.value_or(config::DotnetOptions{}));
    std::string text;
    if (const auto* paths = std::get_if<std::vector<std::filesystem::path>>(&found)) {
      for (const std::filesystem::path& p : *paths) {
        if (!text.empty()) {
          text += '\n';
        }
        text += path_to_slash_string(p.native());
      }
    } else if (const auto* warning = std::get_if<model::Warning>(&found)) {
      text = "error: " + warning->message;
    }
    probes.emplace(".NET assemblies", std::move(text));
  }
  // Kept states stand for files whose manifests changed only while files read as they did.
  probes.emplace(std::string(kTypeScriptReading),
                 typescript != nullptr
                     ? typescript->probe
                     : ts::parse_settings_probe(configuration.typescript, working_directory));
  if (run::python_enabled(working_directory, configuration)) {
    auto described = py::describe_python_environment(
        root, configuration.python.value_or(config::PythonOptions{}), virtual_env_value());
    if (auto* text = std::get_if<std::string>(&described)) {
      probes.emplace("Python environment", std::move(*text));
    } else {
      probes.emplace(
          "Python environment",
          "error: " + model::extract_error_text(std::get<model::ExtractError>(described)));
    }
  }
  return probes;
}

std::string cache_folder_of(const std::string& working_directory,
                            const config::CacheOptions& cache) {
  if (!cache.folder.empty() && cache.folder.front() == '/') {
    return cache.folder;
  }
  return join_path(working_directory.empty() ? std::string(".") : working_directory, cache.folder);
}

namespace {

// The frame's scope and the manifest a run would write, for a frame whose context,
// configuration and paths are set; git is asked for the repository root unless `top_level`
// gives it, or `early` has asked already. `scope_known` is called as soon as the scope and the
// strategy are set, before the extraction key and the probes, which take as long as starting git.
// With `clock_read`, the frame's clock was read already, before any file was.
void set_up_frame(RunFrame& frame,
                  const config::CacheOptions& cache,
                  const std::optional<std::string>& top_level = std::nullopt,
                  const std::function<void(const RunFrame&)>& scope_known = {},
                  EarlyGit* early = nullptr,
                  bool clock_read = false) {
  const RunContext& context = *frame.context;
  const run::EffectiveConfiguration& configuration = *frame.configuration;
  const config::Configuration& c = configuration.config;
  // The clock and the probes ask nothing of git: they are taken while git is asked for the
  // repository's root and HEAD, which a first run otherwise waits for before it reads a file.
  StringMap probes;
  tbb::task_group beside;
  // The TypeScript context is prepared once for the probe and, should the run read files
  // again, for the walk beside git's listing and the extraction.
  beside.run([&] {
    if (!clock_read) {
      frame.clock = probe_file_clock();
    }
    frame.typescript = run::prepare_javascript_ahead(context.cwd, configuration,
                                                     std::make_shared<base::FolderListings>(true));
    probes = collect_cache_probes(context.cwd, c, frame.typescript.get());
  });
  frame.compress = cache.compress.value_or(false);
  frame.folder = cache_folder_of(context.cwd, cache);
  const std::string cwd = context.cwd.empty() ? std::string(".") : context.cwd;

  InputScope& scope = frame.scope;
  scope.paths.base_folder = canonical_or_given(cwd);
  std::optional<std::pair<std::string, std::string>> asked =
      !top_level && early != nullptr ? early->root_and_head(context.cwd) : std::nullopt;
  scope.paths.top_level = top_level ? *top_level : asked ? asked->first : resolve_git_toplevel(cwd);
  if (c.typescript.extra_extensions_to_scan) {
    scope.paths.extra_extensions = *c.typescript.extra_extensions_to_scan;
  }
  if (reads_dotnet_source(c)) {
    scope.paths.extra_extensions.emplace_back(".cs");
  }
  scope.paths.excluded_folder = canonical_or_given(frame.folder);
  if (std::string head = asked ? asked->second : read_git_head(scope.paths.top_level);
      !head.empty()) {
    scope.head = std::move(head);
  }

  Manifest& manifest = frame.manifest;
  manifest.strategy = cache.strategy == config::CacheStrategy::kContent
                          ? model::CacheStrategy::kContent
                          : model::CacheStrategy::kMetadata;
  if (scope_known) {
    scope_known(frame);
  }
  manifest.tool_version = std::string(kToolVersion);
  manifest.config_hash = compute_extraction_key(configuration, scope.paths.top_level, cwd,
                                                *frame.paths, virtual_env_value());
  manifest.worktree = path_to_slash_string(scope.paths.top_level);
  manifest.head = scope.head;
  beside.wait();
  manifest.probes = std::move(probes);
  manifest.paths = *frame.paths;
}

// Whether the cache folder holds no manifest at all, as a folder that a run never kept an
// extraction in: a manifest that cannot be read is a miss of its own, told as such.
bool holds_no_manifest(const std::string& folder) {
  struct stat st {};
  return ::lstat(join_path(folder, "manifest.json").c_str(), &st) != 0 && errno == ENOENT;
}

// A first run's extraction. Its cache folder holds no manifest, so every file is read whatever
// git answers: the reading begins at once, while the frame is set up on a thread of its own
// (git asked for the repository's root and HEAD, the key and the probes taken), rather than
// after it. The file clock is read first, before any file is, as the frame's setting-up reads
// it otherwise.
CachedExtraction first_extraction(RunFrame& frame,
                                  const config::CacheOptions& cache,
                                  EarlyGit* early) {
  frame.clock = probe_file_clock();
  auto set_up = [&frame, &cache, early] {
    set_up_frame(frame, cache, std::nullopt, {}, early, true);
    return start_status_listing(frame.scope, frame.manifest.strategy);
  };
  Worker<std::shared_ptr<Worker<std::optional<NameSet>>>> setting_up(set_up);
  FrameSetUp finish{[&] {
    if (Result<std::shared_ptr<Worker<std::optional<NameSet>>>> set = setting_up.join()) {
      return std::move(*set);
    }
    // The thread did not run, or not to its end: the frame is set up here, from the start.
    frame.scope = InputScope{};
    frame.manifest = Manifest{};
    return set_up();
  }};
  CacheMiss miss;
  miss.reason = CacheEntryMiss::NoEntry{};
  ExtractionPlan plan;
  plan.typescript_code_unread = frame.code_unread;
  return extract_and_keep(frame, std::move(plan), InFull{cache_entry_miss_text(miss)}, {},
                          std::nullopt, {}, &finish);
}

// The manifest to keep beside the kept extraction after a comparison no longer needed: the
// run's own header with the kept extraction's reference and the states the comparison found,
// taken rather than copied.
Manifest refreshed_manifest(const Manifest& formed,
                            const Manifest& kept,
                            WorktreeComparison&& comparison) {
  Manifest refreshed = formed;
  refreshed.extraction = kept.extraction;
  refreshed.watched = kept.watched;
  refreshed.inputs = std::move(comparison.inputs);
  if (formed.strategy == model::CacheStrategy::kMetadata) {
    refreshed.stamps = std::move(comparison.stamps);
  }
  return refreshed;
}

}  // namespace

namespace {

// The kept file as read beside the comparison, with what the read hands its caller.
struct EarlyKeptRead {
  StatesRead states;
  std::optional<KeptSpans> spans;
  DigestCheck digest;
};

// The TypeScript file set as walked beside the comparison, through listings of its own.
struct EarlyWalk {
  std::optional<ts::JsWalk> walk;
  std::shared_ptr<base::FolderListings> listings;
};

// Whether an early walk stands for a walk made now, with its listings for the rest of the
// extraction: every folder of the repository listed there (by the walk or by the preparation
// before it) has the status it had before its listing was read, settled before the run began (a
// folder changed again within the same tick of the file clock would look the same), and holds
// no link, whose target its status does not tell. A folder looked for and missing stands while
// it is missing. Folders outside the repository are none of git's: what was looked up there is
// recorded by the states of the names themselves, as in any run. The run's own cache folder
// (walked when it lies below a root) changes while the walk runs, for git refreshes its index
// copy there: it stands when it holds the same entries now besides the cache's own files, of
// which the walk took none.
bool early_walk_stands(const EarlyWalk& early, const RunFrame& frame) {
  if (!early.walk || !early.listings) {
    return false;
  }
  const InputScope& scope = frame.scope;
  const ClockReading& clock = frame.clock;
  const std::string& own = frame.folder;
  base::FolderListings& listings = *early.listings;
  std::vector<std::string> folders = listings.asked_folders();
  const bool own_files_unwalked = [&] {
    // The walk's sources are named from the working directory unless a base folder is set.
    const std::string& cwd = frame.context->cwd;
    if (frame.configuration->config.typescript.base_dir || !own.starts_with(cwd) ||
        own.size() <= cwd.size() + 1 || own[cwd.size()] != '/') {
      return false;
    }
    const std::string below = own.substr(cwd.size() + 1) + "/";
    const std::vector<std::string>& sources = early.walk->sources;
    auto at = std::lower_bound(sources.begin(), sources.end(), below);
    return std::is_sorted(sources.begin(), sources.end()) &&
           (at == sources.end() || !at->starts_with(below));
  }();
  // The entries that tell the walk's way through a folder: all but the cache's own files.
  auto walked_entries = [](const std::vector<base::FolderEntry>& entries) {
    std::vector<std::pair<std::string_view, unsigned char>> out;
    for (const base::FolderEntry& e : entries) {
      if (!is_cache_file_name(e.name)) {
        out.emplace_back(e.name, e.type);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // The listings are asked by absolute paths in their plain form: below a plain root, a folder
  // is within it when the root's text leads its own.
  const std::string& top = scope.paths.top_level;
  const bool plain_top = is_plain_absolute(top);
  std::erase_if(folders, [&](const std::string& folder) {
    if (plain_top && is_plain_absolute(folder)) {
      return !(folder.starts_with(top) &&
               (folder.size() == top.size() || folder[top.size()] == '/'));
    }
    return !run::path_is_within(folder, top);
  });
  std::atomic<bool> stands{true};
  tbb::parallel_for(std::size_t{0}, folders.size(), [&](std::size_t i) {
    if (!stands.load(std::memory_order_relaxed)) {
      return;
    }
    const base::FolderListing& listing = listings.listing(folders[i]);
    const struct stat& then = listing.status;
    struct stat now {};
    if (listing.error == ENOENT || listing.error == ENOTDIR) {
      // Looked for and missing: it stands while it is missing still.
      if (::stat(folders[i].c_str(), &now) == 0 || errno != listing.error) {
        stands.store(false, std::memory_order_relaxed);
      }
      return;
    }
    if (own_files_unwalked && folders[i] == own && listing.error == 0) {
      const base::FolderListing again = base::list_folder(folders[i]);
      bool same =
          again.error == 0 && walked_entries(again.entries) == walked_entries(listing.entries);
      for (const base::FolderEntry& e : again.entries) {
        same = same && ((e.type != DT_LNK && e.type != DT_UNKNOWN) || is_cache_file_name(e.name));
      }
      if (!same) {
        stands.store(false, std::memory_order_relaxed);
      }
      return;
    }
    bool same = listing.stamped && listing.error == 0 && ::stat(folders[i].c_str(), &now) == 0 &&
                now.st_dev == then.st_dev && now.st_ino == then.st_ino &&
                stamp_time(now.st_mtim) == stamp_time(then.st_mtim) &&
                stamp_time(now.st_ctim) == stamp_time(then.st_ctim) &&
                is_settled_time(stamp_time(then.st_mtim), clock) &&
                is_settled_time(stamp_time(then.st_ctim), clock);
    for (const base::FolderEntry& e : listing.entries) {
      same = same && e.type != DT_LNK && e.type != DT_UNKNOWN;
    }
    if (!same) {
      stands.store(false, std::memory_order_relaxed);
    }
  });
  return stands.load();
}

// Starts the walk of the run's TypeScript file set through the listings of the context prepared
// for it, when it could be prepared; none else. The walk holds nothing of the frame but that
// context, so the frame may move while it runs.
std::unique_ptr<Worker<EarlyWalk>> start_early_walk(const RunFrame& frame) {
  if (!frame.typescript || !frame.typescript->run) {
    return nullptr;
  }
  std::vector<std::string> roots = run::cruise_paths(frame.configuration->config, *frame.paths);
  if (roots.empty()) {
    roots.emplace_back(".");
  }
  return std::make_unique<Worker<EarlyWalk>>(
      [typescript = frame.typescript, roots = std::move(roots)] {
        EarlyWalk out;
        out.listings = typescript->listings;
        out.walk = run::walk_javascript_roots(*typescript, roots);
        return out;
      });
}

}  // namespace

// The frame a probe set up, the manifest it read and its comparison with the tree, with the kept
// file read beside the comparison once an input was seen to differ.
struct ProbedComparison {
  RunFrame frame;
  std::vector<std::string> paths;
  Manifest kept;
  WorktreeComparison comparison;
  std::optional<EarlyKeptRead> early_read = std::nullopt;
  // The TypeScript file set walked beside the comparison once an input differed, still running
  // perhaps: the run judges it as it judges a walk of its own (early_walk_stands).
  std::unique_ptr<Worker<EarlyWalk>> early_walk = nullptr;
};

namespace {

// The probe's frame for a run of `folder` and `paths`, when it was made for them.
std::unique_ptr<ProbedComparison> take_probed(std::shared_ptr<ProbedComparison> probed,
                                              const std::string& folder,
                                              const std::vector<std::string>& paths) {
  if (!probed || probed.use_count() != 1 || probed->frame.folder != folder ||
      probed->paths != paths) {
    return nullptr;
  }
  return std::make_unique<ProbedComparison>(std::move(*probed));
}

}  // namespace

KeptExtractionProbe probe_kept_extraction(const RunContext& context,
                                          const run::EffectiveConfiguration& configuration,
                                          const std::vector<std::string>& paths,
                                          const config::CacheOptions& cache,
                                          const std::optional<std::string>& top_level,
                                          const std::function<void()>& stamps_differ) {
  RunFrame frame;
  frame.context = &context;
  frame.configuration = &configuration;
  frame.paths = &paths;
  set_up_frame(frame, cache, top_level);
  const Manifest& manifest = frame.manifest;
  // Git lists the changes while the manifest is read, as a run does: the two take about as long.
  std::shared_ptr<Worker<ChangeList>> listed;
  if (manifest.strategy == model::CacheStrategy::kMetadata &&
      is_regular_file(join_path(frame.folder, "manifest.json"))) {
    listed = start_listing_changes_since_head(frame.scope);
  }
  // Where another process may settle a newer extraction meanwhile, the manifest is read and the
  // kept file it names mapped within one turn (see take_writing_turn), rather than hold the
  // turn through the comparison until an input is seen to differ: the mapping is a few system
  // calls, made whether the file is read or not.
  std::shared_ptr<const void> turn = take_writing_turn();
  ManifestRead read =
      read_manifest_file(frame.folder, manifest_identity(manifest), manifest.strategy);
  if (!read.manifest) {
    return {};
  }
  const Manifest& kept = *read.manifest;
  std::shared_ptr<const CacheFileMap> mapped;
  if (turn != nullptr) {
    mapped = map_kept_file(frame.folder, kept, frame.compress);
    turn.reset();
  }
  // The kept file is read beside git's listing once an input is seen to differ, as a run reads
  // it: the run that follows most likely reads it then.
  std::unique_ptr<Worker<EarlyKeptRead>> early;
  // So is the TypeScript file set, as a run walks it beside git's listing.
  std::unique_ptr<Worker<EarlyWalk>> early_walk;
  auto differ = [&] {
    early_walk = start_early_walk(frame);
    early = std::make_unique<Worker<EarlyKeptRead>>(
        [folder = frame.folder, &kept, compress = frame.compress, mapped] {
          EarlyKeptRead out;
          out.states = read_kept_extractions_with_states(folder, kept, compress, &out.spans,
                                                         KeptCodes::kOnDemand, &out.digest, mapped);
          return out;
        });
    if (stamps_differ) {
      stamps_differ();
    }
  };
  WorktreeComparison comparison = compare_worktree_with_manifest(
      kept, manifest.strategy, frame.scope, manifest.probes, base::system_process_runner(),
      std::move(listed), differ, nullptr, inputs_left_unread(configuration), nullptr,
      manifests_read_only_when_recorded(configuration));
  for (const std::string& w : kept.watched) {
    comparison.changed.erase(w);
  }
  if (comparison.reason || !comparison.changed.empty()) {
    // Joined before the manifest it reads is handed on.
    std::optional<EarlyKeptRead> read_early;
    if (early) {
      if (Result<EarlyKeptRead> joined = early->join()) {
        read_early = std::move(*joined);
      }
      early.reset();
    }
    KeptExtractionProbe out;
    out.compared = std::make_shared<ProbedComparison>(
        ProbedComparison{std::move(frame), paths, std::move(*read.manifest), std::move(comparison),
                         std::move(read_early), std::move(early_walk)});
    return out;
  }
  KeptExtractionProbe out;
  out.reference = kept.extraction;
  out.writer = spawn_manifest_rewrite(
      kept, refreshed_manifest(manifest, kept, std::move(comparison)), frame.folder);
  return out;
}

CachedExtraction run_cached_extraction(const RunContext& context,
                                       const run::EffectiveConfiguration& configuration,
                                       const std::vector<std::string>& paths,
                                       const config::CacheOptions& cache,
                                       const std::optional<std::string>& report_key,
                                       const CacheUseKnown& on_use,
                                       CodeLayerUse code_use,
                                       std::shared_ptr<ProbedComparison> probed,
                                       EarlyGit* early,
                                       const KeptGraphHeld& held,
                                       WriterStart writer_start) {
  const config::Configuration& c = configuration.config;
  // A probe of the same folder and paths a moment before set up the frame and compared the tree
  // with the manifest: that is most of a run that reads few files again, so it is not done twice.
  std::unique_ptr<ProbedComparison> taken =
      take_probed(std::move(probed), cache_folder_of(context.cwd, cache), paths);
  RunFrame frame;
  if (taken) {
    frame = std::move(taken->frame);
  }
  frame.code_unread = code_use == CodeLayerUse::kUnread;
  frame.context = &context;
  frame.configuration = &configuration;
  frame.paths = &paths;
  frame.report_key = &report_key;
  frame.on_use = &on_use;
  frame.held = &held;
  frame.writer_start = writer_start;
  // Git lists the changes from the moment the scope is known, while the rest of the frame is
  // set up and the manifest is read, should there be one to compare with.
  std::shared_ptr<Worker<ChangeList>> since_head;
  if (!taken && holds_no_manifest(cache_folder_of(context.cwd, cache))) {
    return first_extraction(frame, cache, early);
  }
  if (!taken) {
    set_up_frame(
        frame, cache, std::nullopt,
        [&since_head, early](const RunFrame& f) {
          if (f.manifest.strategy == model::CacheStrategy::kMetadata &&
              is_regular_file(join_path(f.folder, "manifest.json"))) {
            since_head = early != nullptr ? early->listing_for(f.scope) : nullptr;
            if (!since_head) {
              since_head = start_listing_changes_since_head(f.scope);
            }
          }
        },
        early);
  }
  const InputScope& scope = frame.scope;
  const Manifest& manifest = frame.manifest;
  const model::CacheStrategy strategy = manifest.strategy;
  const StringMap& probes = manifest.probes;

  ManifestRead read;
  WorktreeComparison comparison;
  // The kept file is read beside git's listing once an input is seen to differ from its record:
  // the run most likely reads it then, and git takes as long as reading it.
  std::optional<Worker<EarlyKeptRead>> early_read;
  // So is the TypeScript file set, which takes no answer of git's: the walk stands for the run
  // when every folder it listed is seen unchanged once git has answered (early_walk_stands).
  std::unique_ptr<Worker<EarlyWalk>> early_walk;
  std::shared_ptr<base::FolderListings> listings;
  std::optional<EarlyKeptRead> probed_read;
  // The kept parts alone, read beside the comparison when no evaluation is kept for this run's
  // rules (a severity edited, say): should the tree prove unchanged they are its graph, and
  // their reading takes as long as the comparison.
  std::optional<Worker<KeptRead>> early_parts;
  // The kept file as mapped when the manifest was read, for every read of it below (see
  // take_writing_turn); none where the run takes no turn.
  std::shared_ptr<const CacheFileMap> kept_mapped;
  if (taken) {
    read.manifest = std::move(taken->kept);
    comparison = std::move(taken->comparison);
    probed_read = std::move(taken->early_read);
    early_walk = std::move(taken->early_walk);
  } else {
    // Where another process may settle a newer extraction meanwhile, the manifest is read and
    // the kept file it names mapped within one turn (see take_writing_turn).
    std::shared_ptr<const void> turn = take_writing_turn();
    read = read_manifest_file(frame.folder, manifest_identity(manifest), strategy);
    if (!read.manifest) {
      return in_full(frame, cache_entry_miss_text(read.miss));
    }
    if (turn != nullptr) {
      kept_mapped = map_kept_file(frame.folder, *read.manifest, frame.compress);
      turn.reset();
    }
    if (report_key &&
        !probe_evaluated_cache(frame.folder, chained_key(*report_key, read.manifest->extraction))) {
      early_parts.emplace([folder = frame.folder, kept = &*read.manifest, compress = frame.compress,
                           mapped = kept_mapped] {
        return read_kept_extractions(folder, *kept, compress, mapped);
      });
    }
    auto read_early = [&early_read, &early_walk, &frame, kept = &*read.manifest,
                       mapped = kept_mapped] {
      early_walk = start_early_walk(frame);
      early_read.emplace([folder = frame.folder, kept, compress = frame.compress, mapped] {
        EarlyKeptRead out;
        out.states = read_kept_extractions_with_states(folder, *kept, compress, &out.spans,
                                                       KeptCodes::kOnDemand, &out.digest, mapped);
        return out;
      });
    };
    // After a checkout or a commit the kept commit is not HEAD: git's diff since it is begun
    // now, beside the untracked files the early answers listed already.
    std::shared_ptr<Worker<ChangeList>> since_kept;
    if (const std::optional<std::string>& kept_head = read.manifest->head;
        early != nullptr && strategy == model::CacheStrategy::kMetadata && kept_head &&
        scope.head && *kept_head != *scope.head) {
      since_kept = early->listing_since(scope, *kept_head);
    }
    listings = std::make_shared<base::FolderListings>(true);
    comparison = compare_worktree_with_manifest(
        *read.manifest, strategy, scope, probes, base::system_process_runner(),
        std::move(since_head), read_early, listings.get(), inputs_left_unread(configuration),
        std::move(since_kept), manifests_read_only_when_recorded(configuration));
    for (const std::string& w : read.manifest->watched) {
      comparison.changed.erase(w);
    }
  }
  const Manifest& kept = *read.manifest;
  const bool unchanged = !comparison.reason && comparison.changed.empty();
  // The manifest to keep beside the kept extraction, made once it is known to stand: it takes
  // the comparison's states, one for each input, rather than a copy of them.
  auto refreshed = [&] { return refreshed_manifest(manifest, kept, std::move(comparison)); };
  // What the plan is made from goes with the outcome made: handed over rather than freed before
  // the answer, once the workers that read it have ended.
  base::AtScopeEnd handed_over([&] {
    if (early_walk) {
      if (Result<EarlyWalk> walked = early_walk->join()) {
        base::dispose(std::move(*walked));
      }
    }
    early_read.reset();
    if (early_parts) {
      if (Result<KeptRead> parts = early_parts->join()) {
        base::dispose(std::move(*parts));
      }
      early_parts.reset();
    }
    base::dispose(std::move(read), std::move(comparison), std::move(listings), std::move(frame));
  });

  if (report_key && unchanged) {
    std::string evaluation_key = chained_key(*report_key, kept.extraction);
    if (probe_evaluated_cache(frame.folder, evaluation_key)) {
      tell_use(frame, FromCache{});
      CachedExtraction out;
      out.use = FromCache{};
      out.kept = KeptEvaluation{frame.folder, std::move(evaluation_key), frame.compress};
      out.writer = spawn_manifest_rewrite(kept, refreshed(), frame.folder);
      return out;
    }
  }

  if (unchanged) {
    // Nothing changed: the first value of the kept file is the graph; the states stay unread.
    std::optional<KeptRead> read_beside;
    if (early_parts) {
      if (Result<KeptRead> joined = early_parts->join()) {
        read_beside = std::move(*joined);
      }
      early_parts.reset();
    }
    KeptRead kept_file =
        read_beside ? std::move(*read_beside)
                    : read_kept_extractions(frame.folder, kept, frame.compress, kept_mapped);
    if (!kept_file.kept) {
      return in_full(frame, cache_entry_miss_text(kept_file.miss));
    }
    if (kept_file.kept->parts.typescript_code_unread && !frame.code_unread) {
      return code_layer_made_beside(frame, std::move(*kept_file.kept),
                                    std::move(comparison.inputs));
    }
    // Kept with a code layer that this run reads not: the graph is taken without reading the
    // layer back from the states, and the kept file stands for the runs that read it.
    if (frame.code_unread || !kept_file.kept->parts.typescript_code_in_states) {
      return from_kept(frame, std::move(kept_file.kept->parts), kept, refreshed());
    }
    // The TypeScript code layer is kept in the states: they are read after all, and merged.
    StatesRead with_states = read_kept_states(std::move(*kept_file.kept));
    if (!with_states.parts) {
      return in_full(frame, cache_entry_miss_text(with_states.miss));
    }
    if (std::optional<CacheMiss> miss =
            restore_kept_code_layer(*with_states.parts, kept_path(frame, kept))) {
      return in_full(frame, cache_entry_miss_text(*miss));
    }
    return from_kept(frame, std::move(*with_states.parts), kept, refreshed());
  }
  // A change that no part of the kept file can take in (a configuration or project file, a
  // reason besides sources that came or went) extracts in full without reading it.
  if (comparison.other_reason) {
    return in_full(frame, *comparison.reason, std::move(comparison.inputs));
  }
  for (const std::string& path : comparison.changed) {
    if (!path.ends_with('/') && run::is_watched_input_file(path) && !is_typescript_manifest(path) &&
        !is_outside_repository(scope, path)) {
      return in_full(frame, path + " changed", std::move(comparison.inputs));
    }
  }
  // A miss of the parts is told before one of the states, and either before the comparison's
  // reason, as when they are read one after the other.
  KeptCopy copy;
  std::optional<StatesRead> read_before;
  if (early_read) {
    if (Result<EarlyKeptRead> joined = early_read->join()) {
      probed_read = std::move(*joined);
    }
  }
  if (probed_read) {
    read_before = std::move(probed_read->states);
    copy.spans = std::move(probed_read->spans);
    copy.digest = std::move(probed_read->digest);
  }
  StatesRead states = read_before ? std::move(*read_before)
                                  : read_kept_extractions_with_states(
                                        frame.folder, kept, frame.compress, &copy.spans,
                                        KeptCodes::kOnDemand, &copy.digest, kept_mapped);
  if (!states.parts) {
    return in_full(frame, cache_entry_miss_text(states.miss));
  }
  // The kept file's digest may still be being computed: the run is planned meanwhile, and
  // waits for it before it answers anything from what it read, a miss included.
  auto digest_miss = [&copy]() -> std::optional<std::string> {
    std::optional<CacheMiss> miss = copy.digest ? copy.digest() : std::nullopt;
    return miss ? std::optional<std::string>(cache_entry_miss_text(*miss)) : std::nullopt;
  };
  Parts& parts = *states.parts;
  // The probes matched: the kept states were made under the settings files read with now.
  if (auto reading = kept.probes.find(std::string(kTypeScriptReading));
      parts.typescript && reading != kept.probes.end()) {
    parts.typescript->parse_settings = reading->second;
  }
  if (parts.typescript_code_unread && !frame.code_unread) {
    if (std::optional<std::string> miss = digest_miss()) {
      return in_full(frame, std::move(*miss));
    }
    return in_full(frame, std::string(kNoCodeLayer), std::move(comparison.inputs));
  }
  // Kept with a code layer that this run reads not: the extraction goes on with it all the same,
  // reading the layer of the files it reads again, so that the extraction kept after it still
  // serves the runs that read one.
  TrackedKeys ts_map = tracked_keys(scope, c, parts.typescript, true);
  base::AtScopeEnd keys_handed_over([&] { base::dispose(std::move(states), std::move(ts_map)); });
  // TypeScript sources that came or went are handed to the extraction as changed paths: it
  // walks the tree again, reads the new ones, and reads again the files whose imports could
  // resolve otherwise now. Any other reason extracts in full.
  std::set<std::string> file_set_keys;
  // Folders of the repository whose listing was read and that went: their sources went with
  // them, each deleted on its own, and what looked into them resolves otherwise now.
  std::vector<std::string> folders_gone;
  if (comparison.reason) {
    bool alone = !comparison.other_reason && parts.typescript;
    for (const std::string& path : comparison.deleted) {
      if (alone && path.ends_with('/') && !is_outside_repository(scope, path)) {
        folders_gone.push_back(path);
        continue;
      }
      const std::string_view* ts = ts_map.find(path);
      if (!alone || ts == nullptr) {
        alone = false;
        break;
      }
      file_set_keys.emplace(*ts);
    }
    for (const std::string& path : comparison.added) {
      std::optional<std::string> key = alone && is_plain_typescript_source(path)
                                           ? tracked_path_to_typescript_key(scope, c, path)
                                           : std::nullopt;
      if (!key) {
        alone = false;
        break;
      }
      file_set_keys.insert(std::move(*key));
    }
    if (!alone) {
      if (std::optional<std::string> miss = digest_miss()) {
        return in_full(frame, std::move(*miss));
      }
      return in_full(frame, *comparison.reason, std::move(comparison.inputs));
    }
  }
  // A source git lists as deleted that the manifest does not know counts only where a kept
  // import resolved to it (it went before the kept run, or was never read and is no target).
  if (!comparison.listed_deleted.empty() && parts.typescript) {
    std::vector<std::string> listed_keys;
    for (const std::string& path : comparison.listed_deleted) {
      std::optional<std::string> key = tracked_path_to_typescript_key(scope, c, path);
      if (!key) {
        if (std::optional<std::string> miss = digest_miss()) {
          return in_full(frame, std::move(*miss));
        }
        return in_full(frame, path + " was deleted", std::move(comparison.inputs));
      }
      listed_keys.push_back(std::move(*key));
    }
    // The few listed keys are looked for among the kept targets, which are many.
    const std::unordered_set<std::string_view> wanted(listed_keys.begin(), listed_keys.end());
    std::unordered_set<std::string_view> targets;
    for (const model::Module& m : parts.typescript->modules) {
      for (const model::Dependency& d : m.dependencies) {
        if (!d.core_module && !d.could_not_resolve && wanted.contains(d.resolved)) {
          targets.insert(d.resolved);
        }
      }
    }
    for (std::string& key : listed_keys) {
      if (targets.contains(key)) {
        file_set_keys.insert(std::move(key));
      }
    }
  } else if (!comparison.listed_deleted.empty()) {
    if (std::optional<std::string> miss = digest_miss()) {
      return in_full(frame, std::move(*miss));
    }
    return in_full(frame, *comparison.listed_deleted.begin() + " was deleted",
                   std::move(comparison.inputs));
  }
  const TrackedKeys py_map = tracked_keys(scope, c, parts.python, false);
  const TrackedKeys net_map = tracked_keys(scope, c, parts.dotnet, false);
  std::vector<std::string> ts_keys;
  std::vector<std::string> py_keys;
  std::vector<std::string> net_keys;
  bool dotnet_again = false;
  std::set<std::string> importers;  // TypeScript keys read again for a name they looked up
  std::set<std::string> manifests;  // TypeScript keys of changed manifests in the repository
  // A folder of the repository lists otherwise: what came there may be a folder the walk enters
  // (one git ignores, say), whose files no key names, so TypeScript walks again.
  bool folder_listed = false;
  // A compiled extraction checks the build against the projects' sources: a source or folder
  // that check read has .NET read again, whatever else reads it.
  const bool compiled_dotnet = parts.dotnet.has_value() && !reads_dotnet_source(c);
  for (const std::string& path : comparison.changed) {
    std::string_view ext = last_extension(path);
    const bool build_state_input =
        compiled_dotnet && (path.ends_with('/') || base::equals_ignoring_ascii_case(ext, "cs"));
    if (build_state_input) {
      dotnet_again = true;
    }
    if (base::equals_ignoring_ascii_case(ext, "dll") ||
        base::equals_ignoring_ascii_case(ext, "pdb")) {
      dotnet_again = true;
    } else if (!path.ends_with('/') && run::is_watched_input_file(path) &&
               is_typescript_manifest(path) && !is_outside_repository(scope, path)) {
      std::optional<std::string> key =
          parts.typescript ? tracked_path_to_typescript_key(scope, c, path) : std::nullopt;
      if (!key) {
        if (std::optional<std::string> miss = digest_miss()) {
          return in_full(frame, std::move(*miss));
        }
        return in_full(frame, path + " changed", std::move(comparison.inputs));
      }
      manifests.insert(std::move(*key));
    } else if (const std::string_view* ts = ts_map.find(path); ts != nullptr) {
      ts_keys.emplace_back(*ts);
      // A module outside the repository that went is a change of the file set: its importers
      // resolve otherwise now, and their kept records no longer stand.
      if (!comparison.stamps.contains(path)) {
        file_set_keys.emplace(*ts);
      }
    } else if (const std::string_view* py = py_map.find(path); py != nullptr) {
      py_keys.emplace_back(*py);
    } else if (const std::string_view* net = net_map.find(path); net != nullptr) {
      net_keys.emplace_back(*net);
      dotnet_again = true;
    } else if (std::optional<std::vector<std::string>> keys =
                   parts.typescript ? lookup_importers_of(scope, *parts.typescript, path)
                                    : std::nullopt;
               keys && !keys->empty()) {
      importers.insert(keys->begin(), keys->end());
    } else if (std::optional<std::vector<std::string>> listed =
                   parts.typescript && path.ends_with('/') && !is_outside_repository(scope, path)
                       ? folder_listing_keys(scope, c, *parts.typescript, path)
                       : std::nullopt) {
      // A folder that relative imports point into lists other files: those that came or went
      // are told apart above, and any other file in it may be an import's target.
      file_set_keys.insert(listed->begin(), listed->end());
      folder_listed = true;
    } else if (!build_state_input) {
      if (std::optional<std::string> miss = digest_miss()) {
        return in_full(frame, std::move(*miss));
      }
      return in_full(frame, path + " changed", std::move(comparison.inputs));
    }
  }
  // A folder that went: the walk runs again, and the files that looked a name up in it are read
  // again.
  for (const std::string& path : folders_gone) {
    folder_listed = true;
    if (std::optional<std::vector<std::string>> keys =
            parts.typescript ? lookup_importers_of(scope, *parts.typescript, path) : std::nullopt) {
      importers.insert(keys->begin(), keys->end());
    }
  }
  // A folder listed otherwise with no file known to have come or gone is taken as a change of
  // its files too, which the folder's keys above stand for. A changed manifest may move any
  // resolution: every kept file is judged by its record then, as when the file set changes.
  const bool file_set_listed =
      comparison.reason.has_value() || !file_set_keys.empty() ||
      std::any_of(comparison.changed.begin(), comparison.changed.end(),
                  [&scope](const std::string& path) {
                    return path.ends_with('/') && !is_outside_repository(scope, path);
                  });
  const bool file_set_changed = file_set_listed || !manifests.empty();
  for (const std::string& key : file_set_keys) {
    if (std::find(ts_keys.begin(), ts_keys.end(), key) == ts_keys.end()) {
      ts_keys.push_back(key);
    }
  }
  for (const std::set<std::string>* keys : {&importers, &manifests}) {
    for (const std::string& key : *keys) {
      if (std::find(ts_keys.begin(), ts_keys.end(), key) == ts_keys.end()) {
        ts_keys.push_back(key);
      }
    }
  }
  // A source whose imports were judged by the declarations of a source read again (a class
  // that became an interface) is read again with it.
  if (parts.typescript && !ts_keys.empty()) {
    const std::set<std::string> again(ts_keys.begin(), ts_keys.end());
    auto read_again = [&again](const std::string& path) { return again.contains(path); };
    for (const auto& [key, state] : parts.typescript->files) {
      const std::vector<std::string>& judged_by = state.declarations_read;
      if (!again.contains(key) && std::any_of(judged_by.begin(), judged_by.end(), read_again)) {
        ts_keys.push_back(key);
      }
    }
  }
  // The TypeScript states came without their code records: those of the files read again are
  // read now, for judging the new ones by; all of them when the file set may change (a source
  // came or went, a folder lists otherwise, a name looked up outside the repository or in a
  // package folder changed: the other files are then judged by their records too), or when the
  // layer is merged from them here.
  if (parts.typescript && copy.spans && !copy.spans->typescript_codes.empty()) {
    const std::unordered_set<std::string> again(ts_keys.begin(), ts_keys.end());
    const bool all = ts_keys.empty() || !importers.empty() || file_set_changed;
    if (Status codes =
            read_kept_codes(parts.typescript->files, *copy.spans, all ? nullptr : &again);
        !codes) {
      if (std::optional<std::string> digest = digest_miss()) {
        return in_full(frame, std::move(*digest));
      }
      CacheMiss miss;
      miss.reason = CacheEntryMiss::Unusable{"the per-file states: " + codes.error().message};
      return in_full(frame, cache_entry_miss_text(miss), std::move(comparison.inputs));
    }
  }
  const bool walk_again = folder_listed && ts_keys.empty() && parts.typescript.has_value();
  // A TypeScript extraction taken whole needs its code layer back from the states; one read
  // again merges it anyway.
  if (ts_keys.empty() && !walk_again) {
    if (std::optional<std::string> miss = digest_miss()) {
      return in_full(frame, std::move(*miss));
    }
    if (std::optional<CacheMiss> miss = restore_kept_code_layer(parts, kept_path(frame, kept))) {
      return in_full(frame, cache_entry_miss_text(*miss), std::move(comparison.inputs));
    }
  }
  if (ts_keys.empty() && py_keys.empty() && !dotnet_again && !walk_again) {
    if (std::optional<std::string> miss = digest_miss()) {
      return in_full(frame, std::move(*miss));
    }
    return from_kept(frame, std::move(parts), kept, refreshed());
  }
  // A re-read that gives back what was kept (a comment edited, say) keeps the kept file and
  // with it the kept evaluation.
  // A name that appeared or went outside the repository may change the file set, and with it
  // records of files not read again: then the kept file does not stand, and of its records only
  // those of the files whose kept outcomes the extraction took over are copied.
  const bool file_set_moved = !importers.empty() || file_set_changed;
  // So does a manifest edit after which every file resolved as kept. Its witness is every
  // module, which is cheap only while the states hold no code records.
  const bool manifests_witnessed =
      !manifests.empty() && !file_set_listed && parts.typescript && parts.typescript_code_unread;
  // A manifest edit may name a tsconfig the kept manifest does not record (one now extended):
  // it is an input from here on, which only the writer of a new extraction records.
  const bool chain_recorded = manifests.empty() || [&] {
    for (const std::string& p : ts::collect_js_watch_paths(c.typescript, context.cwd)) {
      const std::string path = !p.empty() && p.front() == '/' ? p : join_path(context.cwd, p);
      if (!kept.inputs.contains(run::relative_input_path(scope.paths, path))) {
        return false;
      }
    }
    return true;
  }();
  std::optional<SameFileCheck> same;
  if (!dotnet_again && net_keys.empty() && importers.empty() &&
      (!file_set_changed || manifests_witnessed) && chain_recorded) {
    same.emplace();
    bool witnessed = true;
    if (!ts_keys.empty()) {
      std::vector<std::string> witness_keys = ts_keys;
      if (manifests_witnessed) {
        for (const model::Module& m : parts.typescript->modules) {
          if (m.language) {
            witness_keys.push_back(m.source);
          }
        }
      }
      same->typescript = parts.typescript ? take_witness(*parts.typescript, witness_keys,
                                                         parts.typescript_code_in_states)
                                          : std::nullopt;
      witnessed = witnessed && same->typescript.has_value();
    }
    if (!py_keys.empty()) {
      same->python = parts.python ? take_witness(*parts.python, py_keys, false) : std::nullopt;
      witnessed = witnessed && same->python.has_value();
    }
    if (witnessed) {
      same->kept = &kept;
      for (const std::string& path : comparison.changed) {
        auto stamp = comparison.stamps.find(path);
        if (stamp == comparison.stamps.end()) {
          witnessed = false;
          break;
        }
        same->changed.emplace(path, stamp->second);
      }
    }
    if (!witnessed) {
      same.reset();
    } else {
      // The inputs go to the extraction's writer, and join the manifest only should the check
      // hold (see SameFileCheck).
      same->refreshed = manifest;
      same->refreshed.extraction = kept.extraction;
      same->refreshed.watched = kept.watched;
      if (strategy == model::CacheStrategy::kMetadata) {
        same->refreshed.stamps = std::move(comparison.stamps);
      }
    }
  }
  if (copy.spans && file_set_moved) {
    copy.unchanged_as_taken_over = true;
  } else if (copy.spans) {
    if (ts_keys.empty()) {
      copy.unchanged.all = true;
    } else {
      copy.unchanged.all_but_listed = true;
      copy.unchanged.listed.insert(ts_keys.begin(), ts_keys.end());
    }
  }
  copy.kept_file = kept_path(frame, kept);
  copy.listed = std::move(comparison.listed_new);
  if (strategy == model::CacheStrategy::kMetadata) {
    if (!same) {
      copy.compared_stamps = std::move(comparison.stamps);
    }
    copy.redigested = std::move(comparison.redigested);
  }
  // The comparison listed the recorded folders before git answered: a folder in which git lists
  // a file that came or went was perhaps listed before the change, and that listing would hide
  // it from the walk. The extraction then lists the folders anew.
  if (listings && listings_miss_changes(*listings, scope, comparison.added, comparison.deleted)) {
    base::dispose(std::move(listings));
  }
  copy.listings = std::move(listings);
  ExtractionPlan plan;
  // A kept extraction with no code layer is read on without one (this run reads none); one
  // with a layer keeps it whole.
  plan.typescript_code_unread = parts.typescript_code_unread;
  plan.typescript =
      plan_language_rereading(ts_keys, ts_map, std::move(parts.typescript), walk_again);
  // The TypeScript code layer is merged from the new states only should the run read it.
  if (auto* previous = std::get_if<run::PriorPrevious>(&plan.typescript)) {
    previous->code_layer_to_caller = true;
    // A walk made beside git's listing serves, with the listings it was made from.
    if (early_walk) {
      if (Result<EarlyWalk> walked = early_walk->join();
          walked && early_walk_stands(*walked, frame)) {
        previous->walk = std::make_shared<const ts::JsWalk>(std::move(*walked->walk));
        previous->prepared = frame.typescript;
        // The comparison's listings, which these stand for, go with the run's other dead values.
        base::dispose(std::move(copy.listings));
        copy.listings = std::move(walked->listings);
      } else if (walked) {
        base::dispose(std::move(*walked));
      }
    }
  }
  plan.python = plan_language_rereading(py_keys, py_map, std::move(parts.python));
  if (!net_keys.empty()) {
    plan.dotnet = plan_language_rereading(net_keys, net_map, std::move(parts.dotnet));
  } else if (!dotnet_again) {
    plan.dotnet = Reuse{std::move(parts.dotnet)};
  }
  Incremental use{ts_keys.size(), py_keys.size(), dotnet_again};
  return extract_and_keep(frame, std::move(plan), use, std::move(comparison.inputs),
                          std::move(same), std::move(copy));
}

}  // namespace aw::cli::cache
