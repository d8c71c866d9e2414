// `archwarden import archunit DIR`: the ArchUnitNET and NetArchTest tests under DIR read as C#
// source, their asserted rule chains evaluated and translated into element and slice rules, the
// assemblies they load into `languages.dotnet`. The run reads files and returns a document; it
// writes nothing and starts no process.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/import/archunit_chains.h"
#include "cli/commands/import/archunit_eval.h"
#include "cli/commands/import/archunit_names.h"
#include "cli/commands/import/types.h"
#include "cli/commands/import/yaml.h"
#include "model/graph_document.h"

namespace aw::cli {

// What the import frame hands the run: absolute paths, and DIR's text as typed (normalised).
struct ArchunitImportRequest {
  std::string dir;
  std::string dir_text;
  std::vector<std::string> sources;
  std::string working_directory;
  std::optional<std::string> graph;
};

// The rule items of a run and its counts.
struct ClassifiedRules {
  std::vector<YamlItem> elements;
  std::vector<YamlItem> slices;
  std::uint64_t chains_read = 0;
  std::uint64_t imported = 0;
  std::uint64_t csharp_checked = 0;
};

// The whole run: the document, or the first file that cannot be read or parsed. The graph
// document read for `request.graph`, when `read_graph` is given, is moved there: the frame tries
// the written rules on it rather than extract the repository again.
std::variant<YamlDocument, ImportError> run_archunit_import(
    const ArchunitImportRequest& request,
    std::optional<model::GraphDocument>* read_graph = nullptr);

// Reads, parses and indexes the test files, then the declaration files.
std::variant<CsSourceSet, ImportError> load_cs_source_set(
    const std::vector<SourceFileEntry>& tests,
    const std::vector<SourceFileEntry>& declarations,
    const std::string& solution_folder,
    const std::string& working_directory);

// The header, the `$schema`, the `languages` block and the rules of a loaded source set.
YamlDocument build_archunit_document(const CsSourceSet& sources, const std::string& dir_text);

// The rule findings and C#-checked tests of the source set as rule items, in file and line
// order, with their counts.
ClassifiedRules classify_rule_findings(const CsSourceSet& sources, const std::string& dir_text);
// The same over rule findings already found.
ClassifiedRules classify_found_rules(const CsSourceSet& sources,
                                     const std::string& dir_text,
                                     const std::vector<RuleFinding>& findings);

}  // namespace aw::cli
