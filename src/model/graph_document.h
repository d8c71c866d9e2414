// The root of the result document, its reader with the two completion steps, and the four
// whole-document writers (compact, pretty, value, and the value with the modules on the pool).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/code_layer.h"
#include "model/folder.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/module.h"
#include "model/record.h"
#include "model/revision_data.h"
#include "model/summary.h"

namespace aw::model {

// The result document: every module, the optional folder and project aggregations, the summary,
// the optional revision data and the optional code layer.
struct GraphDocument {
  std::vector<Module> modules;
  std::optional<std::vector<Folder>> folders;
  std::optional<std::vector<Folder>> projects;
  Summary summary;
  std::optional<RevisionData> revision_data;
  std::optional<CodeLayer> code;

  static constexpr std::string_view kName = "GraphDocument";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("modules", self.modules);
    v.optional("folders", self.folders);
    v.optional("projects", self.projects);
    v.field("summary", self.summary);
    v.optional("revisionData", self.revision_data);
    v.optional("code", self.code);
  }
  friend bool operator==(const GraphDocument&, const GraphDocument&) = default;
};

// The empty document: no modules, the empty summary, every optional part absent.
GraphDocument new_graph_document();

// An independent deep copy.
GraphDocument clone_graph_document(const GraphDocument& document);

// Reads a whole document from UTF-8 JSON text, a byte-order mark before it passed over, then
// completes module languages and the summary's `inspected`. All or nothing: an error carries
// "{} at line {} column {}".
Result<GraphDocument> read_graph_document_from_str(std::string_view text);

// The same from bytes, a byte-order mark before them passed over alike, each string checked as
// UTF-8 ("invalid unicode code point").
Result<GraphDocument> read_graph_document_from_bytes(std::string_view bytes);

// The same read of a document kept in parts: `root`, the JSON text of the document with an empty
// module list, and the JSON text of each module in order, read on the data-parallel pool. Every
// part must be valid UTF-8. Equals the read of the whole text the parts were cut from; an error
// carries the position within its part.
Result<GraphDocument> read_graph_document_from_parts(std::string_view root,
                                                     std::span<const std::string_view> modules);

// The language a source path's extension names: ts, tsx, mts, cts are typescript; js, jsx, mjs,
// cjs javascript; anything else (compared case-sensitively) nothing.
std::optional<Language> language_from_extension(std::string_view source);

// Whether the parallel value conversion puts the code layer into the root.
enum class IncludeCode : std::uint8_t { kNo, kYes };

// The document appended to `out` as one compact JSON object, no line break after it. Fails only
// when a text is not valid UTF-8 (the partly written text is then left in `out`).
Status cli_write_graph_document_json(const GraphDocument& document, std::string& out);

// The same in pretty form, two-space indentation, no line break after the closing brace.
Status cli_write_graph_document_json_pretty(const GraphDocument& document, std::string& out);

// The whole document as one JSON value, converted on the calling thread.
JsonValue cli_graph_document_to_value(const GraphDocument& document);

// The two halves of the parallel conversion: the root with an empty `modules` array in its first
// place, and the module values in list order.
struct GraphPartsValues {
  JsonValue root;
  std::vector<JsonValue> modules;
};

// Converts the module list on the data-parallel pool while the calling thread converts the rest;
// `code` only with IncludeCode::kYes. The caller puts `modules` into the root's first entry.
// The document must not change while this runs.
GraphPartsValues graph_parts_to_values_job(const GraphDocument& document, IncludeCode include);

// The module values in list order, converted on the pool whatever its size.
std::vector<JsonValue> cli_module_list_to_values_parallel(const std::vector<Module>& modules);

// The parallel conversion finished: the module list put into the root. Equals
// cli_graph_document_to_value when the code layer is included.
JsonValue graph_document_to_value_parallel(const GraphDocument& document, IncludeCode include);

// What a value conversion of the document puts in, for a reader that reads only part of it.
// Every part left in is converted as the whole document's conversion does; a part left out is
// absent (`modules` is then an empty list).
struct DocumentParts {
  bool modules = true;
  // When set, each module holds only these keys (in declaration order) and, when `dependencies`
  // is among them, each of its dependencies only `dependency_keys` (all of them when empty).
  std::vector<std::string_view> module_keys;
  std::vector<std::string_view> dependency_keys;
  bool folders = true;  // `folders` and `projects`
  bool revision_data = true;
  IncludeCode code = IncludeCode::kNo;
  // When set, the code layer holds only `types`, each type only these keys.
  std::vector<std::string_view> type_keys;
  std::vector<std::string_view> summary_left_out;
  // When set, the rule set's forbidden, required, elements, slices and diagrams lists hold only
  // the rules whose name a violation carries, in order (for a reader that looks rules up by the
  // names its violations give).
  bool rule_set_of_violations = false;
};

// The parts of the document asked for as one value, the module list converted on the pool.
// Equals graph_document_to_value_parallel for the default parts and IncludeCode::kNo.
JsonValue graph_document_parts_to_value_parallel(const GraphDocument& document,
                                                 const DocumentParts& parts);

// The revision data as a value; null when absent.
JsonValue cli_revision_data_to_value(const std::optional<RevisionData>& revision_data);

// Appends each kept entry as a further member of the object open in `w`, in key order.
void cli_write_flattened_entries_json(JsonTextWriter& w, const RestMap& entries);

// The same for a pretty writer: each entry on its own line at the writer's depth.
void cli_write_flattened_entries_json_pretty(JsonTextWriter& w, const RestMap& entries);

}  // namespace aw::model
