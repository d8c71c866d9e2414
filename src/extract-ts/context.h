// The extraction context of a JavaScript and TypeScript run: the resolver settings, the lazily
// created resolvers and the caches that every file's resolution shares.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>


#include "base/concurrent_map.h"
#include "base/read_digests.h"
#include "base/result.h"
#include "extract-ts/context_babel.h"
#include "extract-ts/context_options.h"
#include "extract-ts/jsx_names.h"
#include "extract-ts/package_json.h"
#include "extract-ts/resolve_module.h"
#include "extract-ts/wildcard_keys.h"
#include "model/extract_error.h"
#include "model/json_value.h"
#include "model/options.h"

namespace re2 {
class RE2;
}

namespace aw::ts {

// Which extension list decided followability: none, the configured list, or a substitution list.
enum class ExtensionChoice : std::uint8_t {
  kNone,
  kConfigured,
  kSubstitution0,
  kSubstitution1,
  kSubstitution2,
};

// The settings the module resolver is created from, and the flags resolution reads.
struct ResolverSettings {
  std::vector<std::string> extensions;
  std::vector<std::string> module_folders;
  std::vector<std::string> main_fields;
  std::vector<std::string> main_files;
  std::vector<std::string> exports_fields;
  std::vector<std::string> condition_names;
  std::vector<std::string> alias_fields;
  std::vector<WebpackAlias> webpack_aliases;
  WildcardKeys tsconfig_path_keys;
  std::optional<std::string> tsconfig_file;
  std::optional<std::string> tsconfig_base_url;
  std::optional<std::string> plug_and_play_root;
  std::optional<model::BuiltInModules> built_in_modules;
  bool follow_symlinks = true;
  bool combined_dependencies = false;
  bool look_up_licences = false;
  bool detect_deprecated = false;
  bool use_plug_and_play = false;
  bool tsconfig_references = false;
  bool separate_substitution_resolvers = false;

  // The settings handed to a resolver, with `extensions` replaced by `extension_list`.
  ModuleResolverSettings module_settings(const std::vector<std::string>& extension_list) const;
};

// The default settings: the 18 extensions, node_modules and node_modules/@types, "main", "index".
ResolverSettings default_resolver_settings();

// The settings of a run's options. Pure; never fails.
ResolverSettings build_resolver_settings(const model::TypeScriptOptions& options);

// The substitution lists, by index.
extern const std::array<std::vector<std::string>, 3> SUBSTITUTION_LISTS;

// The shared mutable part of a context: resolver slots, each filled once; the file-system
// cache; the manifest, governing-manifest and compiled-pattern caches; the once-set choice.
// Thread-safe.
class ResolverState {
 public:
  // The file-system cache answers from `listings` when given (the run's shared listings).
  explicit ResolverState(std::shared_ptr<base::FolderListings> listings = nullptr);
  ~ResolverState();
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;

  // The resolvers, created on first use from `settings` as they are then. A resolver that
  // cannot be created (its tsconfig cannot be read) is remembered as missing: resolution fails.
  std::shared_ptr<const ModuleResolver> main_resolver(const ResolverSettings& settings);
  std::shared_ptr<const ModuleResolver> substitution_resolver(const ResolverSettings& settings,
                                                              std::size_t index);
  std::shared_ptr<const ModuleResolver> manifest_resolver(const ResolverSettings& settings);
  // A resolver made from `settings` over this state's file-system cache, kept by no slot; null
  // when it cannot be created.
  std::shared_ptr<const ModuleResolver> separate_resolver(ModuleResolverSettings settings);

  // The parsed package.json at an absolute path, read once per run; null when unreadable.
  std::shared_ptr<const model::JsonValue> package_manifest(const std::string& path);
  // The governing manifest of an absolute folder (nearest, or combined up to `base_folder`).
  std::shared_ptr<const model::JsonValue> governing_manifest(const std::string& folder,
                                                             const std::string& base_folder,
                                                             bool combined);
  // Whether `text` matches the engine pattern `pattern`; a pattern that does not compile matches
  // nothing. The compiled pattern is kept per text; matching happens outside the lock.
  bool matches_pattern_cached(const std::string& pattern, std::string_view text);

  // The once-set extension choice: the first call stores it, later calls change nothing.
  void init_substitution_choice(ExtensionChoice choice);
  std::optional<ExtensionChoice> substitution_choice() const;

  FileSystemCache& file_system() { return *fs_; }

 private:
  struct Slot {
    std::once_flag once;
    std::shared_ptr<const ModuleResolver> resolver;
  };
  // The slot's resolver, made on first use with the settings for `extensions`.
  std::shared_ptr<const ModuleResolver> fill(Slot& slot,
                                             const ResolverSettings& settings,
                                             const std::vector<std::string>& extensions);

