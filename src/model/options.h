// The option records of the JavaScript/TypeScript extraction (`languages.typescript`).
//
// Every key is optional and an absent key stays absent: the default that a key's description
// names is applied where the setting is used, so writing a record back never adds keys.
// Records are read from JSON values (the configuration is held as values by then), so their
// messages carry no position.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"
#include "model/patterns.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::model {

// A configuration file the extractor reads: `tsConfig`, `babelConfig`.
struct FileReference {
  std::optional<std::string> file_name;

  static constexpr std::string_view kName = "FileReference";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("fileName", self.file_name);
  }
  friend bool operator==(const FileReference&, const FileReference&) = default;
};

// `webpackConfig`: the file and what a function-shaped config is called with, kept as read.
struct WebpackConfig {
  std::optional<std::string> file_name;
  std::optional<JsonValue> env;
  std::optional<JsonValue> arguments;

  static constexpr std::string_view kName = "WebpackConfig";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("fileName", self.file_name);
    v.optional("env", self.env);
    v.optional("arguments", self.arguments);
  }
  friend bool operator==(const WebpackConfig&, const WebpackConfig&) = default;
};

// `enhancedResolveOptions.cachedInputFileSystem`.
struct CachedInputFileSystem {
  std::optional<std::uint32_t> cache_duration;  // milliseconds

  static constexpr std::string_view kName = "CachedInputFileSystem";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("cacheDuration", self.cache_duration);
  }
  friend bool operator==(const CachedInputFileSystem&, const CachedInputFileSystem&) = default;
};

// `enhancedResolveOptions`: the settings handed to the extraction's module resolver.
struct EnhancedResolveOptions {
  std::optional<std::vector<std::string>> exports_fields;
  std::optional<std::vector<std::string>> condition_names;
  std::optional<std::vector<std::string>> extensions;
  std::optional<std::vector<std::string>> main_fields;
  std::optional<std::vector<std::string>> main_files;
  std::optional<std::vector<std::string>> alias_fields;
  std::optional<CachedInputFileSystem> cached_input_file_system;

  static constexpr std::string_view kName = "EnhancedResolveOptions";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("exportsFields", self.exports_fields);
    v.optional("conditionNames", self.condition_names);
    v.optional("extensions", self.extensions);
    v.optional("mainFields", self.main_fields);
    v.optional("mainFiles", self.main_files);
    v.optional("aliasFields", self.alias_fields);
    v.optional("cachedInputFileSystem", self.cached_input_file_system);
  }
  friend bool operator==(const EnhancedResolveOptions&, const EnhancedResolveOptions&) = default;
};

// `builtInModules`: changes to the runtime's built-in module list.
struct BuiltInModules {
  std::optional<std::vector<std::string>> override_list;
  std::optional<std::vector<std::string>> add;

  static constexpr std::string_view kName = "BuiltInModules";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("override", self.override_list);
    v.optional("add", self.add);
  }
  friend bool operator==(const BuiltInModules&, const BuiltInModules&) = default;
};

// The literal "specify" of `tsPreCompilationDeps`; also read as {"specify": null}.
enum class SpecifyLiteral : std::uint8_t { kSpecify };

template <>
struct Vocabulary<SpecifyLiteral> {
  static constexpr std::string_view kName = "SpecifyLiteral";
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<SpecifyLiteral>, 1> kWords{{
      {SpecifyLiteral::kSpecify, "specify"},
  }};
};

// `tsPreCompilationDeps`: true, false or "specify" (keep and mark pre-compilation-only edges).
struct TsPreCompilationDeps {
  static constexpr std::string_view kUntaggedName = "TsPreCompilationDeps";
  std::variant<bool, SpecifyLiteral> form;

  friend bool operator==(const TsPreCompilationDeps&, const TsPreCompilationDeps&) = default;
};

