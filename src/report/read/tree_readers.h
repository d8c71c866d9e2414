// The reporters' typed readers of the result tree: the whole tree back into a GraphDocument (the
// PlantUML reporter), the module list and the summary, and the lookup of a type element by its
// full name (the rule catalogue). Every record is read by the record framework from a JSON
// value: errors carry no position, a too-long array fails "invalid length N, expected fewer
// elements in array", and the tree itself is never changed.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/graph_document.h"
#include "model/json_value.h"
#include "model/module.h"
#include "model/record.h"
#include "model/summary.h"

namespace aw::report {

// The tree read back into the typed document, from a copy of the tree. The document is taken as
// it stands: no completion step runs.
Result<model::GraphDocument> report_graph_document_from_value(const model::JsonValue& tree);

// The `modules` list and the `summary` of a tree, each from a value taken over.
Result<std::vector<model::Module>> report_module_list_from_value(model::JsonValue value);
Result<model::Summary> report_summary_from_value(model::JsonValue value);

// Any other record or value of the tree, from a value taken over.
template <class T>
Result<T> report_from_value(model::JsonValue value) {
  return model::read_json_value<T>(std::move(value));
}

// The first object of `elements` whose `fullName` is a string equal to `full_name`; elements
// that are not objects, or lack a string `fullName`, are passed over. Null when none matches.
const model::JsonValue* find_object_with_full_name(const model::JsonArray& elements,
                                                   std::string_view full_name);

}  // namespace aw::report
