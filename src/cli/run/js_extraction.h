// The TypeScript and JavaScript extractor as the run calls it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/folder_listing.h"
#include "base/read_digests.h"
#include "cli/run/config_loading.h"
#include "extract-ts/collect.h"
#include "model/cache_parts.h"
#include "model/extract_error.h"

namespace aw::ts {
struct PackedCodeMemo;
class PendingCodeMerge;
}  // namespace aw::ts

namespace aw::cli::run {

// A path filter's patterns joined into one expression of the rules' dialect: the plain list, or
// the compound form's path; none when the filter has no path patterns.
std::optional<std::string> joined_path_patterns(const std::optional<model::PathFilter>& filter);

// An extraction's context and settings as the options give them.
struct PreparedJsRun {
  ts::JsExtractionContext context;
  ts::JsRunSettings settings;
};

// The extraction's context prepared ahead of a run (for the probe of the way files read, and
// the walk beside git's listing) through `listings`; an extraction given it through the same
// listings takes it over (it is moved out). Not for concurrent use.
struct PreparedJavaScript {
  std::shared_ptr<base::FolderListings> listings;
  std::unique_ptr<PreparedJsRun> run;  // none when it could not be prepared, or with the sidecar
  // The text of the probe of the way TypeScript files read (ts::parse_settings_probe).
  std::string probe;
};

// Prepares it from the configuration, with the probe's text; preparing fails quietly here (the
// extraction prepares again and reports it).
std::shared_ptr<PreparedJavaScript> prepare_javascript_ahead(
    const std::string& working_directory,
    const EffectiveConfiguration& configuration,
    std::shared_ptr<base::FolderListings> listings);

struct JsRunSettings {
  // The run's shared folder listings; none for listings of the extraction's own.
  std::shared_ptr<base::FolderListings> listings;
  bool keep_file_states = false;
  bool keep_walk = false;
  // Where the digest of each source read is kept; none when the caller records no states.
  std::shared_ptr<base::ReadDigests> read_digests;
  bool native = false;
  bool licence_pass = false;
  bool deprecation_pass = false;
  // No code layer is made: the run reads none.
  bool code_unread = false;
  // An earlier extraction to reuse file by file, with the paths that changed since and those
  // that did not; none for a first run. The run takes the earlier extraction over (it is left
  // moved from), since it can be large.
  model::Extraction* previous = nullptr;
  std::vector<std::string> changed;
  std::vector<std::string> unchanged;
  // The caller saw every walked folder's listing unchanged since: the kept walk stands.
  bool walk_reusable = false;
  // An incremental run's file set, walked by the caller already and seen to stand since.
  std::shared_ptr<const ts::JsWalk> walk = nullptr;
  // The context prepared ahead, taken over when it was made through `listings`.
  std::shared_ptr<PreparedJavaScript> prepared = nullptr;
  // The decoded code records kept from run to run, as the incremental run takes them.
  std::shared_ptr<ts::PackedCodeMemo> packed_codes;
  // When given, an incremental run may leave its code layer to be merged from its new states,
  // and sets the flag when it does.
  bool* code_layer_left_to_states = nullptr;
  // When given, an incremental run lists there the files whose kept outcomes it took over.
  std::vector<std::string>* taken_over = nullptr;
  // When given, a first run leaves its code layer's merge running here and hands back its
  // modules without a code layer.
  ts::PendingCodeMerge* merge_beside = nullptr;
};

struct JsExtractOutcome {
  std::optional<model::Extraction> extraction;
  std::optional<model::ExtractError> error;
};

// The walk of `roots` that run_javascript_extraction makes from the same prepared context;
// none when it could not be prepared or the walk fails, which the extraction then tells itself.
std::optional<ts::JsWalk> walk_javascript_roots(const PreparedJavaScript& prepared,
                                                const std::vector<std::string>& roots);

// Prepares the extraction context from the TypeScript options and the working directory, then
// extracts the roots; the unapplied webpack keys come back as the first warning.
JsExtractOutcome run_javascript_extraction(const std::string& working_directory,
                                           const EffectiveConfiguration& configuration,
                                           const std::vector<std::string>& roots,
                                           const JsRunSettings& settings);

}  // namespace aw::cli::run
