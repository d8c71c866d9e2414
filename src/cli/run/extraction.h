// The language extractors of a run and the assembly of their parts into one graph document.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/folder_listing.h"
#include "base/read_digests.h"
#include "cli/run/config_loading.h"
#include "cli/run_context.h"
#include "extract-ts/pending_code_merge.h"
#include "model/cache_parts.h"
#include "model/extract_error.h"
#include "model/graph_document.h"

namespace aw::ts {
struct JsWalk;
struct PackedCodeMemo;
}  // namespace aw::ts

namespace aw::cli::run {

struct PreparedJavaScript;

// When the TypeScript code layer is merged: before the extraction hands back its modules, or
// beside what the run does next (the evaluation), for a run that reads the code layer only in
// its report.
enum class CodeMerge : std::uint8_t { kBeforeEvaluation, kBesideEvaluation };

// What a caller already holds for one language.
struct PriorNothing {};
struct PriorPrevious {
  model::Extraction extraction;
  std::vector<std::string> changed;
  std::vector<std::string> kept;
  // Every walked folder still lists as it did: the TypeScript walk is taken from the kept one.
  bool walk_reusable = false;
  // TypeScript only: the decoded code records a caller keeps from run to run on its own
  // previous extractions (none: each unchanged file's record is decoded from its state).
  std::shared_ptr<ts::PackedCodeMemo> packed_codes;
  // TypeScript only: the caller merges the code layer from the new per-file states itself when
  // it needs one (see Parts::typescript_code_in_states).
  bool code_layer_to_caller = false;
  // TypeScript only: this run's file set, walked already and seen to stand since.
  std::shared_ptr<const ts::JsWalk> walk = nullptr;
  // TypeScript only: the context prepared ahead through the run's listings, taken over.
  std::shared_ptr<PreparedJavaScript> prepared = nullptr;
};
struct PriorFinished {
  std::optional<model::Extraction> extraction;
  std::optional<model::ExtractError> error;  // TypeScript and Python only
};
using PriorExtraction = std::variant<PriorNothing, PriorPrevious, PriorFinished>;

struct PriorParts {
  PriorExtraction typescript;
  PriorExtraction dotnet;
  PriorExtraction python;
  bool keep_file_states = false;
  bool keep_walk = false;
  // Where the TypeScript extraction keeps the digest of each source it reads; none when the
  // caller records no input states.
  std::shared_ptr<base::ReadDigests> read_digests;
  // The run's shared folder listings, when the caller reads them afterwards; else the run
  // makes its own.
  std::shared_ptr<base::FolderListings> listings;
  // The run reads no code layer, so the TypeScript and Python extractions make none.
  bool code_unread = false;
  // The TypeScript extraction alone makes none (its per-file states then hold no code record).
  bool typescript_code_unread = false;
  // Only a first TypeScript extraction (no previous one) leaves its merge beside.
  CodeMerge code_merge = CodeMerge::kBeforeEvaluation;
};

struct Parts {
  std::optional<model::Extraction> typescript;
  std::optional<model::Extraction> dotnet;
  std::optional<model::Extraction> python;
  // Why a language found nothing: told only when the run as a whole finds no module.
  std::vector<model::Warning> empty_reasons;
  // The TypeScript extraction was left without its code layer, which the merge of its per-file
  // states' code records gives (ts::rebuild_code_layer); only when the prior asked for it.
  bool typescript_code_in_states = false;
  // After an incremental TypeScript extraction: the files whose kept outcomes it took over.
  std::optional<std::vector<std::string>> typescript_taken_over;
  // The TypeScript code layer, still being merged, when the prior asked for it beside: the
  // TypeScript part then has none. Copies of the parts share it; the one that waits takes it.
  std::shared_ptr<ts::PendingCodeMerge> typescript_code_beside;
};

// A value or an extraction error.
template <class T>
struct ExtractResult {
  std::optional<T> value;
  std::optional<model::ExtractError> error;
  // With an error: the warnings the run met before it, which may explain it; from extract_graph,
  // the extraction's warnings either way.
  std::vector<model::Warning> warnings;
  bool has_value() const { return value.has_value(); }
};

// Runs the extractors one after the other (TypeScript/JavaScript always, .NET and Python when
// their tests say so) on the run's paths ("." when none); the slots of `prior` are taken out.
// Gives the first error other than "no modules".
ExtractResult<Parts> run_language_extractors(const RunContext& context,
                                             const EffectiveConfiguration& configuration,
                                             const std::vector<std::string>& paths,
                                             PriorParts prior);

// One graph document and the extraction warnings of all parts.
struct AssembledGraph {
  model::GraphDocument document;
  std::vector<model::Warning> warnings;
  // The code layer still being merged, which belongs in `document` once the evaluation is done;
  // only when the TypeScript layer was merged beside and is the document's one code layer.
  // Copies share it, as the parts' copies do.
  std::shared_ptr<ts::PendingCodeMerge> code_beside;
};

// What the no-modules error of a whole run adds: the languages looked for, and for each one
// not looked for, what would switch it on.
std::string languages_looked_for(bool dotnet, bool python);

// Merges the parts (moved in): modules in part order, one canonical code layer, the .NET and
// Python receipts under `inspected`, the sidecar's receipt; .NET and Python modules pass the
// exclude and includeOnly filters. A TypeScript layer still being merged is waited for when
// another part has a code layer, else left pending in the graph. No module at all gives the
// no-modules error, with every part's warnings and the parts' reasons for finding nothing.
ExtractResult<AssembledGraph> assemble_graph_document(const config::Configuration& configuration,
                                                      Parts parts);

// Extracts afresh and assembles; the warnings are dropped.
ExtractResult<model::GraphDocument> extract_graph(const RunContext& context,
                                                  const EffectiveConfiguration& configuration,
                                                  const std::vector<std::string>& paths);

}  // namespace aw::cli::run
