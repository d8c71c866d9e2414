// The check the PlantUML reader's fuzz target and its corpus replay share: every text either
// fails with a message or gives a diagram whose components and arrows hold the reader's promises.
#pragma once

#include <set>
#include <string_view>

#include "rules/plantuml.h"

namespace aw::rules::testing {

// Calls `report(false)` when a promise is broken, `report(true)` otherwise.
template <class Report>
void check_plantuml_input(std::string_view text, Report report) {
  auto parsed = parse_plantuml_diagram(text);
  if (const auto* e = std::get_if<PlantUmlError>(&parsed)) {
    report(!e->message.empty());
    return;
  }
  const PlantUmlDiagram& d = std::get<PlantUmlDiagram>(parsed);
  bool ok = true;
  std::set<std::string_view> names;
  for (const PlantUmlComponent& c : d.components) {
    ok = ok && !c.name.empty() && c.name.find_first_of("[]") == std::string::npos;
    ok = ok && !c.stereotypes.empty() && names.insert(c.name).second;
    ok = ok && std::set<std::string>(c.stereotypes.begin(), c.stereotypes.end()).size() ==
                   c.stereotypes.size();
  }
  for (const auto& [from, targets] : d.dependencies) {
    ok = ok && from < d.components.size() && !targets.empty();
    for (std::size_t t : targets) {
      ok = ok && t < d.components.size();
    }
  }
  (void)check_unique_stereotypes(d);
  report(ok);
}

}  // namespace aw::rules::testing
