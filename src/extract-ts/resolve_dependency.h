// Resolution of one found specifier: the module resolver's answer (with TypeScript extension
// substitution), built-ins, AMD module names, followability, the licence and the dependency types.
#pragma once


#include <string>
#include <string_view>
#include <vector>

#include "base/concurrent_map.h"
#include "extract-ts/classify.h"
#include "extract-ts/context.h"
#include "model/vocab.h"

namespace aw::ts {

// The resolver and extension list of one attempt: configured, or a substitution list by index.
struct ResolverChoice {
  enum class Kind : std::uint8_t { kConfigured, kSubstitution };
  std::shared_ptr<const ModuleResolver> resolver;
  Kind kind = Kind::kConfigured;
  std::size_t index = 0;
};

// Whether the module system is AMD, whose bare names are files next to the source.
enum class AmdNames : std::uint8_t { kModuleNames, kNotAmd };

// Extensions never followed, whatever the extension list says.
bool is_never_followable_extension(std::string_view extension);

// One resolution attempt, without licence and types.
JsResolution resolve_specifier(std::string_view specifier,
                               AmdNames amd,
                               const ResolutionOrigin& origin,
                               JsExtractionContext& context,
                               const ResolverChoice& choice);

// What the resolutions of one file's specifiers share, found by the first that needs it: the
// configured resolver and the manifest that governs the file. For one origin and context.
struct FileResolution {
  std::shared_ptr<const ModuleResolver> main;
  bool governing_found = false;
  std::shared_ptr<const model::JsonValue> governing;
};

// The whole resolution of one found specifier. Never fails: problems become data.
// Thread-safe: any number of files may be resolved at once against one context.
JsResolution resolve_js_dependency(std::string_view specifier,
                                   model::ModuleSystem module_system,
                                   const std::vector<model::DependencyType>& form_types,
                                   const ResolutionOrigin& origin,
                                   JsExtractionContext& context);
// The same for one of the specifiers of a file whose shared part is `file`.
JsResolution resolve_js_dependency(std::string_view specifier,
                                   model::ModuleSystem module_system,
                                   const std::vector<model::DependencyType>& form_types,
                                   const ResolutionOrigin& origin,
                                   JsExtractionContext& context,
                                   FileResolution& file);

// The resolutions of one run shared across its files: each distinct specifier is resolved once
// in each folder (and module system's way of naming), since what it resolves to depends on no
// more. Only for files resolved against one context. Thread-safe.
class SharedResolutions {
 public:
  // As resolve_js_dependency for a file of `origin`'s folder.
  JsResolution resolve(std::string_view specifier,
                       model::ModuleSystem module_system,
                       const std::vector<model::DependencyType>& form_types,
                       const ResolutionOrigin& origin,
                       JsExtractionContext& context,
                       FileResolution& file);

 private:
  base::ConcurrentMap<std::string, JsResolution> done_;
};

}  // namespace aw::ts
