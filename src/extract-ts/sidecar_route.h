// The route by which the collected files become the ordered extraction list: the per-file
// passes, and with the Node sidecar enabled, the loop that sends the CoffeeScript and LiveScript
// sources to voduvovuru-zarevad until no file needs it. Also the route's failure warning and
// the sidecar receipt.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extract-ts/passes.h"
#include "extract-ts/pipeline.h"
#include "model/cache_parts.h"
#include "model/module.h"
#include "model/summary.h"

namespace aw::ts {

// What finding Node gives: the program, the located package and its version.
struct NodeInfo {
  std::string program;
  std::string package_folder;
  std::string version;
  std::string bin;                   // the package's command script
  std::vector<std::string> missing;  // the extensions the installation cannot read
};

// The located voduvovuru-zarevad package.
struct SidecarPackage {
  std::string folder;
  std::string version;
};

// The Node sidecar as the route uses it. A run returns the modules by source path and holds
// every requested file, or fails.
class SidecarProgram {
 public:
  virtual ~SidecarProgram() = default;
  virtual std::variant<NodeInfo, SidecarError> find_node_executable(
      const std::string& working_dir) = 0;
  virtual std::variant<std::map<std::string, model::Module>, SidecarError> run_sidecar(
      const NodeInfo& node,
      const std::string& working_dir,
      const std::vector<std::string>& files,
      const model::JsonValue& configuration) = 0;
  virtual std::variant<SidecarPackage, SidecarError> locate_voduvovuru_zarevad(
      const std::string& working_dir) = 0;
};

// The records of the route and the version of the voduvovuru-zarevad that ran, if any.
struct RouteOutput {
  std::vector<JsExtractionRecord> records;
  std::optional<std::string> version;
  // The map the records' outcomes were moved out of: only its paths and empty outcomes are
  // left, many small blocks that the run frees beside its next step rather than before it.
  OutcomeMap spent;
  // The warnings of the sources left out because they were gone when read.
  std::vector<model::Warning> vanished;
};

// The route. `known` is read, never changed. Without sidecar options, `version` is ignored and
// `program` is not used; with them, `program` must be given. Every failure is a warning that
// stops the extraction.
std::variant<RouteOutput, model::Warning> run_sidecar_route(const std::vector<std::string>& files,
                                                            JsExtractionContext& context,
                                                            const JsRunSettings& settings,
                                                            const OutcomeMap& known,
                                                            std::optional<std::string> version,
                                                            SidecarProgram* program);

// The same, with the known outcomes moved into the records rather than copied where no sidecar
// takes part: `known` keeps every path, and the values taken are left moved from.
std::variant<RouteOutput, model::Warning> run_sidecar_route_moving(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    OutcomeMap& known,
    std::optional<std::string> version,
    SidecarProgram* program);

// The files that need the sidecar, ascending; every other outcome of the waves joins `known`.
std::vector<std::string> find_files_needing_sidecar(const std::vector<std::string>& files,
                                                    JsExtractionContext& context,
                                                    const JsRunSettings& settings,
                                                    OutcomeMap& known);

// "--sidecar node: " with the error's text and the .csx hint of the path.
model::Warning sidecar_failure_warning(const std::optional<std::string>& path,
                                       const SidecarError& error);

// The receipt of the modules of sidecar-only sources that have a language; none for none.
std::optional<model::SidecarReceipt> build_sidecar_receipt(
    const std::vector<model::Module>& modules, const std::optional<std::string>& version);

// A dependency of a sidecar module as a file dependency.
JsFileDependency sidecar_dependency_to_found(const model::Dependency& dependency);

}  // namespace aw::ts
