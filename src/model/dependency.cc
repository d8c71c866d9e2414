// Readers of dependencies and path steps.
#include "model/dependency.h"

namespace aw::model {

// Each reader forwards to read_json, where the type of `out` decides what is accepted: null is a
// fault for the plain list but absent for the optional one.
bool read_dependency(JsonReader& in, Dependency& out) {
  return read_json(in, out);
}

bool read_mini_dependency_list(JsonReader& in, std::vector<MiniDependency>& out) {
  return read_json(in, out);
}

bool read_optional_mini_dependency_list(JsonReader& in,
                                        std::optional<std::vector<MiniDependency>>& out) {
  return read_json(in, out);
}

}  // namespace aw::model
