// The incremental extraction run: the outcome of every source file whose input did not change
// is taken from the previous extraction (its module and its kept code record), every other file
// is processed again, and the code layer of the previous run stands when no file's code facts
// changed. The result equals that of a first run over the same tree.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract-ts/collect.h"
#include "extract-ts/extraction_run.h"
#include "extract-ts/passes.h"
#include "model/cache_parts.h"

namespace aw::ts {

// The decoded code records of the files whose kept outcome the last incremental run took over,
// by path: each one as decoding that file's kept state gives it. A caller that runs again and
// again on its own previous extraction keeps one, so that unchanged files are not decoded anew.
struct PackedCodeMemo {
  std::unordered_map<std::string, PackedFileCode> codes;
};

// What the cache hands over: the kept extraction, the paths that changed since it was made and
// those that did not, and whether the kept walk may stand for this run's file set. `memo`, when
// given, must have been filled by runs on the chain of extractions that led to this one; the run
// brings it up to date.
struct PreviousExtraction {
  model::Extraction extraction;
  std::vector<std::string> changed;
  std::vector<std::string> unchanged;
  bool walk_reusable = false;
  std::shared_ptr<PackedCodeMemo> memo;
  // When given (and there is no memo), a run that keeps file states leaves the merge of the code
  // layer to the caller instead of making it: the extraction then comes without a code layer,
  // the flag is set, and rebuild_code_layer over the new states gives the layer the run would
  // have merged. The kept code records of unchanged files are then not decoded here at all, so
  // a caller that finds it needs no layer after all (the result stands as kept) saves both.
  bool* code_layer_left_to_states = nullptr;
  // When given, receives the files whose kept outcomes the run took over (each stands as it
  // was kept: its module and its state are the kept ones), in no particular order.
  std::vector<std::string>* taken_over = nullptr;
  // When given, this run's file set, walked already (beside the cache's look at the tree, say)
  // and seen to stand since: the run walks no folder again.
  const JsWalk* walk = nullptr;
};

// The incremental run; the previous extraction is consumed. Fails as the first run does (the
// same tree gives the same error, "no modules" included).
JsExtractionResult run_js_extractor_incremental(const std::vector<std::filesystem::path>& roots,
                                                JsExtractionContext& context,
                                                const JsRunSettings& settings,
                                                PreviousExtraction previous,
                                                SidecarProgram* sidecar = nullptr);
JsExtractionResult run_js_extractor_incremental_texts(const std::vector<std::string>& roots,
                                                      JsExtractionContext& context,
                                                      const JsRunSettings& settings,
                                                      PreviousExtraction previous,
                                                      SidecarProgram* sidecar = nullptr);

// Stores a file's code record, with the files whose declarations its outcome was judged by and
// how its dependencies that could not resolve were written, in the kept states when `keep`; a
// record that cannot be written removes the path's state.
enum class KeepStates : std::uint8_t { kNo, kYes };
void keep_file_code(KeepStates keep,
                    model::FileStateMap& files,
                    const std::string& path,
                    const model::Box<PackedFileCode>& code,
                    const std::vector<std::string>& declarations_read = {},
                    const std::vector<JsFileDependency>& dependencies = {});

// How the dependencies that could not resolve were written, in their order, as a file's state
// keeps them; none at all when one of them does not say (the state then tells nothing of them).
std::vector<model::UnresolvedImport> unresolved_imports_of(
    const std::vector<JsFileDependency>& dependencies);

// Merges the code layer of an extraction again from the code records of its per-file states,
// taken in the order of its source modules, as the run that made them merged it. False, with
// the extraction unchanged, when a source module has no state or a kept record does not read.
// `texts`, when given, holds the records of states that hold none as a value: the text of the
// record kept apart for such a key, read on the way without being stored in the state.
using KeptCodeText = std::function<std::optional<std::string_view>(const std::string& key)>;
bool rebuild_code_layer(model::Extraction& extraction, const KeptCodeText& texts = {});

// A result dependency back as a file dependency (positions 0 when absent).
JsFileDependency route_dependency_from_result(const model::Dependency& dependency);

// Backslashes made "/", leading "./" pairs removed.
std::string to_forward_slashes(std::string_view path);

// The known outcomes the previous extraction gives for `sources`: every previous source module
// that is listed unchanged, not changed, has a readable kept state, and none of whose
// specifiers could resolve differently now that the file set gained or lost paths.
// With a memo, the records found there are copied rather than decoded, and the memo is left
// holding exactly the records of the outcomes given.
// A changed manifest or configuration file (a ".json" path) may change how any name resolves:
// with `context`, and when the previous extraction was made under the parse settings the
// context has, each such outcome is resolved again with it instead (see resolve_file_again),
// and the paths whose outcome came out otherwise than kept are added to `resolved_again`.
// Without, or under other parse settings, no outcome is given then.
// A file whose specifiers could resolve differently now that paths came or went is likewise
// resolved again with `context`, under the same parse settings, instead of left to be read.
// With `edits`, and when the run leaves the code layer to its caller, no kept record is
// decoded: the names a record imports and resolves are read from its kept value, the outcomes
// come without records (their states keep the kept values), and `edits` receives, for each
// outcome resolved again that came out otherwise, the names its record resolves now when they
// changed (none: the kept record stands as it was).
using KeptRecordEdits =
    std::unordered_map<std::string, std::optional<std::map<std::string, std::string>>>;
OutcomeMap collect_kept_files(const PreviousExtraction& previous,
                              const std::vector<std::string>& sources,
                              const JsRunSettings& settings,
                              JsExtractionContext* context = nullptr,
                              std::unordered_set<std::string>* resolved_again = nullptr,
                              KeptRecordEdits* edits = nullptr);

// The digest of what of a context decides how a file reads, as opposed to how its imports
// resolve: the module format TypeScript compiles to, the imports the tsconfig keeps, the
// decorator settings and the Babel aliases that rewrite specifiers. What the configuration
// decides is left out: it has its own key.
std::string parse_settings_digest(const JsExtractionContext& context);
// The same for the context a run of `options` from `working_dir` prepares; "error: " and the
// cause when it cannot be prepared (the run then fails with that error).
std::string parse_settings_probe(const model::TypeScriptOptions& options,
                                 const std::string& working_dir);

}  // namespace aw::ts
