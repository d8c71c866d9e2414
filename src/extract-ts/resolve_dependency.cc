// Resolution of one found specifier.
#include "extract-ts/resolve_dependency.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"
#include "extract-ts/builtin_modules.h"
#include "extract-ts/package_json.h"
#include "extract-ts/resolve_path_text.h"

namespace aw::ts {
namespace {

using model::DependencyType;

bool is_builtin(std::string_view specifier, const JsExtractionContext& context) {
  const auto& b = context.resolver.built_in_modules;
  return is_node_builtin_module(specifier, b ? &*b : nullptr);
}

ExtensionChoice choice_of(const ResolverChoice& c) {
  if (c.kind == ResolverChoice::Kind::kConfigured) {
    return ExtensionChoice::kConfigured;
  }
  switch (c.index) {
    case 0:
      return ExtensionChoice::kSubstitution0;
    case 1:
      return ExtensionChoice::kSubstitution1;
    default:
      return ExtensionChoice::kSubstitution2;
  }
}

// The last extension of the last path component (".d.ts" gives ".ts").
std::string_view last_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  return path.substr(dot);
}

// The absolute folders of an origin that the resolution of each of its specifiers reads.
struct OriginFolders {
  std::string base;         // the base folder, absolute
  std::string base_normal;  // the same normalized, where relative paths start from
  std::string source;       // the source folder, absolute
};

// The folders of the origin last resolved on this thread: the dependencies of a file share its
// origin, and making its folders absolute costs more than a resolution found in the cache.
const OriginFolders& folders_of(const ResolutionOrigin& origin) {
  struct Memo {
    bool set = false;
    ResolutionOrigin origin;
    OriginFolders folders;
  };
  thread_local Memo memo;
  if (!memo.set || memo.origin.source_folder != origin.source_folder ||
      memo.origin.base_folder != origin.base_folder ||
      memo.origin.working_folder != origin.working_folder) {
    memo.origin = origin;
    memo.folders.base = absolute_normalized_path(origin.working_folder, origin.base_folder);
    memo.folders.base_normal = normalize_path_text(memo.folders.base);
    memo.folders.source = absolute_normalized_path(origin.working_folder, origin.source_folder);
    memo.set = true;
  }
  return memo.folders;
}

}  // namespace

bool is_never_followable_extension(std::string_view e) {
  return e == ".css" || e == ".stylus" || e == ".json" || e == ".node" || e == ".sass" ||
         e == ".scss" || e == ".less";
}

