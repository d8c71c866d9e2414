// The extraction context: resolver settings, resolver slots and the shared caches.
#include "extract-ts/context.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "extract-ts/package_json.h"
#include "extract-ts/pnp.h"
#include "extract-ts/resolve_path_text.h"

namespace aw::ts {

// The position in this array is what callers choose by: substitution_resolver uses one index for
// both the kept slot and the list, so the two must stay in step.
const std::array<std::vector<std::string>, 3> SUBSTITUTION_LISTS{{
    {".ts", ".tsx", ".d.ts"},
    {".cts", ".d.cts"},
    {".mts", ".d.mts"},
}};

// The extension list comes from the caller and not from this object's own `extensions`. That lets
// the main, substitution and manifest resolvers differ in their extensions while sharing every
// other setting.
ModuleResolverSettings ResolverSettings::module_settings(
    const std::vector<std::string>& extension_list) const {
  ModuleResolverSettings s;
  s.extensions = extension_list;
  s.module_folders = module_folders;
  s.main_fields = main_fields;
  s.main_files = main_files;
  s.exports_fields = exports_fields;
  s.condition_names = condition_names;
  s.alias_fields = alias_fields;
  s.webpack_aliases = webpack_aliases;
  s.follow_symlinks = follow_symlinks;
  s.tsconfig_file = tsconfig_file;
  s.tsconfig_references = tsconfig_references;
  if (use_plug_and_play) {
    s.plug_and_play_root = plug_and_play_root;
  }
  return s;
}

ResolverSettings default_resolver_settings() {
  ResolverSettings s;
  s.extensions = {".js",     ".cjs",    ".mjs",       ".jsx",       ".ts",    ".tsx",
                  ".d.ts",   ".cts",    ".d.cts",     ".mts",       ".d.mts", ".vue",
                  ".svelte", ".coffee", ".litcoffee", ".coffee.md", ".csx",   ".cjsx"};
  s.module_folders = {"node_modules", "node_modules/@types"};
  s.main_fields = {"main"};
  s.main_files = {"index"};
  return s;
}

// Starts from the defaults and overwrites what the options give. The tsconfig path is taken as
// written here; prepare_js_extraction makes it absolute afterwards.
ResolverSettings build_resolver_settings(const model::TypeScriptOptions& options) {
  ResolverSettings s = default_resolver_settings();
  if (options.ts_config && options.ts_config->file_name) {
    s.tsconfig_file = *options.ts_config->file_name;
  }
  s.built_in_modules = options.built_in_modules;
  // The option has the opposite sense, so leaving it out means that links are followed.
  s.follow_symlinks = !options.preserve_symlinks.value_or(false);
  s.combined_dependencies = options.combined_dependencies.value_or(false);
  s.use_plug_and_play = options.external_module_resolution_strategy ==
                        model::ExternalModuleResolutionStrategy::kYarnPnp;
  s.tsconfig_references = true;
  // A list that is given replaces the default whole and is not added to it: extensions of [".ts"]
  // leave .ts alone, without .js or .tsx.
  if (const auto& e = options.enhanced_resolve_options) {
    auto take = [](const auto& from, std::vector<std::string>& to) {
      if (from) {
        to = *from;
      }
    };
    take(e->extensions, s.extensions);
    take(e->main_fields, s.main_fields);
    take(e->main_files, s.main_files);
    take(e->exports_fields, s.exports_fields);
    take(e->condition_names, s.condition_names);
    take(e->alias_fields, s.alias_fields);
  }
  return s;
}

// ---- Resolver state

std::shared_ptr<const ModuleResolver> ResolverState::fill(
    Slot& slot, const ResolverSettings& settings, const std::vector<std::string>& extensions) {
  // Threads that ask for the same slot wait for one creation. The settings of the first call
  // decide the resolver and those of later calls are ignored. A failed creation leaves the slot
  // null, and it is not tried again.
  std::call_once(slot.once, [&] {
    auto created = ModuleResolver::create(settings.module_settings(extensions), fs_);
    if (created.has_value()) {
      slot.resolver = std::move(*created);
    }
  });
  return slot.resolver;
}

// Nothing is kept here: each call creates a resolver anew, sharing only the file system cache with
// the others. Null means that the creation failed.
std::shared_ptr<const ModuleResolver> ResolverState::separate_resolver(
    ModuleResolverSettings settings) {
  auto created = ModuleResolver::create(std::move(settings), fs_);
  return created.has_value() ? std::move(*created) : nullptr;
}

std::shared_ptr<const ModuleResolver> ResolverState::main_resolver(
    const ResolverSettings& settings) {
  return fill(main_, settings, settings.extensions);
}

std::shared_ptr<const ModuleResolver> ResolverState::substitution_resolver(
    const ResolverSettings& settings, std::size_t index) {
  if (index >= substitution_.size()) {
    return nullptr;
  }
  return fill(substitution_[index], settings, SUBSTITUTION_LISTS[index]);
}

std::shared_ptr<const ModuleResolver> ResolverState::manifest_resolver(
    const ResolverSettings& settings) {
  return fill(manifest_, settings, {""});
}

std::shared_ptr<const model::JsonValue> ResolverState::package_manifest(const std::string& path) {
  {
    std::lock_guard guard(manifests_lock_);
    if (auto it = manifests_.find(path); it != manifests_.end()) {
      return it->second;
    }
  }
  // Read and parsed without the lock: two threads may read the same file, with equal results.
  auto manifest = fs_->read_json(path);
  std::lock_guard guard(manifests_lock_);
  // If another thread stored its result first, this one is dropped and the stored pointer
  // returned, so callers share one value. The entry then answers for this path without another
  // read.
  return manifests_.try_emplace(path, std::move(manifest)).first->second;
}

PackageManifestRead ResolverState::manifest_read(const std::string& folder) {
  {
    std::lock_guard guard(governing_lock_);
    if (auto it = folder_manifests_.find(folder); it != folder_manifests_.end()) {
      return it->second;
    }
  }
  // Read and parsed without the lock, as the manifests at paths are.
  PackageManifestRead read = read_package_manifest(folder, *fs_);
  std::lock_guard guard(governing_lock_);
  return folder_manifests_.try_emplace(folder, std::move(read)).first->second;
}

// `base_folder` matters only for combined manifests. The table of those is keyed by `folder`
// alone, so the base folder of the first call for a folder settles the answer that later calls
// get.
std::shared_ptr<const model::JsonValue> ResolverState::governing_manifest(
    const std::string& folder, const std::string& base_folder, bool combined) {
  if (!combined) {
    // Each source folder's search stops at the first folder above whose answer is kept, so
    // the folders of a tree are searched once between them rather than once each to the root.
    // The search keeps the answer of every folder it passes: its own table is the only one
    // asked, and the manifests are read without a second one.
    return nearest_.find(folder,
                         [this](const std::string& dir) { return read_package_manifest(dir, *fs_); });
  }
  {
    std::lock_guard guard(governing_lock_);
    if (auto it = governing_.find(folder); it != governing_.end()) {
      return it->second;
    }
  }
  // The lookup above must have released governing_lock_ by now, because manifest_read takes the
  // same lock when the combining step calls back.
  const ManifestReader read = [this](const std::string& dir) { return manifest_read(dir); };
  auto manifest = combine_package_manifests(folder, base_folder, read);
  std::lock_guard guard(governing_lock_);
  return governing_.try_emplace(folder, std::move(manifest)).first->second;
}

ResolverState::ResolverState(std::shared_ptr<base::FolderListings> listings)
    : fs_(std::make_shared<FileSystemCache>(std::move(listings))) {}
ResolverState::~ResolverState() = default;

// A pattern that does not compile is kept as a null entry: it matches nothing and is not compiled
// again on the next call.
bool ResolverState::matches_pattern_cached(const std::string& pattern, std::string_view text) {
  const std::unique_ptr<const re2::RE2>* kept = patterns_.find(pattern);
  if (kept == nullptr) {
    RE2::Options options;
    options.set_log_errors(false);
    auto compiled = std::make_unique<const re2::RE2>(pattern, options);
    if (!compiled->ok()) {
      compiled.reset();
    }
    // Two threads may compile the same pattern; the first kept is the one both use.
    kept = patterns_.emplace(pattern, std::move(compiled)).first;
  }
  // `kept` points into the shared table and is read with no lock held here, so the table must not
  // move or remove entries while other threads add theirs.
  const re2::RE2* regex = kept->get();
  // PartialMatch looks anywhere in the text, so the pattern `b` matches `abc`; only a pattern with
  // its own anchors is tied to the start or end.
  return regex != nullptr && re2::RE2::PartialMatch(text, *regex);
}

// The first choice stays for the life of this state, and later calls change nothing, so all files
// are resolved under the same one.
void ResolverState::init_substitution_choice(ExtensionChoice choice) {
  std::lock_guard guard(choice_lock_);
  if (!choice_) {
    choice_ = choice;
  }
}

std::optional<ExtensionChoice> ResolverState::substitution_choice() const {
  std::lock_guard guard(choice_lock_);
  return choice_;
}

// ---- Context

std::string JsExtractionContext::absolute_base_dir() const {
  return absolute_normalized_path(working_dir, base_dir);
}

// Joins texts without normalizing them, unlike absolute_base_dir. With working folder /w and base
// folder ".", the name a.ts gives /w/./a.ts. An absolute name is returned unchanged.
std::string join_under_base_dir(const JsExtractionContext& context, std::string_view name) {
  if (name.starts_with("/")) {
    return std::string(name);
  }
  std::string base = context.base_dir.starts_with("/")
                         ? context.base_dir
                         : context.working_dir + "/" + context.base_dir;
  if (!base.ends_with("/")) {
    base += '/';
  }
  return base + std::string(name);
}

namespace {

// Without tsPreCompilationDeps, or with it false, the answer is true unless the parser is tsc or
// swc. The value true gives false for every parser, and the "specify" form gives true for every
// parser.
bool compiled_before_extraction(const model::TypeScriptOptions& options) {
  const bool parser_compiles =
      options.parser == model::Parser::kTsc || options.parser == model::Parser::kSwc;
  if (!options.ts_pre_compilation_deps) {
    return !parser_compiles;
  }
  const auto& form = options.ts_pre_compilation_deps->form;
  if (std::holds_alternative<model::SpecifyLiteral>(form)) {
    return true;
  }
  return !std::get<bool>(form) && !parser_compiles;
}

}  // namespace

model::ExtractError preparation_error(const Error& error) {
  std::string cause = error.message;
  // The place is carried in its own field, so it is cut from the front of the message to avoid
  // naming it twice: "/w/t.json: bad" with the place /w/t.json leaves "bad". The 2 covers the
  // colon and the space.
  if (!error.where.empty() && cause.starts_with(error.where + ": ")) {
    cause.erase(0, error.where.size() + 2);
  }
  return model::ExtractError{model::ExtractError::File{error.where, std::move(cause)}};
}

Result<JsExtractionContext> prepare_js_extraction(const model::TypeScriptOptions& options,
                                                  const std::string& working_dir,
                                                  bool sidecar,
                                                  std::shared_ptr<base::FolderListings> listings) {
  JsExtractionContext context;
  // Has to come before the first use of the state's file system below. Without listings the
  // context keeps the state it was created with.
  if (listings) {
    context.state = std::make_unique<ResolverState>(std::move(listings));
  }
  auto compiled = compile_cruise_options(options, working_dir, sidecar);
  if (auto* e = std::get_if<CruiseOptionsError>(&compiled)) {
    return fail(ErrorKind::kConfig, fmt::format("{}: {}", e->option, e->cause), e->option);
  }
  // The fields are moved out one by one, so `c` must not be read again for a value already taken.
  auto& c = std::get<CompiledCruiseOptions>(compiled);
  context.working_dir = std::move(c.working_dir);
  context.base_dir = std::move(c.base_dir);
  context.module_systems = std::move(c.module_systems);
  context.exotic_require_strings = std::move(c.exotic_require_strings);
  context.extra_extensions_to_scan = std::move(c.extra_extensions_to_scan);
  context.do_not_follow = std::move(c.do_not_follow);
  context.exclude = std::move(c.exclude);
  context.include_only = std::move(c.include_only);
  context.sidecar_options = std::move(c.sidecar_options);
  context.max_depth = c.max_depth;
  context.detect_jsdoc_imports = c.detect_jsdoc_imports;
  context.detect_process_builtin_module_calls = c.detect_process_builtin_module_calls;
  context.experimental_stats = c.experimental_stats;
  context.ts_pre_compilation_deps = std::move(c.ts_pre_compilation_deps);
  context.parser = c.parser;
  context.resolver = build_resolver_settings(options);
  // A reference, so the changes below land in the context. They must all be made before the first
  // resolver is asked for, since a resolver slot keeps the settings it was first filled with.
  ResolverSettings& settings = context.resolver;
  if (settings.tsconfig_file) {
    std::string file = *settings.tsconfig_file;
    // A relative path is taken from the working folder, not the base folder: conf/t.json under /w
    // becomes /w/conf/t.json. The absolute form is stored back for the resolvers.
    if (!file.starts_with("/")) {
      file = working_dir + "/" + file;
    }
    settings.tsconfig_file = file;
    auto loaded = load_tsconfig(file, context.state->file_system());
    if (!loaded.has_value()) {
      return fail(
          ErrorKind::kConfig,
          fmt::format("{}: tsConfig.fileName could not be read: {}", file, loaded.error().message),
          file);
    }
    if (loaded->base_url) {
      std::string url = *loaded->base_url;
      std::replace(url.begin(), url.end(), '\\', '/');
      settings.tsconfig_base_url = url;
    }
    std::vector<std::string> keys;
    keys.reserve(loaded->paths.size());
    for (const auto& [key, targets] : loaded->paths) {
      keys.push_back(key);
    }
    settings.tsconfig_path_keys = WildcardKeys(std::move(keys));
    context.ts_module = loaded->module;
    context.ts_target = loaded->target;
    context.tsconfig_warnings = loaded->missing_packages;
    // The compiler marks the imports that metadata names as referenced whenever
    // emitDecoratorMetadata is set, with legacy decorators or the standard ones.
    context.decorator_metadata = loaded->emit_decorator_metadata.value_or(false);
    context.legacy_decorators = loaded->experimental_decorators.value_or(false);
    // The specific setting wins over the general one: `strict` true with `strictNullChecks` false
    // gives false. When neither is set the result is false.
    context.strict_null_checks =
        loaded->strict_null_checks.value_or(loaded->strict.value_or(false));
    context.kept_imports.verbatim = loaded->verbatim_module_syntax.value_or(false);
    context.kept_imports.value_imports = loaded->preserve_value_imports.value_or(false);
    // Both values keep unused imports in the compiler's output; "error" differs only in also
    // reporting some of them.
    context.kept_imports.unused_imports = loaded->imports_not_used_as_values == "preserve" ||
                                          loaded->imports_not_used_as_values == "error";
    context.kept_imports.jsx = JsxFactoryOptions{loaded->jsx_factory, loaded->jsx_fragment_factory,
                                                 loaded->react_namespace};
    // A tsconfig that names no module passes. One that names amd also passes when
    // tsPreCompilationDeps is true, because compiled_before_extraction is then false.
    if (context.ts_module && compiled_before_extraction(options)) {
      const std::string& m = *context.ts_module;
      if (m == "system" || m == "none" || m == "amd" || m == "umd") {
        return fail(ErrorKind::kConfig,
                    fmt::format("{}: compilerOptions.module \"{}\" is not supported when "
                                "TypeScript is compiled before extraction (TypeScript 6 "
                                "deprecates it and TypeScript 7 removes it); set module to "
                                "commonjs, nodenext, esnext or preserve, or set "
                                "tsPreCompilationDeps to true",
                                file, m),
                    file);
      }
    }
  }
  if (options.babel_config && options.babel_config->file_name) {
    std::string file = *options.babel_config->file_name;
    if (!file.starts_with("/")) {
      file = working_dir + "/" + file;
    }
    auto read = read_babel_aliases(file, working_dir);
    if (auto* e = std::get_if<BabelConfigError>(&read)) {
      return fail(ErrorKind::kConfig, fmt::format("{}: babelConfig: {}", e->path, e->message),
                  e->path);
    }
    context.babel_aliases = std::move(std::get<BabelAliases>(read));
  }
  if (settings.use_plug_and_play) {
    const std::string base = simplify_path_prefix(context.base_dir.starts_with("/")
                                                      ? context.base_dir
                                                      : working_dir + "/" + context.base_dir);
    // The manifest itself is dropped; it is read here so that a failure to read it ends the
    // preparation instead of surfacing during resolution.
    AW_TRY(auto manifest, read_pnp_manifest(base));
    (void)manifest;
    // module_settings copies this root into the settings of each resolver, so one created earlier
    // would not have it.
    settings.plug_and_play_root = base;
  }
  return context;
}

}  // namespace aw::ts
