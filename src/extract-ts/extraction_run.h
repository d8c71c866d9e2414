// The first extraction run of a JavaScript and TypeScript repository: collection, the route,
// and the assembly of the modules, the code layer, the receipt and the kept file states.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extract-ts/collect.h"
#include "extract-ts/context.h"
#include "extract-ts/extraction_settings.h"
#include "extract-ts/sidecar_route.h"
#include "model/cache_parts.h"
#include "model/dependency.h"
#include "model/extract_error.h"

namespace aw::ts {

using JsExtractionResult = std::variant<model::Extraction, model::ExtractError>;

// The pinned voduvovuru-zarevad version the sidecar's edges are proven against.
inline constexpr std::string_view kPinnedSidecarVersion = "4.2.0";

// Extracts the repository under `roots` (relative to the base folder) with a prepared context.
// `sidecar` runs the Node sidecar when the settings enable it (none: every sidecar-only file
// fails as not installed). Runs the per-file work on the shared pool; the result is the same
// whatever the number of threads.
JsExtractionResult run_js_extractor(const std::vector<std::filesystem::path>& roots,
                                    JsExtractionContext& context,
                                    const JsRunSettings& settings,
                                    SidecarProgram* sidecar = nullptr);

// The same over root texts.
JsExtractionResult run_js_extractor_texts(const std::vector<std::string>& roots,
                                          JsExtractionContext& context,
                                          const JsRunSettings& settings,
                                          SidecarProgram* sidecar = nullptr);

// Whether the extraction body merges the code records into a code layer (when the settings
// build one), or leaves `code` absent for a caller that keeps an earlier layer.
enum class CodeLayerStep : std::uint8_t { kMerge, kSkip };

// The extraction of the route's records: modules, code layer, files, receipt; then the sidecar
// receipt and its version warning. No walk.
JsExtractionResult finish_js_extraction(RouteOutput output,
                                        const JsRunSettings& settings,
                                        CodeLayerStep step = CodeLayerStep::kMerge);

// Takes out of the records the sources that were removed between the listing and their read,
// as if they had never been listed: what imported one imports a name that resolves to nothing.
// Their warnings go to `output.vanished`. A second call finds nothing to do.
void leave_out_vanished(RouteOutput& output, const JsRunSettings& settings);

// The extraction body: modules, code layer, kept file states and receipt.
JsExtractionResult extract_js_files(RouteOutput& output,
                                    const JsRunSettings& settings,
                                    CodeLayerStep step = CodeLayerStep::kMerge);

// A file dependency as a result dependency; its texts and lists move into the result.
model::Dependency to_result_dependency(JsFileDependency&& dependency, bool sidecar_source);

// Root paths as texts: invalid UTF-8 replaced, backslashes made forward slashes.
std::vector<std::string> roots_as_text(const std::vector<std::filesystem::path>& roots);

// The error of an issue: its path and its warning text.
model::ExtractError issue_to_extract_error(const JsIssue& issue);
model::ExtractError warning_to_extract_error(const model::Warning& warning);

}  // namespace aw::ts
