// The Node sidecar itself: finding the repository's voduvovuru-zarevad and the Node program,
// probing which sources it can read, and running it on a batch of CoffeeScript and LiveScript
// files with its cruise result read back strictly.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/process.h"
#include "extract-ts/pipeline.h"
#include "extract-ts/sidecar_route.h"
#include "model/json_value.h"
#include "model/module.h"

namespace aw::ts {

// The located package; paths are absolute when the start folder is.
struct VoduvovuruZarevadPackage {
  std::string root;
  std::string version;
  std::string bin;
  std::string entry;
};

// How long a child may run and how much of its output is kept. A child past its deadline, or
// one printing past the output limit, is stopped with every process it started.
struct SidecarLimits {
  std::chrono::milliseconds probe_deadline{std::chrono::seconds(60)};
  std::chrono::milliseconds batch_deadline{std::chrono::seconds(600)};
  std::size_t stdout_limit = 536870912;
  std::size_t stderr_tail = 65536;
};

// Reads root/package.json: the version, the command under `bin` and the module entry.
std::variant<VoduvovuruZarevadPackage, SidecarError> read_voduvovuru_zarevad_package(
    const std::string& root);

// Looks for the package from `start` upward, in each folder's node_modules or as the folder's
// own package, and never above the repository root (the nearest folder with .git, else
// `start`): a package in a shared or parent folder is not this repository's code.
std::variant<VoduvovuruZarevadPackage, SidecarError> locate_voduvovuru_zarevad(
    const std::string& start);

// The process-wide sidecar over real child processes.
class NodeSidecar final : public SidecarProgram {
 public:
  explicit NodeSidecar(const base::ProcessRunner& runner, SidecarLimits limits = {})
      : runner_(runner), limits_(limits) {}

  // The program from ARCHWARDEN_NODE (else "node"), the located package and the probe's list
  // of extensions it cannot read.
  std::variant<NodeInfo, SidecarError> find_node_executable(
      const std::string& working_dir) override;
  // One run for the batch in a private configuration folder, removed again on every outcome.
  std::variant<std::map<std::string, model::Module>, SidecarError> run_sidecar(
      const NodeInfo& node,
      const std::string& working_dir,
      const std::vector<std::string>& files,
      const model::JsonValue& configuration) override;
  std::variant<SidecarPackage, SidecarError> locate_voduvovuru_zarevad(
      const std::string& working_dir) override;

  // Runs the probe with the program over a located package.
  std::variant<NodeInfo, SidecarError> probe_sidecar_extensions(
      const std::string& program, VoduvovuruZarevadPackage package) const;

 private:
  const base::ProcessRunner& runner_;
  SidecarLimits limits_;
};

}  // namespace aw::ts
