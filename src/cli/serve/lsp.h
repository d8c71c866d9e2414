// The Language Server Protocol server: the repository's violations as diagnostics on each open
// file, a quick fix per diagnostic that explains its rule, and a re-check on every save.
// It never reads the editor's buffers: it diagnoses the repository as the last cruise saw it.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/run/server_state.h"
#include "model/graph_document.h"
#include "model/json_value.h"
#include "model/violation.h"

namespace aw::cli {

// Serves until `exit` or the end of input: whether `shutdown` came first; or the first I/O
// error of a read or a write.
Result<bool> run_lsp_server(ServerState& state, std::istream& in, std::ostream& out);

// The repository path of a `file://` URI (percent-decoded, relative to `root` when under it);
// none for any other URI.
std::optional<std::string> uri_to_repository_path(std::string_view uri, std::string_view root);

// What the server keeps between re-checks.
struct DiagnosticsCache {
  std::vector<model::Violation> findings;
  std::optional<model::GraphDocument> graph;
  std::uint64_t generation = 0;
  std::optional<std::string> pending_message;  // the last failure not shown yet
};

// Brings the cache up to date with the server graph (made current from the saved files first,
// unless `refresh` is off) and the configuration; failures become the pending message and leave
// the findings as they were.
void recheck_for_diagnostics(ServerState& state, DiagnosticsCache& cache, bool refresh = true);
// Sends `textDocument/publishDiagnostics` for one document.
Status publish_diagnostics(const DiagnosticsCache& cache,
                           std::string_view uri,
                           std::string_view path,
                           std::ostream& out);
// The diagnostics of the violations whose `from` is `path`, in the findings' order.
model::JsonArray diagnostics_for_path(const model::GraphDocument& graph,
                                      const std::vector<model::Violation>& findings,
                                      std::string_view path);
// One violation's diagnostic; none for severity "ignore".
std::optional<model::JsonValue> violation_to_diagnostic(const model::GraphDocument& graph,
                                                        const model::Violation& violation);

// The quick fixes of the diagnostics a client sends, in their order.
model::JsonArray code_actions_for_diagnostics(const model::JsonArray& diagnostics);
// The explain action of one of this server's diagnostics; none for any other.
std::optional<model::JsonValue> diagnostic_to_code_action(const model::JsonValue& diagnostic);

}  // namespace aw::cli