JsResolution resolve_specifier(std::string_view specifier,
                               AmdNames amd,
                               const ResolutionOrigin& origin,
                               JsExtractionContext& context,
                               const ResolverChoice& choice) {
  JsResolution r;
  const OriginFolders& folders = folders_of(origin);
  FileSystemCache& fs = context.state->file_system();
  if (amd == AmdNames::kModuleNames && !is_relative_specifier(specifier)) {
    // A module name is a file next to the source; the file that the name leads to is tested.
    std::optional<std::string> found;
    for (const std::string& candidate : {std::string(specifier) + ".js", std::string(specifier)}) {
      const std::string absolute =
          absolute_normalized_path(origin.working_folder, origin.source_folder + "/" + candidate);
      if (fs.is_file(absolute)) {
        found = relative_path_from_normal(folders.base_normal, absolute);
        break;
      }
    }
    r.resolved = found.value_or(std::string(specifier));
    r.core_module = is_builtin(specifier, context);
    const bool is_file = found.has_value();
    const std::string_view name = std::string_view(r.resolved).substr(r.resolved.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    r.followable = is_file && name != ".." && dot != std::string_view::npos && dot != 0 &&
                   name.substr(dot) == ".js";
    r.could_not_resolve = !r.core_module && !is_file;
    return r;
  }
  if (is_builtin(specifier, context)) {
    r.resolved = std::string(specifier);
    r.core_module = true;
    return r;
  }
  std::optional<std::string> target;
  if (choice.resolver) {
    target = choice.resolver->resolve(folders.source, specifier);
  }
  if (!target) {
    r.resolved = std::string(specifier);
    r.could_not_resolve = true;
    return r;
  }
  std::string text = base::is_valid_utf8(*target) ? std::move(*target) : base::utf8_lossy(*target);
  if (const std::size_t q = text.find('?'); q != std::string::npos && q + 1 < text.size()) {
    text.resize(q);
  }
  r.resolved = relative_path_from_normal(folders.base_normal, text);
  r.extension_choice = choice_of(choice);
  // The attempt's own list decides, so that whether a target is followed never depends on which
  // file of the run happened to be resolved first.
  const std::string_view ext = split_source_extension(text);
  const std::vector<std::string>* list = nullptr;
  if (choice.kind == ResolverChoice::Kind::kConfigured) {
    list = &context.resolver.extensions;
  } else if (choice.index < SUBSTITUTION_LISTS.size()) {
    list = &SUBSTITUTION_LISTS[choice.index];
  }
  r.followable = list != nullptr && !is_never_followable_extension(ext) &&
                 std::find(list->begin(), list->end(), ext) != list->end();
  return r;
}

JsResolution resolve_js_dependency(std::string_view specifier,
                                   model::ModuleSystem module_system,
                                   const std::vector<DependencyType>& form_types,
                                   const ResolutionOrigin& origin,
                                   JsExtractionContext& context) {
  FileResolution file;
  return resolve_js_dependency(specifier, module_system, form_types, origin, context, file);
}

JsResolution resolve_js_dependency(std::string_view specifier_in,
                                   model::ModuleSystem module_system,
                                   const std::vector<DependencyType>& form_types,
                                   const ResolutionOrigin& origin,
                                   JsExtractionContext& context,
                                   FileResolution& file) {
  std::string_view specifier = specifier_in;
  if (const std::size_t bang = specifier.rfind('!'); bang != std::string_view::npos) {
    specifier = specifier.substr(bang + 1);
  }
  const AmdNames amd =
      module_system == model::ModuleSystem::kAmd ? AmdNames::kModuleNames : AmdNames::kNotAmd;
  ResolverSettings& settings = context.resolver;
  if (!file.main) {
    file.main = context.state->main_resolver(settings);
  }
  ResolverChoice configured{file.main, ResolverChoice::Kind::kConfigured, 0};
  JsResolution r = resolve_specifier(specifier, amd, origin, context, configured);
  if (r.could_not_resolve) {
    const std::string_view ext = split_source_extension(specifier);
    std::optional<std::size_t> index;
    if (ext == ".js" || ext == ".jsx") {
      index = 0;
    } else if (ext == ".cjs") {
      index = 1;
    } else if (ext == ".mjs") {
      index = 2;
    }
    if (index) {
      ResolverChoice substitution{settings.separate_substitution_resolvers
                                      ? context.state->substitution_resolver(settings, *index)
                                      : configured.resolver,
                                  ResolverChoice::Kind::kSubstitution, *index};
      std::string_view stem = specifier.substr(0, specifier.size() - ext.size());
      JsResolution second = resolve_specifier(stem, amd, origin, context, substitution);
      const std::string_view got = last_extension(second.resolved);
      if (!second.could_not_resolve &&
          (got == ".ts" || got == ".tsx" || got == ".cts" || got == ".mts")) {
        r = std::move(second);
      }
    }
  }
  if (settings.look_up_licences &&
      is_under_module_folders(r.resolved, settings.module_folders, origin)) {
    if (auto manifest = find_specifier_package_manifest(specifier, origin, context)) {
      if (const auto* l = manifest->find("license");
          l && l->is_string() && !l->as_string().empty()) {
        r.license = std::string(l->as_string());
      }
    }
  }
  // The manifest that governs the source (what `find_source_package_manifest` gives).
  if (!file.governing_found) {
    const OriginFolders& folders = folders_of(origin);
    file.governing = context.state->governing_manifest(folders.source, folders.base,
                                                       settings.combined_dependencies);
    file.governing_found = true;
  }
  r.dependency_types = classify_js_dependency(r, specifier, file.governing.get(), origin, context);
  if (!r.could_not_resolve) {
    r.dependency_types.insert(r.dependency_types.end(), form_types.begin(), form_types.end());
  }
  // Of a NUL before a `#` only the `#` stays; most answers hold no NUL and are kept as they are.
  if (!r.could_not_resolve && !r.core_module && r.resolved.find('\0') != std::string::npos) {
    std::string plain;
    plain.reserve(r.resolved.size());
    for (std::size_t i = 0; i < r.resolved.size(); ++i) {
      if (r.resolved[i] == '\0' && i + 1 < r.resolved.size() && r.resolved[i + 1] == '#') {
        continue;
      }
      plain += r.resolved[i];
    }
    r.resolved = std::move(plain);
  }
  return r;
}

JsResolution SharedResolutions::resolve(std::string_view specifier,
                                        model::ModuleSystem module_system,
                                        const std::vector<DependencyType>& form_types,
                                        const ResolutionOrigin& origin,
                                        JsExtractionContext& context,
                                        FileResolution& file) {
  // The form's types are only added after a resolution that found something: the rest is the
  // same for every form. Lengths first, so that no folder runs into the specifier.
  const bool amd = module_system == model::ModuleSystem::kAmd;
  std::string key = fmt::format("{}:{}{}{}", origin.source_folder.size(), origin.source_folder,
                                amd ? 'a' : '-', specifier);
  const JsResolution* found = done_.find(key);
  if (found == nullptr) {
    // Two files may resolve the same name at once: both find the same, and one is kept.
    found = done_
                .emplace(std::move(key),
                         resolve_js_dependency(specifier, module_system, {}, origin, context, file))
                .first;
  }
  JsResolution r = *found;
  if (!r.could_not_resolve) {
    r.dependency_types.insert(r.dependency_types.end(), form_types.begin(), form_types.end());
  }
  return r;
}

}  // namespace aw::ts
