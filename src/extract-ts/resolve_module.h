// The module resolver: Node's algorithm (files with extensions, directory index, main fields,
// module folders up the tree), package.json "exports" and "imports" with condition names, alias
// fields, webpack aliases, tsconfig "baseUrl"/"paths"/"extends", symbolic links followed or not.
//
// A resolver may be used from any number of threads; apart from the answers it remembers per
// folder and specifier it is immutable once created. Its file-system cache is shared, so each
// folder is listed once per run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/folder_listing.h"
#include "base/result.h"
#include "model/json_value.h"

namespace aw::ts {

// Hashes texts and views alike, so that a view finds its entry in a table of texts without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

class PnpManifest;
class ZipArchive;

// One webpack alias: its key (a trailing "$" asks for an exact match) and its targets; a target
// without text tells the resolver to ignore the module.
struct WebpackAlias {
  std::string key;
  std::vector<std::optional<std::string>> targets;
  friend bool operator==(const WebpackAlias&, const WebpackAlias&) = default;
};

// Reads and stats through one shared cache. Thread-safe. The kind of a path is answered from
// the listing of its folder, so each folder is listed once however many names are asked in it;
// only a symbolic link (or an entry whose type the listing does not give) costs one more call.
// Zip archives read as folders and virtual folders stand for their targets, as Yarn's
// Plug'n'Play installs use them.
class FileSystemCache {
 public:
  // Answers from `listings` when given (the run's shared listings), else from its own.
  explicit FileSystemCache(std::shared_ptr<base::FolderListings> listings = nullptr)
      : listings_(listings ? std::move(listings) : std::make_shared<base::FolderListings>()) {}
  enum class Kind : std::uint8_t { kMissing, kFile, kDirectory };
  // `path` is absolute and normal (no "." or ".." component, no trailing "/").
  Kind kind(const std::string& path);
  bool is_file(const std::string& path) { return kind(path) == Kind::kFile; }
  bool is_directory(const std::string& path) { return kind(path) == Kind::kDirectory; }
  // The first file among `path` and `path` with each of `extensions` appended (empty ones
  // skipped), as `is_file` tells them in turn; none when none is.
  std::optional<std::string> first_file(const std::string& path,
                                        const std::vector<std::string>& extensions);
  // The path with every symbolic link resolved; the path itself when that fails. A path on
  // which the listings show no link is its own real path and costs no call.
  std::string real_path(const std::string& path);
  // The whole file, or null when it cannot be read.
  std::shared_ptr<const std::string> read(const std::string& path);
  // The parsed JSON object of a file, or null when it is missing, unreadable or not an object.
  std::shared_ptr<const model::JsonValue> read_json(const std::string& path);
  // Calls made to the operating system so far.
  std::uint64_t system_calls() const { return system_calls_.load(std::memory_order_relaxed); }
  // The folder listings this cache answers from, shared with the run's other readers of
  // folders (the source walk first of all), so that each folder is listed once.
  base::FolderListings& listings() { return *listings_; }

 private:
  // The entries of one folder by name; `listed` is false when the folder could not be read
  // although it exists (its names are then stat'ed one by one).
  struct Listing {
    bool listed = false;
    std::unordered_map<std::string, Kind, TextHash, std::equal_to<>> names;
    std::unordered_set<std::string, TextHash, std::equal_to<>> links;  // the symbolic links
  };
  // Whether some folder on the way to `path` (or `path` itself) is a symbolic link, or cannot
  // be told from the listings.
  bool may_pass_a_link(const std::string& path);
  // What is known of the folders on the way to a folder (itself included): nothing yet, none
  // is a link or unlisted, or some is.
  static constexpr std::uint8_t kNoLinkUnknown = 0;
  static constexpr std::uint8_t kNoLinkOnTheWay = 1;
  static constexpr std::uint8_t kLinkOnTheWay = 2;
  struct ListingSlot {
    base::Once once;
    Listing listing;
    std::atomic<std::uint8_t> no_link{kNoLinkUnknown};
  };
  // The slot of a folder, made on first need without reading the folder.
  ListingSlot& slot_of(std::string_view folder);
  // The listing of a folder, made once; it stays in place as long as the cache.
  const Listing& listing_of(std::string_view folder);
  const Listing& listing_in(ListingSlot& slot, std::string_view folder);
  // Whether no folder on the way to the absolute, normal `folder` (whose slot is `slot`) is a
  // symbolic link or cannot be listed; the answer is kept in the slots on the way.
  bool passes_no_link(std::string_view folder, ListingSlot& slot);
  // The zip archive at a path, opened once; null when it is not one.
  std::shared_ptr<const ZipArchive> archive_of(const std::string& path);
  // For a path in a virtual folder or a zip archive: its kind, or its bytes.
  std::optional<Kind> special_kind(const std::string& path);
  std::optional<std::shared_ptr<const std::string>> special_read(const std::string& path);
  Kind stat_kind(const std::string& path);

