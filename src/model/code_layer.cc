// Entry points that write a whole code layer, compact or as a JSON value.
#include "model/code_layer.h"

#include "model/record_codec.h"

namespace aw::model {

Status cli_write_code_layer_json(std::string& out, const CodeLayer& layer) {
  return append_json(out, layer, JsonStyle::kCompact);
}

JsonValue cli_code_layer_to_value(const CodeLayer& layer) {
  return to_json_value(layer);
}

}  // namespace aw::model
