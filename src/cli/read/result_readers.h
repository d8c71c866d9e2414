// The command layer's readers of the result document: the root readers of a saved result from
// text and bytes, the light graph of `can-import`, the module and dependency readers of every
// family, and the read-back of the modules that the graph assembly's path filters keep.
//
// Every record of the result document lists its fields once (src/model); the reader families
// are the framework's entry points over that one list: JSON text (read_json_text, positions in
// errors), JSON bytes (read_json_bytes, strings checked as UTF-8), a parsed value
// (read_json_value) and buffered content (read_json_value with ValueSource::kContent). The
// functions here are the ones callers name; any other record is read the same way.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/read/light_graph.h"
#include "model/dependency.h"
#include "model/graph_document.h"
#include "model/json_value.h"
#include "model/module.h"

namespace aw::cli {

// A saved result from JSON text, then its two completion steps (module languages from their
// sources, `inspected` from the module counts). Errors end " at line L column C".
Result<model::GraphDocument> cli_read_graph_document_from_str(std::string_view text);

// The same from JSON bytes (the document kept with a cached evaluation).
Result<model::GraphDocument> cli_read_graph_document_from_slice(std::string_view bytes);

// The light view of a saved result or of the warm graph.
Result<LightGraph> cli_read_light_graph_from_str(std::string_view text);

// One module or dependency from a parsed value, taken over; errors carry no position.
using model::cli_module_from_value;
Result<model::Dependency> cli_dependency_from_value(model::JsonValue value);

// The same from JSON text and bytes; a key given twice fails, errors carry their position.
Result<model::Module> cli_read_module_from_str(std::string_view text);
Result<model::Module> cli_read_module_from_slice(std::string_view bytes);
Result<model::Dependency> cli_read_dependency_from_str(std::string_view text);
Result<model::Dependency> cli_read_dependency_from_slice(std::string_view bytes);

// Reads back, in order, the module values that the exclude and includeOnly filters kept. A value
// that does not read back ends the whole read-back with the reader's message (kind
// kInternal): dropping the module would drop its violations and let the gate pass, so the
// caller ends the run as untrustworthy instead.
Result<std::vector<model::Module>> cli_read_back_filtered_modules(
    std::vector<model::JsonValue> values);

// The message of a module that the graph assembly could not read back.
inline constexpr std::string_view kModuleReadBackText =
    "a module kept by the exclude or includeOnly filter does not read back: {}";

}  // namespace aw::cli
