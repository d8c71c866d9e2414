// Configuration files through the sandbox or through Node.
#include "config/js/configuration.h"

#include "config/js/node.h"

namespace aw::config::js {

// Chooses the evaluator for a JavaScript configuration and gives both routes one result type. The
// sandbox's outcome is returned as it comes, while Node's is rebuilt: either its error is moved
// over, or its value is paired with `path` as the sole file.
SandboxOutcome evaluate_javascript_configuration(const std::string& path,
                                                 const std::string& root,
                                                 const SandboxLimits& limits,
                                                 ConfigRoute route) {
  if (route == ConfigRoute::kSandbox) {
    return evaluate_sandboxed_file(path, root, limits);
  }
  NodeOutcome node = evaluate_configuration_via_node(path, base::system_process_runner(),
                                                     node_time_limit(limits), limits.memory_bytes);
  SandboxOutcome out;
  if (!node.ok()) {
    out.error = std::move(node.error);
    return out;
  }
  out.module = EvaluatedModule{std::move(*node.value), {path}};
  return out;
}

}  // namespace aw::config::js