  // What is kept of one path. A path whose folder is listed keeps no kind: its listing
  // answers.
  struct Entry {
    std::optional<Kind> kind;
    std::optional<std::string> real;
    bool read_done = false;
    std::shared_ptr<const std::string> text;
    bool json_done = false;
    std::shared_ptr<const model::JsonValue> json;
  };
  // Every thread asks for paths all the time: the shards are spread over whole cache lines so
  // that taking one lock does not disturb the threads holding its neighbours.
  static constexpr std::size_t kShards = 32;
  struct alignas(64) Shard {
    std::mutex lock;
    std::unordered_map<std::string, Entry> entries;
  };
  struct alignas(64) ListingShard {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<ListingSlot>, TextHash, std::equal_to<>> slots;
  };
  Shard& shard_of(const std::string& path);
  std::array<Shard, kShards> shards_;
  std::array<ListingShard, kShards> listing_shards_;
  std::mutex archives_lock_;
  std::unordered_map<std::string, std::shared_ptr<const ZipArchive>> archives_;
  std::atomic<std::uint64_t> system_calls_{0};
  std::shared_ptr<base::FolderListings> listings_;
  // This cache's number among all the caches of the process, never 0.
  static std::atomic<std::uint64_t> next_serial_;
  const std::uint64_t serial_ = next_serial_.fetch_add(1, std::memory_order_relaxed);
};

// The facts of a loaded tsconfig (after its "extends" chain).
struct TsConfigFacts {
  std::string file;                     // absolute path of the file loaded
  std::optional<std::string> base_url;  // absolute
  std::string paths_base;               // folder that "paths" targets are relative to
  std::vector<std::pair<std::string, std::vector<std::string>>> paths;  // in file order
  std::optional<std::string> module;
  std::optional<std::string> target;
  // The compiler options that decide which imports decorator metadata keeps.
  std::optional<bool> experimental_decorators;
  std::optional<bool> emit_decorator_metadata;
  std::optional<bool> strict;
  std::optional<bool> strict_null_checks;
  // The compiler options that keep imports that elision would drop; the last in lower case.
  std::optional<bool> verbatim_module_syntax;
  std::optional<bool> preserve_value_imports;
  std::optional<std::string> imports_not_used_as_values;
  // The factories JSX compiles to, as written.
  std::optional<std::string> jsx_factory;
  std::optional<std::string> jsx_fragment_factory;
  std::optional<std::string> react_namespace;
  std::vector<std::string> custom_conditions;  // "customConditions", in file order
  std::vector<std::string> extends;     // absolute paths of the files extended, nearest first
  std::vector<std::string> references;  // absolute paths of referenced tsconfig files
  // The "extends" entries naming a package that is not installed, each as a message; the rest
  // of the chain is read without them.
  std::vector<std::string> missing_packages;
};

// Reads a tsconfig (JSON with comments and trailing commas) with its "extends" chain. The error
// text names the file and the cause.
Result<TsConfigFacts> load_tsconfig(const std::string& file, FileSystemCache& fs);

// JSON with comments and trailing commas as plain JSON: comments become blanks, a comma before
// a closing bracket goes. Strings are kept as they are.
std::string strip_json_comments(std::string_view text);

// How the conditions of a package map are matched: by "default" and the listed condition
// names, or by every condition the map offers (what the map would give a run that matched all
// of them).
enum class ConditionMatch : std::uint8_t { kListed, kAny };

// What a resolver is created from.
struct ModuleResolverSettings {
  std::vector<std::string> extensions;
  std::vector<std::string> module_folders;
  std::vector<std::string> main_fields;
  std::vector<std::string> main_files;
  std::vector<std::string> exports_fields;
  std::vector<std::string> condition_names;
  ConditionMatch condition_match = ConditionMatch::kListed;
  std::vector<std::string> alias_fields;
  std::vector<WebpackAlias> webpack_aliases;
  bool follow_symlinks = true;
  std::optional<std::string> tsconfig_file;  // absolute
  // Load the tsconfig's project references too: a file inside a referenced project resolves
  // with that project's "paths" and "baseUrl".
  bool tsconfig_references = false;
  // The folder of a Yarn Plug'n'Play manifest: bare names are looked up through it.
  std::optional<std::string> plug_and_play_root;
};

class ModuleResolver {
 public:
  // Loads the tsconfig when one is configured; its failure is the creation's failure.
  static Result<std::shared_ptr<const ModuleResolver>> create(ModuleResolverSettings settings,
                                                              std::shared_ptr<FileSystemCache> fs);

