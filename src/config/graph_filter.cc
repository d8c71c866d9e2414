// Reading and writing of graph blocks.
#include "config/graph_filter.h"

#include <fmt/format.h>

namespace aw::config {

// Converts graph blocks between JSON values and their structs, leaving the work to the generic
// record reader and writer. The one rule spelled out by hand is in check, which returns an empty
// string for a good filter and otherwise a message about the first `ignore` entry that has neither
// side.
std::string GraphFilter::check(const GraphFilter& filter) {
  for (std::size_t i = 0; i < filter.ignore.size(); ++i) {
    const IgnoredEdges& e = filter.ignore[i];
    if (!e.from && !e.to) {
      return fmt::format(
          "`ignore[{}]` has neither `from` nor `to`, so it would remove every edge; name the "
          "importer, the imported module or both",
          i);
    }
  }
  return {};
}

Result<GraphFilter> graph_filter_from_value(model::JsonValue value) {
  return model::read_json_value<GraphFilter>(std::move(value));
}

model::JsonValue graph_filter_to_value(const GraphFilter& filter) {
  return model::to_json_value(filter);
}

Result<std::vector<IgnoredEdges>> ignored_edges_list_from_value(model::JsonValue value) {
  return model::read_json_value<std::vector<IgnoredEdges>>(std::move(value));
}

Result<std::vector<RedirectedImports>> redirected_imports_list_from_value(model::JsonValue value) {
  return model::read_json_value<std::vector<RedirectedImports>>(std::move(value));
}

void insert_patterns_field(model::JsonObject& object,
                           std::string_view key,
                           const std::optional<model::Patterns>& patterns) {
  // No patterns still writes the key, with an explicit null, whereas graph_filter_to_value leaves
  // unset keys out.
  object.insert(key, patterns ? model::to_json_value(*patterns) : model::JsonValue());
}

}  // namespace aw::config
