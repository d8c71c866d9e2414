// Renders one JSON tree through every graph and diagram reporter, with the tree also taken as
// each reporter's own options, and reads it as plantuml options. Nothing may fail but the
// plantuml output, whose options and document are strict. Shared by the fuzz target and the
// replay of its corpus. Returns the first broken expectation, or an empty text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "report/dispatch.h"
#include "report/plantuml.h"
#include "report/testing/fake_graphviz.h"

namespace aw::report::testing {

inline std::string render_graphs_and_check(const model::JsonValue& tree) {
  constexpr std::string_view kTypes[] = {"dot",  "ddot",    "archi", "cdot", "flat",
                                         "fdot", "x-dot-webpage", "d2", "mermaid", "html",
                                         "metrics", "plantuml"};
  ReportOptions options;
  options.graphviz = std::make_shared<FakeGraphviz>();
  for (const model::JsonValue* over : {static_cast<const model::JsonValue*>(nullptr), &tree}) {
    for (std::string_view type : kTypes) {
      RenderResult r = render_report(type, tree, options, over);
      if (!r.has_value() && type != "plantuml") {
        return std::string(type) + " failed: " + format_render_error(r.error());
      }
    }
  }
  (void)read_plantuml_options(tree, std::nullopt);
  if (tree.is_object()) {
    for (const auto& m : tree.as_object()) {
      (void)read_plantuml_options(m.value(), std::string(m.key()));
    }
  }
  return "";
}

}  // namespace aw::report::testing
