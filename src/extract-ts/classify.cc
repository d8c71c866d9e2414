// Dependency classification and aliasing kinds.
#include "extract-ts/classify.h"

#include <re2/re2.h>

#include "extract-ts/package_json.h"
#include "extract-ts/resolve_path_text.h"

namespace aw::ts {
namespace {

using model::DependencyType;

// Turns a resolved import into its list of dependency types. classify_js_dependency is the entry
// point: it first collects alias types from the specifier, the resolver settings and the manifest,
// then adds types for where the resolved file lies. Packages under node_modules get further types
// from the manifest and, if asked for, from the package's own package.json. Patterns and manifests
// are obtained through the state of the extraction context, which the helpers share.
std::vector<std::string_view> path_parts(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t s = p.find('/', i);
    if (s == std::string_view::npos) {
      s = p.size();
    }
    if (s > i) {
      out.push_back(p.substr(i, s - i));
    }
    i = s + 1;
  }
  return out;
}

std::string_view strip_suffix(std::string_view text, std::string_view suffix) {
  return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

}  // namespace

std::string wildcard_key_pattern(std::string_view key) {
  std::string out = "^";
  for (char c : key) {
    if (c == '*') {
      out += ".+";
    } else {
      out += c;
    }
  }
  out += '$';
  return out;
}

std::string workspace_glob_pattern(std::string_view glob) {
  std::string out = "^";
  for (std::size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    // The double star must be tried before the single one, or it would turn into two segment
    // matches that never cross a slash. The extra increment consumes its second star.
    if (c == '*' && i + 1 < glob.size() && glob[i + 1] == '*') {
      out += ".*";
      ++i;
    } else if (c == '*') {
      out += "[^/]*";
    } else if (c == '?') {
      out += "[^/]";
    } else {
      out += RE2::QuoteMeta(std::string_view(&glob[i], 1));
    }
  }
  out += '$';
  return out;
}

// Only the keys of `imports` are compared; the targets they map to play no part.
bool matches_subpath_import(JsExtractionContext& context,
                            std::string_view specifier,
                            const model::JsonObject& imports) {
  for (const auto& member : imports) {
    if (context.state->matches_pattern_cached(wildcard_key_pattern(member.key()), specifier)) {
      return true;
    }
  }
  return false;
}

// The first kind that applies wins, so the order of the tests is the precedence: webpack, base
// URL, tsconfig paths, subpath imports, workspaces. An empty result means no alias, which
// classify_js_dependency relies on to tell undetermined from local.
std::vector<DependencyType> alias_dependency_types(std::string_view specifier,
                                                   std::string_view resolved,
                                                   JsExtractionContext& context,
                                                   const model::JsonValue* manifest) {
  if (is_relative_specifier(specifier)) {
    return {};
  }
  const ResolverSettings& s = context.resolver;
  for (const auto& alias : s.webpack_aliases) {
    if (specifier.starts_with(alias.key)) {
      return {DependencyType::kAliased, DependencyType::kAliasedWebpack};
    }
  }
  // A specifier equal to its resolved name must be kept out: `fs` resolved to `fs` would join to
  // `/r/src/fs`, which ends with `fs`, and pass for a base URL alias.
  if (s.tsconfig_base_url && specifier != resolved) {
    std::string_view base = *s.tsconfig_base_url;
    while (base.ends_with("/")) {
      base.remove_suffix(1);
    }
    std::string joined = normalize_path_text(std::string(base) + "/" + std::string(specifier));
    std::replace(joined.begin(), joined.end(), '\\', '/');
    // Extensions are dropped on both sides because imports often omit them. With base `/r/src`,
    // `app/x` joins to `/r/src/app/x`, and a resolved `src/app/x.ts` is cut to `src/app/x`, a
    // suffix of it.
    std::string_view first = strip_suffix(joined, split_source_extension(joined));
    std::string_view second = strip_suffix(resolved, split_source_extension(resolved));
    if (first.ends_with(second)) {
      return {DependencyType::kAliased, DependencyType::kAliasedTsconfig,
              DependencyType::kAliasedTsconfigBaseUrl};
    }
  }
  if (s.tsconfig_path_keys.matches_any(specifier)) {
    return {DependencyType::kAliased, DependencyType::kAliasedTsconfig,
            DependencyType::kAliasedTsconfigPaths};
  }
  if (manifest == nullptr || !manifest->is_object()) {
    return {};
  }
  // A `#` specifier that matches no key is not rejected but goes on to the workspace tests.
  if (specifier.starts_with("#")) {
    const auto* imports = manifest->find("imports");
    if (imports != nullptr && imports->is_object() &&
        matches_subpath_import(context, specifier, imports->as_object())) {
      return {DependencyType::kAliased, DependencyType::kAliasedSubpathImport};
    }
  }
  // Workspaces may be an array or an object holding the array under `packages`; other shapes leave
  // the glob list empty.
  const model::JsonValue* workspaces = manifest->find("workspaces");
  if (workspaces != nullptr && workspaces->is_object()) {
    workspaces = workspaces->find("packages");
  }
  std::vector<std::string> globs;
  if (workspaces != nullptr && workspaces->is_array()) {
    for (const auto& e : workspaces->as_array()) {
      if (e.is_string()) {
        std::string p(e.as_string());
        globs.push_back(p.ends_with("/") ? p + "**" : p + "/**");
      }
    }
  }
  for (const auto& g : globs) {
    if (context.state->matches_pattern_cached(workspace_glob_pattern(g), resolved)) {
      return {DependencyType::kAliased, DependencyType::kAliasedWorkspace};
    }
  }
  for (const auto& g : globs) {
    if (context.state->matches_pattern_cached(workspace_glob_pattern(g), specifier) ||
        context.state->matches_pattern_cached(workspace_glob_pattern("node_modules/" + g),
                                              specifier)) {
      return {DependencyType::kAliased, DependencyType::kAliasedWorkspace};
    }
  }
  return {};
}

// An empty path or folder list is under nothing. A folder without a leading slash is searched for
// as text anywhere in the resolved path.
bool is_under_module_folders(std::string_view resolved,
                             const std::vector<std::string>& folders,
                             const ResolutionOrigin& origin) {
  if (resolved.empty() || folders.empty()) {
    return false;
  }
  for (const auto& folder : folders) {
    if (folder.starts_with("/")) {
      const std::string path = absolute_normalized_path(
          origin.working_folder, origin.base_folder + "/" + std::string(resolved));
      const auto a = path_parts(path);
      const auto b = path_parts(normalize_path_text(folder));
      if (a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin())) {
        return true;
      }
    } else if (resolved.find(folder) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The request is made from the importing file's folder, so the lookup starts where the import
// itself stands. The result is null when there is no resolver or the request fails, and callers
// must check for that.
std::shared_ptr<const model::JsonValue> find_specifier_package_manifest(
    std::string_view specifier, const ResolutionOrigin& origin, JsExtractionContext& context) {
  auto resolver = context.state->manifest_resolver(context.resolver);
  if (!resolver) {
    return nullptr;
  }
  const std::string request = std::string(package_name_of_specifier(specifier)) + "/package.json";
  auto found = resolver->resolve(
      absolute_normalized_path(origin.working_folder, origin.source_folder), request);
  if (!found) {
    return nullptr;
  }
  return context.state->package_manifest(*found);
}

std::shared_ptr<const model::JsonValue> find_source_package_manifest(const ResolutionOrigin& origin,
                                                                     JsExtractionContext& context) {
  const std::string folder = absolute_normalized_path(origin.working_folder, origin.source_folder);
  const std::string base = absolute_normalized_path(origin.working_folder, origin.base_folder);
  return context.state->governing_manifest(folder, base, context.resolver.combined_dependencies);
}

// A missing manifest or field, null, false and an empty message all mean not deprecated; a
// non-empty message or a value of another kind means deprecated.
bool is_deprecated_package(std::string_view specifier,
                           const ResolutionOrigin& origin,
                           JsExtractionContext& context) {
  auto manifest = find_specifier_package_manifest(specifier, origin, context);
  if (!manifest) {
    return false;
  }
  const auto* d = manifest->find("deprecated");
  if (d == nullptr || d->is_null()) {
    return false;
  }
  if (d->is_bool()) {
    return d->as_bool();
  }
  if (d->is_string()) {
    return !d->as_string().empty();
  }
  return true;
}

std::vector<DependencyType> classify_js_dependency(const JsResolution& resolution,
                                                   std::string_view specifier,
                                                   const model::JsonValue* manifest,
                                                   const ResolutionOrigin& origin,
                                                   JsExtractionContext& context) {
  // An unresolved import gets this type alone, without alias types, since those tests compare
  // against the resolved path.
  if (resolution.could_not_resolve) {
    return {DependencyType::kUnknown};
  }
  // Alias types stay at the front of the list; the branches below append to them.
  std::vector<DependencyType> out =
      alias_dependency_types(specifier, resolution.resolved, context, manifest);
  const bool in_module_folder =
      is_under_module_folders(resolution.resolved, context.resolver.module_folders, origin);
  if (resolution.core_module) {
    out.push_back(DependencyType::kCore);
  } else if (is_relative_specifier(specifier)) {
    out.push_back(DependencyType::kLocal);
  } else if (!in_module_folder) {
    // Neither relative nor in a module folder, the import can be explained only by an alias. With
    // one it counts as local as well; without one its kind stays open.
    if (out.empty()) {
      return {DependencyType::kUndetermined};
    }
    out.push_back(DependencyType::kLocal);
  } else if (is_under_module_folders(resolution.resolved, {"node_modules"}, origin)) {
    for (auto t : npm_dependency_types(package_name_of_specifier(specifier), manifest,
                                       context.resolver.module_folders)) {
      out.push_back(t);
    }
    // The setting is tested first, so the package's manifest is not looked up when deprecation is
    // not wanted.
    if (context.resolver.detect_deprecated && is_deprecated_package(specifier, origin, context)) {
      out.push_back(DependencyType::kDeprecated);
    }
    if (in_bundle_dependencies(specifier, manifest)) {
      out.push_back(DependencyType::kNpmBundled);
    }
  } else {
    out.push_back(DependencyType::kLocalmodule);
  }
  return out;
}

}  // namespace aw::ts