// The compound form of a path filter.
struct CompoundFilter {
  std::optional<Patterns> path;
  std::optional<std::vector<DependencyType>> dependency_types;  // used by `doNotFollow`
  std::optional<bool> dynamic;                                  // used by `exclude`

  static constexpr std::string_view kName = "CompoundFilter";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("dependencyTypes", self.dependency_types);
    v.optional("dynamic", self.dynamic);
  }
  friend bool operator==(const CompoundFilter&, const CompoundFilter&) = default;
};

// `doNotFollow`, `exclude` and `includeOnly`: patterns, or the compound form. Tried in that
// order, so an array holding anything but strings is read as a CompoundFilter in array form.
struct PathFilter {
  static constexpr std::string_view kUntaggedName = "PathFilter";
  std::variant<Patterns, CompoundFilter> form;

  friend bool operator==(const PathFilter&, const PathFilter&) = default;
};

// `languages.typescript`, and the flat `options` keys that alias into it.
struct TypeScriptOptions {
  std::optional<std::string> base_dir;
  std::optional<FileReference> ts_config;
  std::optional<TsPreCompilationDeps> ts_pre_compilation_deps;
  std::optional<FileReference> babel_config;
  std::optional<WebpackConfig> webpack_config;
  std::optional<EnhancedResolveOptions> enhanced_resolve_options;
  std::optional<std::vector<ModuleSystem>> module_systems;
  std::optional<Parser> parser;
  std::optional<std::vector<std::string>> exotic_require_strings;
  std::optional<bool> detect_jsdoc_imports;
  std::optional<bool> detect_process_builtin_module_calls;
  std::optional<bool> preserve_symlinks;
  std::optional<bool> combined_dependencies;
  std::optional<ExternalModuleResolutionStrategy> external_module_resolution_strategy;
  std::optional<BuiltInModules> built_in_modules;
  std::optional<std::vector<std::string>> extra_extensions_to_scan;
  std::optional<PathFilter> do_not_follow;
  std::optional<PathFilter> exclude;
  std::optional<PathFilter> include_only;
  std::optional<std::uint8_t> max_depth;  // 0 is unlimited
  std::optional<bool> experimental_stats;

  static constexpr std::string_view kName = "TypeScriptOptions";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("baseDir", self.base_dir);
    v.optional("tsConfig", self.ts_config);
    v.optional("tsPreCompilationDeps", self.ts_pre_compilation_deps);
    v.optional("babelConfig", self.babel_config);
    v.optional("webpackConfig", self.webpack_config);
    v.optional("enhancedResolveOptions", self.enhanced_resolve_options);
    v.optional("moduleSystems", self.module_systems);
    v.optional("parser", self.parser);
    v.optional("exoticRequireStrings", self.exotic_require_strings);
    v.optional("detectJSDocImports", self.detect_jsdoc_imports);
    v.optional("detectProcessBuiltinModuleCalls", self.detect_process_builtin_module_calls);
    v.optional("preserveSymlinks", self.preserve_symlinks);
    v.optional("combinedDependencies", self.combined_dependencies);
    v.optional("externalModuleResolutionStrategy", self.external_module_resolution_strategy);
    v.optional("builtInModules", self.built_in_modules);
    v.optional("extraExtensionsToScan", self.extra_extensions_to_scan);
    v.optional("doNotFollow", self.do_not_follow);
    v.optional("exclude", self.exclude);
    v.optional("includeOnly", self.include_only);
    v.optional("maxDepth", self.max_depth);
    v.optional("experimentalStats", self.experimental_stats);
  }
  friend bool operator==(const TypeScriptOptions&, const TypeScriptOptions&) = default;
};

// Reads the options from a JSON value, consuming it; one message without a position on the
// first fault, and nothing partly read.
Result<TypeScriptOptions> read_typescript_options(JsonValue value);

// The options as a JSON object: present keys in declaration order, absent keys left out.
JsonValue typescript_options_to_json(const TypeScriptOptions& options);

}  // namespace aw::model
