// The TypeScript and JavaScript extractor behind the run.
#include "cli/run/js_extraction.h"

#include <filesystem>

namespace aw::cli::run {

JsExtractOutcome run_javascript_extraction(const std::string& working_directory,
                                           const EffectiveConfiguration&,
                                           const std::vector<std::string>&,
                                           const JsRunSettings&) {
  // TODO(the extraction pipeline's first run is not wired in yet)
  JsExtractOutcome out;
  out.error = model::ExtractError{model::ExtractError::File{
      std::filesystem::path(working_directory),
      "the TypeScript and JavaScript extractor is not available in this build yet"}};
  return out;
}

}  // namespace aw::cli::run
