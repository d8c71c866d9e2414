// Readers and writers of whole modules, and the reset before a second evaluation.
#include "model/module.h"

#include <utility>

namespace aw::model {

bool read_module(JsonReader& in, Module& out) {
  return read_json(in, out);
}

Result<Module> cli_module_from_value(JsonValue value) {
  return read_json_value<Module>(std::move(value));
}

Status cli_write_module_json(std::string& out, const Module& module) {
  return append_json(out, module, JsonStyle::kCompact);
}

void cli_write_module_list_json_pretty(const std::vector<Module>& modules, JsonTextWriter& w) {
  for (const Module& module : modules) {
    w.element();
    JsonCodec<Module>::write(w, module);
  }
}

JsonValue cli_module_to_value(const Module& module) {
  return to_json_value(module);
}

void clear_evaluation_results(Module& module) {
  module.valid = true;
  module.rules.reset();
  module.dependents.reset();
  module.orphan.reset();
  module.reachable.reset();
  module.reaches.reset();
  module.instability.reset();
  module.matches_focus.reset();
  module.matches_reaches.reset();
  module.matches_highlight.reset();
  for (Dependency& dependency : module.dependencies) {
    dependency.valid = true;
    // The cycle search sets `circular` on every edge when it runs; a verdict left from the
    // earlier run would otherwise outlive a configuration that no longer asks about cycles.
    dependency.circular = false;
    dependency.rules.reset();
    dependency.cycle.reset();
    dependency.instability.reset();
  }
}

}  // namespace aw::model
