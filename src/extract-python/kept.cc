// Kept Python records through the shared record codecs of the result document.
#include "extract-python/kept.h"

#include "model/record_codec.h"

namespace aw::py {

model::JsonValue python_kept_to_value(const PythonKept& kept) {
  return model::to_json_value(kept);
}

Result<PythonKept> python_kept_from_value(model::JsonValue value) {
  return model::read_json_value<PythonKept>(std::move(value));
}

Result<PythonKept> python_kept_from_value_of(const model::JsonValue& value) {
  return model::read_json_value_of<PythonKept>(value);
}

Result<model::CodeLayer> code_layer_from_value(model::JsonValue value) {
  return model::read_json_value<model::CodeLayer>(std::move(value));
}

Result<std::vector<model::Module>> module_list_from_value(model::JsonValue value) {
  return model::read_json_value<std::vector<model::Module>>(std::move(value));
}

Result<model::Module> python_module_from_value(model::JsonValue value) {
  return model::read_json_value<model::Module>(std::move(value));
}

}  // namespace aw::py
