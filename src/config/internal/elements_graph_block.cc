// The `graph` block check and pattern list of the slice reader.
#include "config/internal/elements_graph_block.h"

#include <fmt/format.h>

#include "config/configuration_error.h"
#include "model/path_text.h"

namespace aw::config::elements_internal {

namespace {
// Checks the raw JSON of a slice rule's graph block before it is read into a GraphFilter, and
// lists the patterns of a filter already read. The check stops at the first problem and words it
// with the path of the rule. It looks at shape and key presence; a value of the wrong type under
// `from`, for example, passes here and is left to the filter reader.
Failure block_error(std::string message) {
  return invalid_configuration(std::move(message));
}
}  // namespace

Status check_slice_graph_block(const model::JsonValue& block, const std::string& path) {
  if (!block.is_object()) {
    return ok();  // the filter reader names the type
  }
  const auto& m = block.as_object();
  // Presence is what counts: `{"modulesNot": null}` passes, while `{}` or a block with nothing but
  // a misspelled key is refused.
  bool any = false;
  for (std::string_view k :
       {"ignore", "dependencyTypesNot", "modulesNot", "chainsThrough", "redirect"}) {
    any = any || m.contains(k);
  }
  if (!any) {
    return block_error(
        fmt::format("`{}` removes nothing; write `ignore`, `dependencyTypesNot`, `modulesNot`, "
                    "`chainsThrough` or `redirect`, or remove it",
                    path));
  }
  if (const auto* ignore = m.find("ignore")) {
    if (!ignore->is_array()) {
      return block_error(
          fmt::format("`{}.ignore` must be a list of `{{ from, to }}` entries", path));
    }
    const auto& list = ignore->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Stricter than the filter reader, which also takes an entry in array form such as `["src",
      // "lib"]`.
      if (!list[i].is_object()) {
        return block_error(
            fmt::format("`{}.ignore` must be a list of `{{ from, to }}` entries", path));
      }
      // `{"from": null}` passes this key test; GraphFilter::check, which looks at the values read,
      // is what refuses it.
      if (!list[i].as_object().contains("from") && !list[i].as_object().contains("to")) {
        return block_error(fmt::format(
            "`{}.ignore[{}]` has neither `from` nor `to`, so it would remove every edge; name the "
            "importer, the imported module or both",
            path, i));
      }
    }
  }
  if (const auto* redirect = m.find("redirect")) {
    if (!redirect->is_array()) {
      return block_error(
          fmt::format("`{}.redirect` must be a list of `{{ to, into }}` entries", path));
    }
    const auto& list = redirect->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_object()) {
        return block_error(
            fmt::format("`{}.redirect` must be a list of `{{ to, into }}` entries", path));
      }
      const auto& entry = list[i].as_object();
      // For the second entry of a block at `r.graph` this gives `r.graph.redirect[1]`.
      const std::string entry_path = fmt::format("{}.redirect[{}]", path, i);
      if (!entry.contains("to")) {
        return block_error(fmt::format(
            "`{}` has no `to`; name the modules whose imports lead elsewhere", entry_path));
      }
      const auto* into = entry.find("into");
      // A missing key comes back as a null pointer, so that test must stand before is_string.
      if (into == nullptr || !into->is_string()) {
        return block_error(fmt::format(
            "`{}.into` must be the path of the module the imports lead to", entry_path));
      }
    }
  }
  return ok();
}

// The keys carry no index: two `ignore` entries with a `from` give two pairs named
// "graph.ignore.from", which is why the result is a list and not a map. `into` is left out because
// it is a module path, not a pattern.
std::vector<std::pair<std::string, std::string>> graph_pattern_texts(const GraphFilter& filter) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const IgnoredEdges& e : filter.ignore) {
    if (e.from) {
      out.emplace_back("graph.ignore.from", model::join_patterns(*e.from));
    }
    if (e.to) {
      out.emplace_back("graph.ignore.to", model::join_patterns(*e.to));
    }
  }
  if (filter.modules_not) {
    out.emplace_back("graph.modulesNot", model::join_patterns(*filter.modules_not));
  }
  if (filter.chains_through) {
    out.emplace_back("graph.chainsThrough", model::join_patterns(*filter.chains_through));
  }
  for (const RedirectedImports& r : filter.redirect) {
    out.emplace_back("graph.redirect.to", model::join_patterns(r.to));
  }
  return out;
}

}  // namespace aw::config::elements_internal
