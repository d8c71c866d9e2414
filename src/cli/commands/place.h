// The pieces of `place` that stand alone: the new module's language, its names and edges, the
// folders it may go to and how violations are compared between evaluations.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/dependency.h"
#include "model/graph_document.h"
#include "model/violation.h"
#include "model/vocab.h"

namespace aw::cli {

// The language of --language: lower-cased, short forms (ts, cs, c#, py...) or the four words.
std::optional<model::Language> parse_new_module_language(std::string_view text);

// Trimmed, backslashes as slashes, leading "./" pairs removed.
std::string normalize_module_path(std::string_view text);

// An import edge of the new module (or to it) written in `language`; "local" without types.
model::Dependency new_module_dependency(model::Language language,
                                        const std::string& target,
                                        std::vector<model::DependencyType> types);

// Every folder (and the root, the empty text) above a module of the language, byte-ordered.
std::set<std::string> candidate_folders(const model::GraphDocument& graph,
                                        model::Language language);

// The violation's id, or the compact JSON of its rule name, type, ends, cycle and via.
std::string violation_key(const model::Violation& violation);

}  // namespace aw::cli
