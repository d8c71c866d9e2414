// The discovery's entries for the extraction cache, the warm-graph cache and the guard: the
// files whose change invalidates a .NET extraction, and the built assemblies to watch. A
// discovery failure becomes a warning here, so that a cache or a watch loop never fails on it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/language_options.h"
#include "extract-dotnet/discover/discovery.h"

namespace aw::dotnet {

// The discovery found nothing: neither an input nor a warning.
struct NothingToWatch {
  friend bool operator==(const NothingToWatch&, const NothingToWatch&) = default;
};
// Sorted paths (component by component, no duplicates), a warning, or nothing.
using DiscoveryEntries = std::variant<std::vector<std::filesystem::path>, Warning, NothingToWatch>;

// The solution, the project files (not assemblies) and the files behind the warnings.
DiscoveryEntries collect_dotnet_input_files(const std::filesystem::path& root,
                                            const config::DotnetOptions& options);
// The .dll and .pdb files in the folders of the projects' built assemblies, one level deep.
DiscoveryEntries collect_dotnet_watch_paths(const std::filesystem::path& root,
                                            const config::DotnetOptions& options);

// {path as text, the error's text}.
template <class E>
Warning make_dotnet_warning(const std::filesystem::path& path, const E& error,
                            const std::function<std::string(const E&)>& text) {
  return Warning{model::PathString(path.string()), text(error)};
}

// The `name` of each assembly reference, in order.
template <class Identity>
std::vector<std::string> assembly_reference_names(const std::vector<Identity>& identities) {
  std::vector<std::string> out;
  out.reserve(identities.size());
  for (const Identity& identity : identities) {
    out.push_back(identity.name);
  }
  return out;
}

// A source document's path relative to `base` ("/_/" deterministic roots removed), then without
// `prefix` when it starts with it.
std::string relative_document_text(const std::filesystem::path& base, std::string_view prefix,
                                   const std::filesystem::path& path);

}  // namespace aw::dotnet
