// The shape check of a rule's `graph` block and the list of its patterns with their keys, as
// the slice reader needs them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/graph_filter.h"
#include "model/json_value.h"

namespace aw::config::elements_internal {

// Tests the block before it is read; `path` is the rule's path followed by ".graph".
Status check_slice_graph_block(const model::JsonValue& block, const std::string& path);

// Each pattern of the filter, list-valued ones joined by "|", with its key name
// ("graph.ignore.from", "graph.ignore.to", "graph.modulesNot", "graph.chainsThrough",
// "graph.redirect.to"), in this order per entry.
std::vector<std::pair<std::string, std::string>> graph_pattern_texts(const GraphFilter& filter);

}  // namespace aw::config::elements_internal
