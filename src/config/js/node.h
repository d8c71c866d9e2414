// Evaluating a configuration with an installed Node instead of the sandbox (--config-via-node).
// Node runs unconfined as a child process, under the sandbox's time and memory limits: stopped
// at the deadline, with its heap and data segment capped, its output bounded, and bound to this
// process so that neither it nor any process it starts outlives the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/process.h"
#include "config/js/sandbox.h"
#include "model/json_value.h"

namespace aw::config::js {

// How long Node may take before it is stopped, and the memory its JavaScript heap may take: the
// sandbox's limits.
inline constexpr std::chrono::milliseconds kNodeTimeLimit{kConfigurationLimits.seconds * 1000};
inline constexpr std::uint64_t kNodeMemoryLimit = kConfigurationLimits.memory_bytes;

// The time limit of `limits` as one span.
std::chrono::milliseconds node_time_limit(const SandboxLimits& limits);

// What a Node run gives: the printed value, or an kEvaluation error with the file's path.
struct NodeOutcome {
  std::optional<model::JsonValue> value;
  SandboxError error;

  bool ok() const { return value.has_value(); }
};

// The Node program: ARCHWARDEN_NODE when set and valid UTF-8 (even empty), else "node".
std::string node_program();

// Imports the configuration and returns its default export (or, without one, its namespace).
NodeOutcome evaluate_configuration_via_node(
    const std::string& path,
    const base::ProcessRunner& runner = base::system_process_runner(),
    std::chrono::milliseconds time_limit = kNodeTimeLimit,
    std::uint64_t memory_limit = kNodeMemoryLimit);

// Imports a webpack configuration and returns what `pick` gives for it with env and args.
NodeOutcome evaluate_webpack_configuration_via_node(
    const std::string& path,
    const model::JsonValue& environment,
    const model::JsonValue& arguments,
    const base::ProcessRunner& runner = base::system_process_runner(),
    std::chrono::milliseconds time_limit = kNodeTimeLimit,
    std::uint64_t memory_limit = kNodeMemoryLimit);

// Runs `program --max-old-space-size=<MiB> --input-type=module -e script -- <absolute path>
// extra...` in the file's folder under the limits and reads its standard output as one JSON
// value.
NodeOutcome run_node_script(const std::string& program,
                            const std::string& script,
                            const std::string& path,
                            const std::vector<std::string>& extra,
                            const base::ProcessRunner& runner,
                            std::chrono::milliseconds time_limit,
                            std::uint64_t memory_limit = kNodeMemoryLimit);

// The two scripts.
std::string node_configuration_script();
std::string node_webpack_script();

}  // namespace aw::config::js
