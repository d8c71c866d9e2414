// The module-level edges that a pair of restrictions selects: what ratchets count against their
// budget and what the `count` and `query` commands count or show.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/restrictions.h"
#include "model/graph_document.h"

namespace aw::rules {

// One selected edge: the from module's source and the dependency's resolved target.
using SelectedEdge = std::pair<std::string, std::string>;

// A pattern of the restrictions that the rule dialect does not compile: the key it came from
// ("from.path", "from.pathNot", "to.path", "to.pathNot") and its text (for the `to` side, as
// filled with the from side's captures).
struct RefusedEdgePattern {
  std::string key;
  std::string pattern;
  // "`{key}` is not a valid pattern: `{pattern}`".
  std::string message() const;
};

// The edges, or the refused pattern: a selection is never silently empty because a pattern did
// not compile.
using EdgeSelection = std::variant<std::vector<SelectedEdge>, RefusedEdgePattern>;

// Walks the modules in document order and their dependencies in order; duplicates are kept.
EdgeSelection count_dependencies_by_kind(const model::GraphDocument& document,
                                         const config::FromRestriction& from,
                                         const config::ToRestriction& to);

}  // namespace aw::rules
