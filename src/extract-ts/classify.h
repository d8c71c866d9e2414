// The dependency types of a resolved specifier: built-in, local, module folder, the npm words of
// the governing package.json, deprecation, bundling, and how the specifier was aliased.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/context.h"
#include "model/json_value.h"
#include "model/vocab.h"

namespace aw::ts {

// The three folders one resolution works from, as path texts.
struct ResolutionOrigin {
  std::string working_folder;  // against which relative paths are made absolute
  std::string base_folder;     // to which `resolved` is relative
  std::string source_folder;   // the folder of the file that holds the specifier
};

// One resolved specifier.
struct JsResolution {
  ExtensionChoice extension_choice = ExtensionChoice::kNone;
  std::string resolved;
  std::optional<std::string> license;
  std::vector<model::DependencyType> dependency_types;
  bool core_module = false;
  bool followable = false;
  bool could_not_resolve = false;
  friend bool operator==(const JsResolution&, const JsResolution&) = default;
};

// The aliasing words: webpack alias, tsconfig baseUrl, tsconfig paths, subpath import, workspace
// (the first that applies), or none.
std::vector<model::DependencyType> alias_dependency_types(std::string_view specifier,
                                                          std::string_view resolved,
                                                          JsExtractionContext& context,
                                                          const model::JsonValue* manifest);

// Whether a specifier matches a key of a package.json "imports" object.
bool matches_subpath_import(JsExtractionContext& context,
                            std::string_view specifier,
                            const model::JsonObject& imports);

// The engine pattern of a tsconfig "paths" or "imports" key: "*" becomes ".+", anchored.
std::string wildcard_key_pattern(std::string_view key);

// The engine pattern of a workspace glob: "*" and "?" within a segment, "**" across segments.
std::string workspace_glob_pattern(std::string_view glob);

// Whether a path relative to the base folder lies in one of the folders (absolute folders by
// leading components, others by plain text search).
bool is_under_module_folders(std::string_view resolved,
                             const std::vector<std::string>& folders,
                             const ResolutionOrigin& origin);

// The manifest of the package that the specifier names, as the source file would load it.
std::shared_ptr<const model::JsonValue> find_specifier_package_manifest(
    std::string_view specifier, const ResolutionOrigin& origin, JsExtractionContext& context);

// The manifest that governs the source file (nearest, or combined up to the base folder).
std::shared_ptr<const model::JsonValue> find_source_package_manifest(const ResolutionOrigin& origin,
                                                                     JsExtractionContext& context);

// Whether the package that the specifier names is marked "deprecated".
bool is_deprecated_package(std::string_view specifier,
                           const ResolutionOrigin& origin,
                           JsExtractionContext& context);

// The classification types of a resolution, in their decided order.
std::vector<model::DependencyType> classify_js_dependency(const JsResolution& resolution,
                                                          std::string_view specifier,
                                                          const model::JsonValue* manifest,
                                                          const ResolutionOrigin& origin,
                                                          JsExtractionContext& context);

}  // namespace aw::ts
