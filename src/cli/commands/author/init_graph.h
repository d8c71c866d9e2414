// Rules that `init` draws from the graph of its trial run: layer rules for .NET code laid out as
// Domain, Application, Infrastructure and Web, and rules over Python top-level packages. Reads
// the graph only and never fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands/author/init_text.h"
#include "model/graph_document.h"

namespace aw::cli {

enum class LayerOrigin : std::uint8_t { kNamespaces, kProjects };

// A prefix under which at least two layers occur, the layers inner to outer (indexes 0 to 3).
struct LayerCandidate {
  std::string prefix;
  std::vector<std::size_t> layers;
  LayerOrigin origin = LayerOrigin::kNamespaces;
  friend bool operator==(const LayerCandidate&, const LayerCandidate&) = default;
};

// A directory right below a Python root: its path (root, "/" and name; the name alone under
// ".") and its name. Ordered by path, then name.
struct TopLevelPackage {
  std::string path;
  std::string name;
  friend auto operator<=>(const TopLevelPackage&, const TopLevelPackage&) = default;
};
using PackageGraph = std::map<TopLevelPackage, std::set<TopLevelPackage>>;

// The layer rules of the .NET modules, then the package rules of the Python roots that the
// summary's python receipt lists.
std::vector<ProposedRule> propose_graph_rules(const model::GraphDocument& document);

// Whether a dotted name has a segment ending in "Test" or "Tests".
bool is_test_name(std::string_view dotted);
// The prefix before the first layer segment and that layer's index, or none.
std::optional<std::pair<std::string, std::size_t>> split_at_layer_segment(std::string_view dotted);
std::vector<LayerCandidate> find_layer_candidates(const std::vector<model::Module>& modules);
std::string layer_pattern(std::string_view prefix,
                          LayerOrigin origin,
                          const std::vector<std::size_t>& layers);
std::vector<ProposedRule> write_layer_rules(const std::vector<LayerCandidate>& candidates);
// ASCII letters lowercased, digits kept, every other run one "-", no "-" at either end.
std::string slugify_rule_part(std::string_view text);

std::optional<TopLevelPackage> top_level_package_of(std::string_view path,
                                                    const std::vector<std::string>& roots);
PackageGraph package_import_graph(const std::vector<model::Module>& modules,
                                  const std::vector<std::string>& roots);
std::vector<ProposedRule> write_package_rules(const PackageGraph& graph);
std::string package_path_alternation(const std::vector<TopLevelPackage>& packages);

}  // namespace aw::cli