  // The absolute path of the target of `specifier` written in a file of the absolute folder
  // `directory`, with the specifier's "?query" kept; nothing when it cannot be resolved.
  std::optional<std::string> resolve(std::string_view directory, std::string_view specifier) const;

  const std::optional<TsConfigFacts>& tsconfig() const { return tsconfig_; }
  // The referenced projects that could be loaded, in the order first met.
  const std::vector<TsConfigFacts>& tsconfig_references() const { return references_; }
  const ModuleResolverSettings& settings() const { return settings_; }
  FileSystemCache& file_system() const { return *fs_; }

 private:
  ModuleResolver(ModuleResolverSettings settings, std::shared_ptr<FileSystemCache> fs)
      : settings_(std::move(settings)), fs_(std::move(fs)) {}

  std::optional<std::string> resolve_at(std::string_view directory,
                                        std::string_view specifier,
                                        int budget) const;
  std::optional<std::string> resolve_path(const std::string& path) const;
  // `rest` ("" or "/sub") inside the installed package folder `package_dir`, through its
  // exports map when exports fields are set; an empty text when the map refuses it.
  std::optional<std::string> resolve_in_package(const std::string& package_dir,
                                                std::string_view rest,
                                                int budget) const;
  // A package that imports itself by its own name: when the nearest package.json above
  // `directory` is named `package` and has an exports map, the map answers (an empty text when
  // it refuses `rest`); nothing when the name is another package's.
  std::optional<std::string> resolve_self_reference(std::string_view directory,
                                                    std::string_view package,
                                                    std::string_view rest,
                                                    int budget) const;
  std::optional<std::string> resolve_bare(std::string_view directory,
                                          std::string_view specifier,
                                          int budget) const;
  std::optional<std::string> resolve_tsconfig_paths(std::string_view directory,
                                                    std::string_view specifier) const;
  // The project whose "paths" apply to a file of `directory`: the nearest referenced project
  // that holds it, else the configured one.
  const TsConfigFacts* project_of(std::string_view directory) const;
  std::optional<std::string> resolve_imports(std::string_view directory,
                                             std::string_view specifier,
                                             int budget) const;
  std::optional<std::string> load_as_file(const std::string& path) const;
  std::optional<std::string> load_as_directory(const std::string& path) const;
  std::optional<std::string> apply_alias_fields(const std::string& path, int budget) const;
  std::optional<std::string> finish(std::string path) const;

  ModuleResolverSettings settings_;
  std::shared_ptr<FileSystemCache> fs_;
  std::optional<TsConfigFacts> tsconfig_;
  std::vector<TsConfigFacts> references_;
  std::shared_ptr<const PnpManifest> pnp_;
  // Of each directory bare names were resolved from: for each module folder (in settings order)
  // and each folder up the tree from the directory, whether the module folder there is a
  // folder. A level is asked only when a walk reaches it.
  static constexpr std::uint8_t kProbeUnknown = 0;
  static constexpr std::uint8_t kProbeFolder = 1;
  static constexpr std::uint8_t kProbeNone = 2;
  struct ModuleFolderProbes {
    std::vector<std::atomic<std::uint8_t>> levels;
  };
  struct ProbeShard {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<ModuleFolderProbes>, TextHash, std::equal_to<>>
        by_directory;
  };
  // The probes of a directory with `levels` folders up to the root, made on first need.
  ModuleFolderProbes& probes_of(std::string_view directory, std::size_t levels) const;
  mutable std::array<ProbeShard, 16> probes_;
  // The answers given so far, by folder and specifier (without its query). The only state that
  // changes after creation besides the probes.
  struct ResultShard {
    std::mutex lock;
    std::unordered_map<std::string, std::optional<std::string>> results;
  };
  mutable std::array<ResultShard, 64> results_;
};

// Node's target matching for an "exports" or "imports" map: the targets of `subpath` ("." or
// "./x" for exports, "#x" for imports), in order, with conditions applied and "*" replaced.
std::vector<std::string> match_package_map(const model::JsonValue& map,
                                           std::string_view subpath,
                                           const std::vector<std::string>& conditions,
                                           ConditionMatch match = ConditionMatch::kListed);

// The conditions that the entries of a package map name, "default" and `known` left out:
// sorted, each once.
std::vector<std::string> unmatched_map_conditions(const model::JsonValue& map,
                                                  const std::vector<std::string>& known);

}  // namespace aw::ts
