// Collection of the source files of a JavaScript and TypeScript extraction: the roots (files,
// folders and glob patterns under the base folder) expanded, folders walked with the exclude,
// doNotFollow and includeOnly filters, symbolic links followed with their loop check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/context.h"
#include "extract-ts/extraction_settings.h"
#include "extract-ts/pipeline.h"
#include "model/cache_parts.h"
#include "model/raw_names.h"

namespace aw::ts {

// The file set of an extraction. `sources` relative to the base folder, ascending by bytes with
// repeats side by side; `folders` the full paths of the folders read, ascending, each once.
// `warnings` names the folders that were passed over because a link led out of the repository.
struct JsWalk {
  std::vector<std::string> sources;
  std::vector<std::string> folders;
  std::vector<model::Warning> warnings;
};

// The walk as the kept-extraction record holds it (warnings are not kept).
model::Walk to_model_walk(const JsWalk& walk);

// Collects the files under `roots` (texts with "/" separators, relative to the base folder).
// A root, or a folder below one, that cannot be read fails with an unreadable-file issue.
// A folder reached through a link whose target lies outside both the working folder and the
// root being walked is not entered: it is listed in `warnings`.
std::variant<JsWalk, JsIssue> collect_js_files(const std::vector<std::string>& roots,
                                               const JsExtractionContext& context,
                                               const JsRunSettings& settings);

// The warnings of a file and of a folder that the walk passed over because their names are not
// valid UTF-8, and their count.
using model::kRawFileNameText;
using model::kRawFolderNameText;
using model::raw_names_count_warning;

// Whether a warning is one the walk gives (a link out of the repository or fanning out, an entry
// that is not a regular file, a name that is not UTF-8), so that a walk kept for a later run
// hands it on with its files.
bool is_walk_warning(const model::Warning& w);


// Whether a path is a source to collect: its routing extension is one of the JavaScript and
// TypeScript extensions, or exactly one of `extra_extensions`.
bool is_js_source_path(const std::vector<std::string>& extra_extensions, std::string_view path);

// The engine pattern (RE2 syntax, anchored at both ends) of a glob: `*` and `?` stay within a
// component, `**` as a whole component spans folders, classes, braces and escapes. None when the
// glob does not compile.
std::optional<std::string> glob_to_engine_pattern(std::string_view glob);

// A plain root in its lexical normal form ("./src/" gives "src", "a/.." gives ".").
std::string normalize_root_text(std::string_view root);

// Whether a root holds a glob character.
bool is_glob_root(std::string_view root);

}  // namespace aw::ts
