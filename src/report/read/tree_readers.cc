// The reporters' readers of the result tree.
#include "report/read/tree_readers.h"

#include <utility>

namespace aw::report {

// Thin adapters pass a JSON tree, or a part moved out of one, to the model's record readers and
// hand back their result unchanged. The name lookup is a linear scan returning a pointer into the
// caller's array.
Result<model::GraphDocument> report_graph_document_from_value(const model::JsonValue& tree) {
  return model::read_json_value_of<model::GraphDocument>(tree);
}

Result<std::vector<model::Module>> report_module_list_from_value(model::JsonValue value) {
  return model::read_json_value<std::vector<model::Module>>(std::move(value));
}

Result<model::Summary> report_summary_from_value(model::JsonValue value) {
  return model::read_json_value<model::Summary>(std::move(value));
}

const model::JsonValue* find_object_with_full_name(const model::JsonArray& elements,
                                                   std::string_view full_name) {
  for (const model::JsonValue& element : elements) {
    // The kind is checked before as_object() because an array may mix objects with other values;
    // the pointer returned is valid only while `elements` stays unchanged.
    if (!element.is_object()) {
      continue;
    }
    const model::JsonValue* name = element.as_object().find("fullName");
    if (name != nullptr && name->is_string() && name->as_string() == full_name) {
      return &element;
    }
  }
  return nullptr;
}

}  // namespace aw::report
