// The assemblies an architecture test suite loads, turned into the `languages.dotnet` block of
// the imported configuration, with note lines that say loader by loader what was taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/import/archunit_chains.h"
#include "cli/commands/import/archunit_eval.h"
#include "cli/commands/import/yaml.h"

namespace aw::cli {

// One loader chain found in the sources: the display text of its file, the line of the member
// or statement holding it, and its evaluated calls and text, or the evaluation's message.
struct LoaderSite {
  std::string file;
  std::uint64_t line = 0;
  std::variant<ChainValue, std::string> loader;
};

// One folder request; ordered by folder, then filter (none first), bytewise.
struct DirectoryLoad {
  std::string dir;
  std::optional<std::string> filter;
  friend auto operator<=>(const DirectoryLoad&, const DirectoryLoad&) = default;
  friend bool operator==(const DirectoryLoad&, const DirectoryLoad&) = default;
};

// The `dotnet` mapping (absent when nothing is loaded) and the notes, in output order.
struct LoaderBlock {
  std::optional<YamlNode> dotnet;
  std::vector<std::string> notes;
};

// A note's message, kept apart from the texts a translation gives.
struct LoaderMessage {
  std::string text;
  friend bool operator==(const LoaderMessage&, const LoaderMessage&) = default;
};

// The whole translation over the run's sources and the rule findings of its tests.
LoaderBlock import_assembly_loaders(const CsSourceSet& sources,
                                    const std::vector<RuleFinding>& findings);

// The loader sites of every file, ordered by file and line, one per place.
std::vector<LoaderSite> find_loader_sites(const CsSourceSet& sources);

// The values of one call's arguments, a list counting as its items, or the first message.
std::variant<std::vector<CsValue>, LoaderMessage> flatten_loader_arguments(
    const std::vector<EvalResult>& arguments);

// "{folder}/bin/**/{name}.dll" of an assembly whose project is known, or a message.
std::variant<std::string, LoaderMessage> assembly_output_glob(const CsValue& value);

}  // namespace aw::cli