  std::shared_ptr<FileSystemCache> fs_;
  Slot main_;
  std::array<Slot, 3> substitution_;
  Slot manifest_;
  std::mutex manifests_lock_;
  std::unordered_map<std::string, std::shared_ptr<const model::JsonValue>> manifests_;
  // What "package.json" of a folder holds, read once: the governing manifests of all source
  // folders are found from the same parents.
  PackageManifestRead manifest_read(const std::string& folder);

  // The combined manifests of source folders, and what each folder's manifest holds.
  std::mutex governing_lock_;
  std::unordered_map<std::string, std::shared_ptr<const model::JsonValue>> governing_;
  std::unordered_map<std::string, PackageManifestRead> folder_manifests_;
  // The nearest manifests of folders, when manifests are not combined.
  NearestManifests nearest_;
  // Found without a lock: every thread of a run asks it for each specifier it classifies.
  // Entries never move nor go; a pattern that does not compile is kept as null.
  base::ConcurrentMap<std::string, std::unique_ptr<const re2::RE2>> patterns_;
  mutable std::mutex choice_lock_;
  std::optional<ExtensionChoice> choice_;
};

// What the tsconfig tells the compiler to keep of the imports and exports that it would elide
// for naming no value used.
struct KeptImports {
  // verbatimModuleSyntax: all but those written `import type`, `export type` or
  // `export type *` are kept, an import of inline `type` names only as a side-effect import.
  bool verbatim = false;
  // preserveValueImports: an import that binds a name not marked `type` is kept, used or not.
  bool value_imports = false;
  // importsNotUsedAsValues preserve or error: an import not written `import type` is kept, as
  // a side-effect import when it binds no value that is used.
  bool unused_imports = false;
  // The factories that JSX compiles to: the import of a factory's first name is used by every
  // element or fragment that calls it.
  JsxFactoryOptions jsx;
};

// One run's extraction context: what stays fixed for the run, and the shared resolver state.
struct JsExtractionContext {
  std::string working_dir;
  std::string base_dir;  // as written; relative to `working_dir` when relative
  std::vector<model::ModuleSystem> module_systems;
  std::vector<std::string> exotic_require_strings;
  std::vector<std::string> extra_extensions_to_scan;
  std::optional<CompiledPathFilter> do_not_follow;
  std::optional<CompiledPathFilter> exclude;
  std::optional<CompiledPathFilter> include_only;
  std::optional<BabelAliases> babel_aliases;
  std::optional<std::string> ts_module;
  std::optional<std::string> ts_target;
  // Warnings of the tsconfig read: "extends" entries of packages that are not installed.
  std::vector<std::string> tsconfig_warnings;
  // The tsconfig sets emitDecoratorMetadata: the compiled view keeps the imports of values
  // named by the types of decorated members.
  bool decorator_metadata = false;
  bool legacy_decorators = false;  // experimentalDecorators: parameters may be decorated
  bool strict_null_checks = false;  // strictNullChecks, or strict
  KeptImports kept_imports;
  // Present exactly when the Node sidecar is enabled for the run.
  std::optional<model::JsonValue> sidecar_options;
  std::uint32_t max_depth = 0;
  bool detect_jsdoc_imports = false;
  bool detect_process_builtin_module_calls = false;
  bool experimental_stats = false;
  bool build_code_layer = true;
  // Set by the caller after preparation.
  bool keep_file_states = false;
  bool keep_walk = false;
  bool native_layout = false;
  // Where the digest of each source read is kept, for a caller that records its inputs' states;
  // none when no one asks.
  base::ReadDigests* read_digests = nullptr;
  std::optional<model::TsPreCompilationDeps> ts_pre_compilation_deps;
  std::optional<model::Parser> parser;
  ResolverSettings resolver;
  std::unique_ptr<ResolverState> state = std::make_unique<ResolverState>();

  // The base folder as an absolute normal path text.
  std::string absolute_base_dir() const;
};

// Builds the context of a run: the compiled options, the resolver settings, the tsconfig facts,
// the Babel aliases, the Plug'n'Play root; the sidecar's options object only when `sidecar` is
// on. Folders are read through `listings` when given (the run's shared listings). The error's
// message is "{path}: {cause}" and its `where` the path.
Result<JsExtractionContext> prepare_js_extraction(
    const model::TypeScriptOptions& options,
    const std::string& working_dir,
    bool sidecar = false,
    std::shared_ptr<base::FolderListings> listings = nullptr);

// A preparation error as the extraction error it stands for (a path and a cause).
model::ExtractError preparation_error(const Error& error);

// The base directory joined with `name` (a name beginning with "/" stands for itself).
std::string join_under_base_dir(const JsExtractionContext& context, std::string_view name);

}  // namespace aw::ts
